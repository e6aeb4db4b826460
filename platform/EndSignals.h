// SPDX-License-Identifier: MIT
#pragma once
// The signals that end a log-on or a terminal session (SIGTERM, SIGHUP, SIGINT), turned into
// bytes on a pipe, so the event loop can handle them as ordinary events: the signal handler
// itself only writes one byte.

namespace pw {

// Starts catching the signals (those ignored at start stay ignored); returns the pipe's read end
// (non-blocking), or -1 when no pipe could be made (the signals then keep their default action).
// The pipe is made once and kept for the life of the process.
int CatchEndSignals();

// Reads away the bytes waiting on the pipe; true when there was at least one.
bool DrainEndSignals(int readFd);

// Gives the signals back their default action.
void ReleaseEndSignals();

// Ends the process at once with `code`, without running destructors or exit handlers (the
// standard streams are flushed first).
[[noreturn]] void EndProcessNow(int code);

}  // namespace pw
