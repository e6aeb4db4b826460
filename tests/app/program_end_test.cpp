// SPDX-License-Identifier: MIT
// The program's end as a sequence of events: which state each leaves, what the window is told to
// do, and when message boxes start closing by themselves.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/MessageDisplays.h"
#include "app/ProgramEnd.h"

namespace pw::test {
namespace {

using app::EndState;
using app::ProgramEnd;

struct Step {
    std::string event;
    bool answer;    // what the transition answers the window
    EndState then;  // the state it leaves
    bool boxesCloseByThemselves;
};

bool Apply(ProgramEnd& end, const std::string& event) {
    if (event == "close") return end.Close(false);
    if (event == "close while a handler runs") return end.Close(true);
    if (event == "outermost return") return end.OutermostReturned();
    if (event == "shutdown") return end.ShutDown();
    if (event == "session end") return end.EndSession();
    ADD_FAILURE() << "no event " << event;
    return false;
}

TEST(ProgramEnd, EachWayToTheEndPassesTheSameStates) {
    const struct {
        const char* name;
        std::vector<Step> steps;
    } cases[] = {
        {"a close with no handler running",
         {{"close", true, EndState::kQuitting, true},
          {"shutdown", true, EndState::kShuttingDown, true},
          {"session end", false, EndState::kShuttingDown, true}}},
        {"a close during a download",
         {{"close while a handler runs", false, EndState::kClosePending, true},
          {"close while a handler runs", false, EndState::kClosePending, true},
          {"outermost return", true, EndState::kCloseReposted, true},
          {"outermost return", false, EndState::kCloseReposted, true},
          {"close", true, EndState::kQuitting, true},
          {"shutdown", true, EndState::kShuttingDown, true},
          {"shutdown", false, EndState::kShuttingDown, true}}},
        {"a handler that starts before the reposted close",
         {{"close while a handler runs", false, EndState::kClosePending, true},
          {"outermost return", true, EndState::kCloseReposted, true},
          {"close while a handler runs", false, EndState::kClosePending, true}}},
        {"the session's end while running",
         {{"outermost return", false, EndState::kRunning, false},
          {"session end", true, EndState::kShuttingDown, true},
          {"close", true, EndState::kShuttingDown, true}}},
        {"the event loop's end without a close (a test's window)",
         {{"shutdown", true, EndState::kShuttingDown, false},
          {"session end", false, EndState::kShuttingDown, false}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        app::SetProgramEnding(false);
        ProgramEnd end;
        for (const Step& step : c.steps) {
            SCOPED_TRACE(step.event);
            EXPECT_EQ(Apply(end, step.event), step.answer);
            EXPECT_EQ(end.state(), step.then);
            EXPECT_EQ(app::ProgramEnding(), step.boxesCloseByThemselves);
            EXPECT_EQ(end.picturesWanted(), step.then != EndState::kClosePending);
        }
    }
    app::SetProgramEnding(false);
}

}  // namespace
}  // namespace pw::test
