// SPDX-License-Identifier: MIT
#include "viewer/EventLoopWaiter.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <memory>
#include <optional>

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

WaitResult EventLoopWaiter::Wait(std::span<const WaitSocket> sockets,
                                 std::chrono::milliseconds timeout) {
    WaitResult result;
    if (sockets.empty() && timeout.count() <= 0) {
        // A turn for what is pending, between two pieces of work that must not wait.
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        return result;
    }

    QEventLoop loop;
    bool done = false;
    std::vector<std::unique_ptr<QSocketNotifier>> notifiers;
    for (const WaitSocket& s : sockets) {
        for (const auto& [bit, type] : {std::pair{kWaitReadable, QSocketNotifier::Read},
                                        std::pair{kWaitWritable, QSocketNotifier::Write}}) {
            if (!(s.events & bit)) continue;
            auto notifier = std::make_unique<QSocketNotifier>(qintptr(s.fd), type);
            QSocketNotifier* raw = notifier.get();
            const int fd = s.fd;
            const unsigned event = bit;
            QObject::connect(raw, &QSocketNotifier::activated, &loop, [&, raw, fd, event] {
                // Off at once: the socket stays ready while a handler nested in this wait runs
                // a loop of its own, and must not wake that loop again and again.
                raw->setEnabled(false);
                AddReady(result, fd, event);
                done = true;
                loop.exit(0);
            });
            notifiers.push_back(std::move(notifier));
        }
    }
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
        done = true;
        loop.exit(0);
    });
    timer.start(std::max(timeout, std::chrono::milliseconds(0)));

    BlockedTime blocked(result.waited);
    loop.exec();
    blocked.Close();
    if (!done) throw EventLoopEnded();
    return result;
}

}  // namespace pw
