// SPDX-License-Identifier: MIT
#include "app/ProgramEnd.h"

#include "app/MessageDisplays.h"

namespace pw::app {

bool ProgramEnd::Close(bool handlerRunning) {
    SetProgramEnding(true);
    // A close that reaches the hidden window during its shutdown changes nothing.
    if (state_ != EndState::kShuttingDown)
        state_ = handlerRunning ? EndState::kClosePending : EndState::kQuitting;
    return !handlerRunning;
}

bool ProgramEnd::OutermostReturned() {
    if (state_ != EndState::kClosePending) return false;
    state_ = EndState::kCloseReposted;
    return true;
}

bool ProgramEnd::ShutDown() {
    if (state_ == EndState::kShuttingDown) return false;
    state_ = EndState::kShuttingDown;
    return true;
}

bool ProgramEnd::EndSession() {
    if (state_ == EndState::kShuttingDown) return false;
    // Nobody is left to answer a message box now.
    SetProgramEnding(true);
    return ShutDown();
}

}  // namespace pw::app
