// SPDX-License-Identifier: MIT
#include "app/SessionEnd.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QSessionManager>
#include <QSocketNotifier>

#include "platform/EndSignals.h"

namespace pw::app {

SessionEnd::SessionEnd(std::function<void()> end, QObject* parent)
    : QObject(parent), end_(std::move(end)) {
    signalFd_ = CatchEndSignals();
    if (signalFd_ >= 0) {
        notifier_ = new QSocketNotifier(signalFd_, QSocketNotifier::Read, this);
        connect(notifier_, &QSocketNotifier::activated, this, [this] {
            if (DrainEndSignals(signalFd_)) End();
        });
    }
    if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(gui, &QGuiApplication::commitDataRequest, this,
                [this](QSessionManager&) { CommitDataRequested(); });
        gui->installEventFilter(this);
    }
}

SessionEnd::~SessionEnd() {
    if (QCoreApplication::instance()) QCoreApplication::instance()->removeEventFilter(this);
    ReleaseEndSignals();
}

void SessionEnd::CommitDataRequested() { sessionEnding_ = true; }

bool SessionEnd::eventFilter(QObject* watched, QEvent* event) {
    if (sessionEnding_ && event->type() == QEvent::Quit &&
        watched == QCoreApplication::instance()) {
        End();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void SessionEnd::End() {
    if (ended_) return;
    ended_ = true;
    if (end_) end_();
}

}  // namespace pw::app
