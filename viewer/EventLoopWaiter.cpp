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

}  // namespace

struct EventLoopWaiter::Waiting {
    QEventLoop* loop = nullptr;
    WaitResult* result = nullptr;
    int level = 0;  // the thread's loop level while its own loop runs
    bool done = false;

    // The wait has its answer: its loop ends as soon as control comes back to it.
    void End() {
        done = true;
        loop->exit(0);
    }
};

// A socket with its notifiers. Those of a socket curl watches stay, switched off, when curl stops
// watching it (as it does whenever the transfer pauses for the window's turn) and serve again
// when it watches it anew, or whatever descriptor gets that number next; those of a descriptor
// nobody announced serve one wait alone.
struct EventLoopWaiter::Watched {
    std::unique_ptr<QSocketNotifier> reading;
    std::unique_ptr<QSocketNotifier> writing;
    Waiting* waiting = nullptr;  // the wait that waits for it now
    bool announced = false;      // curl watches it now
};

// A way a socket can be ready, with the notifier that sees it.
struct EventLoopWaiter::Direction {
    unsigned event;  // its WaitEvent bit
    QSocketNotifier::Type type;
    std::unique_ptr<QSocketNotifier> Watched::*notifier;
};

const EventLoopWaiter::Direction EventLoopWaiter::kDirections[2] = {
    {kWaitReadable, QSocketNotifier::Read, &Watched::reading},
    {kWaitWritable, QSocketNotifier::Write, &Watched::writing}};

// What a wait turned on: the sockets it waits for, and the descriptors it watches alone.
struct EventLoopWaiter::Armed {
    std::vector<Watched*> sockets;
    std::vector<std::unique_ptr<Watched>> alone;
};

EventLoopWaiter::EventLoopWaiter() = default;
EventLoopWaiter::~EventLoopWaiter() = default;

EventLoopWaiter::Watched& EventLoopWaiter::Entry(int fd) {
    std::unique_ptr<Watched>& watched = watched_[fd];
    if (!watched) watched = std::make_unique<Watched>();
    return *watched;
}

QSocketNotifier& EventLoopWaiter::Notifier(Watched& watched, int fd, const Direction& direction) {
    std::unique_ptr<QSocketNotifier>& notifier = watched.*direction.notifier;
    if (!notifier) {
        // Made off: a wait turns it on for as long as it waits.
        notifier = std::make_unique<QSocketNotifier>(direction.type);
        notifier->setSocket(qintptr(fd));
        QSocketNotifier* raw = notifier.get();
        const unsigned event = direction.event;
        QObject::connect(raw, &QSocketNotifier::activated, raw,
                         [this, &watched, fd, event, raw] { Activated(watched, fd, event, *raw); });
    }
    return *notifier;
}

void EventLoopWaiter::Watch(int fd, unsigned events) {
    Watched& watched = Entry(fd);
    watched.announced = true;
    for (const Direction& direction : kDirections) {
        if (events & direction.event) {
            (void)Notifier(watched, fd, direction);
        } else if (QSocketNotifier* n = (watched.*direction.notifier).get()) {
            n->setEnabled(false);
        }
    }
}

void EventLoopWaiter::Unwatch(int fd) {
    if (const auto it = watched_.find(fd); it != watched_.end()) {
        it->second->announced = false;
        for (const Direction& direction : kDirections)
            if (QSocketNotifier* n = (*it->second.*direction.notifier).get()) n->setEnabled(false);
    }
}

void EventLoopWaiter::Activated(Watched& watched, int fd, unsigned event,
                                QSocketNotifier& notifier) {
    Waiting* waiting = watched.waiting;
    // Off unless it is the loop of the wait that wants it that runs now, and ends now: the
    // socket stays ready until its download reads it, and must not wake a loop nested in the
    // wait (a handler's message box, another download) again and again meanwhile.
    if (!waiting || QThread::currentThread()->loopLevel() != waiting->level)
        notifier.setEnabled(false);
    if (!waiting) return;
    AddReady(*waiting->result, fd, event);
    waiting->End();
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

void EventLoopWaiter::ThrowIfAbandoned() {
    if (abandoned()) Abandon();
    if (abandoned_) throw WaitAbandoned();
}

WaitResult EventLoopWaiter::TakeTurn() {
    // Between two pieces of work that must not wait.
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    if (abandoned_) throw WaitAbandoned();
    return {};
}

void EventLoopWaiter::ArmSockets(std::span<const WaitSocket> sockets, Waiting& waiting,
                                 Armed& armed) {
    for (const WaitSocket& s : sockets) {
        Watched* watched = nullptr;
        if (const auto it = watched_.find(s.fd); it != watched_.end() && it->second->announced) {
            watched = it->second.get();
        } else {
            armed.alone.push_back(std::make_unique<Watched>());
            watched = armed.alone.back().get();
        }
        watched->waiting = &waiting;
        armed.sockets.push_back(watched);
        for (const Direction& direction : kDirections) {
            if (s.events & direction.event) {
                Notifier(*watched, s.fd, direction).setEnabled(true);
            } else if (QSocketNotifier* n = (watched->*direction.notifier).get()) {
                n->setEnabled(false);
            }
        }
    }
}

void EventLoopWaiter::RunLoop(Waiting& waiting, const Armed& armed) {
    waiting_.push_back(&waiting);
    const ScopeExit finished([&] {
        std::erase(waiting_, &waiting);
        for (Watched* watched : armed.sockets)
            if (watched->waiting == &waiting) watched->waiting = nullptr;
    });
    BlockedTime blocked(waiting.result->waited);
    waiting.level = QThread::currentThread()->loopLevel() + 1;
    waiting.loop->exec();
    blocked.Close();
}

WaitResult EventLoopWaiter::Wait(std::span<const WaitSocket> sockets,
                                 std::chrono::milliseconds timeout) {
    ThrowIfAbandoned();
    if (sockets.empty() && timeout.count() <= 0) return TakeTurn();

    WaitResult result;
    QEventLoop loop;
    Waiting waiting{&loop, &result};
    Armed armed;
    ArmSockets(sockets, waiting, armed);
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, &loop, [&waiting] { waiting.End(); });
    timer.start(std::max(timeout, std::chrono::milliseconds(0)));

    RunLoop(waiting, armed);
    if (abandoned_) throw WaitAbandoned();
    if (!waiting.done) throw EventLoopEnded();
    return result;
}

}  // namespace pw
