/*
 * Checks the test doubles themselves: the recording interface uses up its scripted answers before
 * falling back to defaults, and the manual clock moves forward by exactly the time slept.
 */
#include "platform/Clock.h"
#include "platform/UserInterface.h"
#include "tests/support/ManualClock.h"
#include "tests/support/RecordingUserInterface.h"
#include "tests/support/ServiceGuard.h"

#include <gtest/gtest.h>

TEST(RecordingUserInterface, ScriptedAnswersThenDefaults)
{
    CRecordingUserInterface ui;
    ui.Answer(IDCANCEL);
    EXPECT_FALSE(ui.AskRetryCancel("busy"));
    EXPECT_TRUE(ui.AskRetryCancel("busy"));    // script empty: the default button
    // The second argument is the default, so with no scripted answer left this gives "no" and
    // records IDNO.
    EXPECT_FALSE(ui.AskYesNo("delete?", false));
    ASSERT_EQ(ui.shown.size(), 3u);
    EXPECT_EQ(ui.shown[0].answer, IDCANCEL);
    EXPECT_EQ(ui.shown[2].answer, IDNO);
    EXPECT_TRUE(ui.Saw("delete?"));
}

TEST(ManualClock, SleepingAdvancesTimeWithoutWaiting)
{
    CManualClock clock;
    CServiceGuard clockGuard(SetClock, &clock);
    const uint64_t start = Clock().MonotonicMs();
    Clock().SleepMs(500);
    EXPECT_EQ(Clock().MonotonicMs() - start, 500u);
    clockGuard.Restore();
    const uint64_t a = Clock().MonotonicMs();
    // Equal readings are allowed, as two calls can fall in the same millisecond.
    EXPECT_GE(Clock().MonotonicMs(), a);
}
