/*
 * Checks the decisions made at startup as plain values: which action opens a project, whether this
 * is the first run, and where the main window is put. Most tests walk a table of cases and name
 * the failing row through a trace. The window position is followed from its stored text to a
 * rectangle, and a rectangle is then fitted to a list of screens, first bare and then with a frame
 * around it.
 */
#include "app/StartupChoice.h"
#include "platform/SettingsStore.h"
#include "tests/support/MemoryStores.h"

#include <gtest/gtest.h>

TEST(StartupChoice, FollowsOpenLastFileTheRememberedFileAndTheFirstRun)
{
    using A = StartupAction;
    struct Case {
        bool openLast;
        int state;  // 0 exists, 1 none, 2 missing
        bool autoLogin;
        bool firstRun;
        A expected;
    };
    // The remembered file decides first: while openLast is on, firstRun changes nothing for state
    // 0 or 2, and a missing file warns even with autoLogin on. Only with no remembered file does
    // firstRun choose between fileNew and fileOpen.
    const Case cases[] = {
        {true, 0, false, false, A::openLast},
        {true, 0, true, false, A::openLastWithLogon},
        {true, 0, true, true, A::openLastWithLogon},
        {true, 2, false, false, A::warnMissingThenOpen},
        {true, 2, true, true, A::warnMissingThenOpen},
        {true, 1, false, true, A::fileNew},
        {true, 1, false, false, A::fileOpen},
        {false, 1, false, true, A::fileNew},
        {false, 1, false, false, A::fileOpen},
        {false, 0, true, true, A::fileOpen},
        {false, 2, false, true, A::fileOpen},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.openLast << c.state << c.autoLogin << c.firstRun);
        EXPECT_EQ(ChooseStartupProject({c.openLast, c.state, c.autoLogin, c.firstRun}), c.expected);
    }
}

TEST(StartupChoice, FirstRunUntilTheDefectListStoredItsPlacement)
{
    CMemorySettingsStore store;
    EXPECT_TRUE(IsFirstRun(store));
    store.SetBinary("DefectListPos", "", 0);
    EXPECT_TRUE(IsFirstRun(store)) << "an empty value counts as missing";
    const char bytes[3] = {1, 2, 3};
    store.SetBinary("DefectListPos", bytes, 3);
    EXPECT_FALSE(IsFirstRun(store));
}

TEST(MainWindowPosValue, ParsesFiveIntegersAndNothingElse)
{
    struct Case {
        const char* text;
        bool valid;
        MainWindowPos pos;
    };
    // Only a leading 1 means maximized, so 2 parses but gives false. The top left corner may be
    // negative. The last row has a number too large for 32 bits, which must be refused and not
    // wrapped.
    const Case cases[] = {
        {"1 10 20 800 600", true, {true, {10, 20, 800, 600}}},
        {"0 10 20 800 600", true, {false, {10, 20, 800, 600}}},
        {"2 -5 -7 640 480", true, {false, {-5, -7, 640, 480}}},
        {"0 10 20 800", false, {}},
        {"0 10 20 800 600 7", false, {}},
        {"0 10 20 800 6x0", false, {}},
        {"", false, {}},
        {"maximized", false, {}},
        {"0 10 20 800 99999999999", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<MainWindowPos> pos = ParseMainWindowPos(c.text);
        // Ends the test on a mismatch, so the reads of pos below happen only for a value that was
        // expected.
        ASSERT_EQ(pos.has_value(), c.valid);
        if (!pos)
            continue;
        EXPECT_EQ(pos->maximized, c.pos.maximized);
        EXPECT_EQ(pos->rect.left, c.pos.rect.left);
        EXPECT_EQ(pos->rect.top, c.pos.rect.top);
        EXPECT_EQ(pos->rect.width, c.pos.rect.width);
        EXPECT_EQ(pos->rect.height, c.pos.rect.height);
        EXPECT_EQ(ParseMainWindowPos(FormatMainWindowPos(*pos))->rect.width, pos->rect.width);
    }
    EXPECT_EQ(FormatMainWindowPos({true, {10, 20, 800, 600}}), "1 10 20 800 600");
}

TEST(MainWindowPosValue, RestoredRectangleStaysOnTheVisibleScreens)
{
    const std::vector<WindowRect> screens = {{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}};
    struct Case {
        WindowRect in;
        WindowRect out;
    };
    // The row at 1700 reaches to 2500: 220 pixels lie on the first screen and 580 on the second,
    // so it moves to left 1920 and top 1024 - 600 = 424. The row at 1500 has 420 against 380 and
    // stays on the first, at 1920 - 800 = 1120.
    const Case cases[] = {
        {{10, 20, 800, 600}, {10, 20, 800, 600}},        // on the first screen
        {{2000, 100, 800, 600}, {2000, 100, 800, 600}},  // on the second
        {{5000, 5000, 800, 600}, {1120, 480, 800, 600}}, // a screen that is gone: the nearest corner of the first
        {{1700, 900, 800, 600}, {1920, 424, 800, 600}},  // mostly on the second
        {{1500, 700, 800, 600}, {1120, 480, 800, 600}},  // mostly on the first
        {{-300, -50, 4000, 3000}, {0, 0, 1920, 1080}},   // larger than any screen
        {{100, 100, 0, -4}, {100, 100, 200, 150}},       // no size
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.in.left << "," << c.in.top);
        const WindowRect r = KeepOnScreens(c.in, screens);
        EXPECT_EQ(r.left, c.out.left);
        EXPECT_EQ(r.top, c.out.top);
        EXPECT_EQ(r.width, c.out.width);
        EXPECT_EQ(r.height, c.out.height);
    }
    // The frame counts: a client area at the screen's top would leave the
    // title bar above it.
    const FrameMargins frame{4, 30, 4, 4};
    // The rectangles are client areas, and the frame must fit around them. A full-screen one
    // shrinks to 1920 - 4 - 4 = 1912 by 1080 - 30 - 4 = 1046.
    const Case framed[] = {
        {{10, 0, 800, 600}, {10, 30, 800, 600}},
        {{2, 40, 800, 600}, {4, 40, 800, 600}},
        {{100, 100, 800, 600}, {100, 100, 800, 600}},
        {{0, 0, 1920, 1080}, {4, 30, 1912, 1046}},  // as large as the screen: the frame fits
    };
    for (const Case& c : framed) {
        SCOPED_TRACE(testing::Message() << "framed " << c.in.left << "," << c.in.top);
        const WindowRect r = KeepOnScreens(c.in, screens, frame);
        EXPECT_EQ(r.left, c.out.left);
        EXPECT_EQ(r.top, c.out.top);
        EXPECT_EQ(r.width, c.out.width);
        EXPECT_EQ(r.height, c.out.height);
    }
}
