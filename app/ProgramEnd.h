// SPDX-License-Identifier: MIT
#pragma once
// How the program ends, in one place. Six ways lead to the end: the window's close (close box,
// Alt+F4, the system menu); the shutdown once the event loop has returned (FormDestroy); a
// signal (SIGTERM, SIGHUP, SIGINT, through SessionEnd's self-pipe); the session manager's quit;
// a lost display (Qt calls exit(), and the atexit hook removes the cache folder silently); and
// the close deadline of a handler that still waits, set by the close. Each goes through one
// transition below; the window carries out what it answers.
//
//   state            what holds in it
//   kRunning         the window is open; handlers run and pictures are decoded
//   kClosePending    closed while a handler ran: the handler gets its grace time to return, no
//                    new picture is decoded, and message boxes close by themselves
//   kCloseReposted   the outermost handler has returned: the close comes again from the event
//                    loop (a handler that starts meanwhile may run and decode as before)
//   kQuitting        the close is accepted and the event loop ends
//   kShuttingDown    the window is hidden and its shutdown handler removes the cache folder
//
//   transition          from                       to
//   Close()             any but kShuttingDown      kClosePending while a handler runs,
//                                                  else kQuitting
//   OutermostReturned() kClosePending              kCloseReposted (the window closes again)
//                       any other                  unchanged
//   ShutDown()          any but kShuttingDown      kShuttingDown (after the loop, or the
//                                                  session's end)
//   EndSession()        any but kShuttingDown      kShuttingDown, message boxes closing by
//                                                  themselves; at kShuttingDown nothing: the
//                                                  shutdown under way finishes by itself
// Message boxes close by themselves from the first Close() or EndSession() on. A lost display
// changes no state: the process is ending under the window, which only removes its cache folder.

namespace pw::app {

enum class EndState { kRunning, kClosePending, kCloseReposted, kQuitting, kShuttingDown };

class ProgramEnd {
  public:
    EndState state() const { return state_; }

    // The window's close; true when the window may close now, false when it stays until the
    // running handler has returned.
    bool Close(bool handlerRunning);
    // True when the window must close again now that its last handler is done.
    bool OutermostReturned();
    // True when the shutdown is to run now, false when it runs already.
    bool ShutDown();
    // The session's end: true when the shutdown is to run now, false when it runs already.
    bool EndSession();

    // While closing, nobody is left to see a new picture.
    bool picturesWanted() const { return state_ != EndState::kClosePending; }

  private:
    EndState state_ = EndState::kRunning;
};

}  // namespace pw::app
