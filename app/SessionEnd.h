// SPDX-License-Identifier: MIT
#pragma once
// The end of the user's log-on, as Linux announces it: SIGTERM (log-off and system shutdown),
// SIGHUP (the terminal or session went away), SIGINT (Ctrl+C in a terminal), and the session
// manager's end of session (its request to commit data, then the quit that follows). Each runs
// the program's end at once, from whatever event processing is under way, a download's wait
// included.

#include <QObject>
#include <functional>

class QSocketNotifier;
class QSessionManager;

namespace pw::app {

class SessionEnd : public QObject {
    Q_OBJECT
  public:
    // `end` runs once, on the user-interface thread, when the session ends.
    explicit SessionEnd(std::function<void()> end, QObject* parent = nullptr);
    ~SessionEnd() override;

    // The session manager asks for the program's data before ending the session: the quit that
    // follows it is the session's end (a cancelled log-off sends no quit).
    void CommitDataRequested();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void End();

    std::function<void()> end_;
    QSocketNotifier* notifier_ = nullptr;
    int signalFd_ = -1;
    bool sessionEnding_ = false;
    bool ended_ = false;
};

}  // namespace pw::app
