// SPDX-License-Identifier: MIT
#include "viewer/EventLoopWaiter.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <algorithm>

#include "platform/ScopeExit.h"

namespace pw {
namespace {

using Clock = std::chrono::steady_clock;

// Adds up the time this wait's own loop spends blocked in the system. Time in handlers, and in
// loops nested in them (another download, a message box), is left out, so a download's bounds
// count what the server kept it waiting and nothing else.
class BlockedTime {
  public:
    explicit BlockedTime(std::chrono::nanoseconds& total)
        : total_(total), level_(QThread::currentThread()->loopLevel() + 1) {
        QObject* context = &context_;
        QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
        if (!dispatcher) return;
        QObject::connect(
            dispatcher, &QAbstractEventDispatcher::aboutToBlock, context,
            [this] {
                Close();
                if (QThread::currentThread()->loopLevel() == level_) since_ = Clock::now();
            },
            Qt::DirectConnection);
        QObject::connect(
            dispatcher, &QAbstractEventDispatcher::awake, context, [this] { Close(); },
            Qt::DirectConnection);
    }
    void Close() {
        if (!since_) return;
        total_ += Clock::now() - *since_;
        since_.reset();
    }

  private:
    QObject context_;  // the connections end with this object
    std::chrono::nanoseconds& total_;
    const int level_;
    std::optional<Clock::time_point> since_;
};

void AddReady(WaitResult& result, int fd, unsigned events) {
    for (WaitSocket& s : result.ready) {
        if (s.fd == fd) {
            s.events |= events;
            return;
        }
    }
    result.ready.push_back(WaitSocket{fd, events});
}

constexpr std::pair<unsigned, QSocketNotifier::Type> kNotifierTypes[] = {
    {kWaitReadable, QSocketNotifier::Read}, {kWaitWritable, QSocketNotifier::Write}};

}  // namespace

struct EventLoopWaiter::Waiting {
    QEventLoop* loop = nullptr;
    WaitResult* result = nullptr;
    int level = 0;  // the thread's loop level while its own loop runs
    bool done = false;
};

// A socket curl watches, with its notifiers. They stay, switched off, when curl stops watching
// the socket (as it does whenever the transfer pauses for the window's turn) and serve again
// when it watches it anew, or whatever descriptor gets that number next.
struct EventLoopWaiter::Watched {
    std::unique_ptr<QSocketNotifier> notifiers[2];  // read, write
    Waiting* waiting = nullptr;                     // the wait that waits for it now
    bool announced = false;                         // curl watches it now
};

EventLoopWaiter::EventLoopWaiter() = default;
EventLoopWaiter::~EventLoopWaiter() = default;

QSocketNotifier* EventLoopWaiter::Notifier(int fd, std::size_t kind) {
    std::unique_ptr<Watched>& watched = watched_[fd];
    if (!watched) watched = std::make_unique<Watched>();
    std::unique_ptr<QSocketNotifier>& notifier = watched->notifiers[kind];
    if (!notifier) {
        // Made off: a wait turns it on for as long as it waits.
        notifier = std::make_unique<QSocketNotifier>(kNotifierTypes[kind].second);
        notifier->setSocket(qintptr(fd));
        QSocketNotifier* raw = notifier.get();
        const unsigned event = kNotifierTypes[kind].first;
        QObject::connect(raw, &QSocketNotifier::activated, raw,
                         [this, fd, event, raw] { Activated(fd, event, raw); });
    }
    return notifier.get();
}

void EventLoopWaiter::Watch(int fd, unsigned events) {
    std::unique_ptr<Watched>& watched = watched_[fd];
    if (!watched) watched = std::make_unique<Watched>();
    watched->announced = true;
    for (std::size_t kind = 0; kind < 2; ++kind) {
        if (events & kNotifierTypes[kind].first) {
            (void)Notifier(fd, kind);
        } else if (QSocketNotifier* n = watched->notifiers[kind].get()) {
            n->setEnabled(false);
        }
    }
}

void EventLoopWaiter::Unwatch(int fd) {
    if (const auto it = watched_.find(fd); it != watched_.end()) {
        it->second->announced = false;
        for (auto& notifier : it->second->notifiers)
            if (notifier) notifier->setEnabled(false);
    }
}

void EventLoopWaiter::Activated(int fd, unsigned event, QSocketNotifier* notifier) {
    const auto it = watched_.find(fd);
    Waiting* waiting = it == watched_.end() ? nullptr : it->second->waiting;
    // Off unless it is the loop of the wait that wants it that runs now, and ends now: the
    // socket stays ready until its download reads it, and must not wake a loop nested in the
    // wait (a handler's message box, another download) again and again meanwhile.
    if (!waiting || QThread::currentThread()->loopLevel() != waiting->level)
        notifier->setEnabled(false);
    if (!waiting) return;
    AddReady(*waiting->result, fd, event);
    waiting->done = true;
    waiting->loop->exit(0);
}

void EventLoopWaiter::AbandonWaitsAt(Clock::time_point deadline) {
    if (deadline_ && *deadline_ <= deadline) return;
    deadline_ = deadline;
    if (!deadlineTimer_) {
        deadlineTimer_ = std::make_unique<QTimer>();
        deadlineTimer_->setSingleShot(true);
        deadlineTimer_->setTimerType(Qt::PreciseTimer);
        QObject::connect(deadlineTimer_.get(), &QTimer::timeout, deadlineTimer_.get(),
                         [this] { Abandon(); });
    }
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    deadlineTimer_->start(std::max(left, std::chrono::milliseconds(0)));
}

bool EventLoopWaiter::abandoned() const {
    return abandoned_ || (deadline_ && Clock::now() >= *deadline_);
}

void EventLoopWaiter::Abandon() {
    abandoned_ = true;
    // Each loop ends as soon as control comes back to it, the innermost first.
    for (Waiting* waiting : waiting_) waiting->loop->exit(0);
}

WaitResult EventLoopWaiter::Wait(std::span<const WaitSocket> sockets,
                                 std::chrono::milliseconds timeout) {
    if (abandoned()) Abandon();
    if (abandoned_) throw WaitAbandoned();
    WaitResult result;
    if (sockets.empty() && timeout.count() <= 0) {
        // A turn for what is pending, between two pieces of work that must not wait.
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (abandoned_) throw WaitAbandoned();
        return result;
    }

    QEventLoop loop;
    Waiting waiting{&loop, &result};
    std::vector<int> watchedFds;
    std::vector<std::unique_ptr<QSocketNotifier>> ownNotifiers;
    for (const WaitSocket& s : sockets) {
        if (const auto it = watched_.find(s.fd); it != watched_.end() && it->second->announced) {
            it->second->waiting = &waiting;
            watchedFds.push_back(s.fd);
            for (std::size_t kind = 0; kind < 2; ++kind) {
                const bool wanted = (s.events & kNotifierTypes[kind].first) != 0;
                if (wanted) {
                    Notifier(s.fd, kind)->setEnabled(true);
                } else if (QSocketNotifier* n = it->second->notifiers[kind].get()) {
                    n->setEnabled(false);
                }
            }
            continue;
        }
        // A descriptor nobody announced: notifiers for this wait alone.
        for (const auto& [bit, type] : kNotifierTypes) {
            if (!(s.events & bit)) continue;
            auto notifier = std::make_unique<QSocketNotifier>(qintptr(s.fd), type);
            QSocketNotifier* raw = notifier.get();
            const int fd = s.fd;
            const unsigned event = bit;
            QObject::connect(raw, &QSocketNotifier::activated, &loop, [&, raw, fd, event] {
                raw->setEnabled(false);  // as above
                AddReady(result, fd, event);
                waiting.done = true;
                loop.exit(0);
            });
            ownNotifiers.push_back(std::move(notifier));
        }
    }
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
        waiting.done = true;
        loop.exit(0);
    });
    timer.start(std::max(timeout, std::chrono::milliseconds(0)));

    waiting_.push_back(&waiting);
    const ScopeExit finished([&] {
        std::erase(waiting_, &waiting);
        for (const int fd : watchedFds) {
            const auto it = watched_.find(fd);
            if (it != watched_.end() && it->second->waiting == &waiting)
                it->second->waiting = nullptr;
        }
    });
    BlockedTime blocked(result.waited);
    waiting.level = QThread::currentThread()->loopLevel() + 1;
    loop.exec();
    blocked.Close();
    if (abandoned_) throw WaitAbandoned();
    if (!waiting.done) throw EventLoopEnded();
    return result;
}

}  // namespace pw
