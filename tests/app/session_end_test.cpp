// SPDX-License-Identifier: MIT
// The end of the session reaches the program as a signal or as the session manager's quit, and
// is handled from the event loop.
#include <gtest/gtest.h>
#include <signal.h>

#include <QCoreApplication>
#include <QEvent>
#include <QTest>

#include "app/SessionEnd.h"
#include "support/TestSupport.h"

namespace pw::test {
namespace {

class SessionEndTest : public ::testing::Test {
  protected:
    void SetUp() override { EnsureApplication(); }
    int ends = 0;
};

TEST_F(SessionEndTest, EachEndSignalEndsTheSessionOnceFromTheEventLoop) {
    for (const int signal : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(signal);
        ends = 0;
        app::SessionEnd end([this] { ++ends; });
        ASSERT_EQ(::raise(signal), 0);  // the handler only writes a byte
        EXPECT_EQ(ends, 0);
        EXPECT_TRUE(QTest::qWaitFor([&] { return ends > 0; }, 2000));
        ASSERT_EQ(::raise(signal), 0);
        QTest::qWait(50);
        EXPECT_EQ(ends, 1);
    }
}

TEST_F(SessionEndTest, TheSessionManagersQuitEndsItOnlyAfterItsRequestForData) {
    app::SessionEnd end([this] { ++ends; });
    QEvent quit(QEvent::Quit);
    QCoreApplication::sendEvent(QCoreApplication::instance(), &quit);
    EXPECT_EQ(ends, 0);  // an ordinary quit is the window's own business
    end.CommitDataRequested();
    QCoreApplication::sendEvent(QCoreApplication::instance(), &quit);
    EXPECT_EQ(ends, 1);
}

}  // namespace
}  // namespace pw::test
