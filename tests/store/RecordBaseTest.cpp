/*
 * Pins down what a bare CDBRecord does without a database, then how broadcasters and listeners are
 * linked. Windows, owners and editors are made-up addresses that are compared but not followed.
 * The broadcaster tests register a CProbe, send a message and read what the probe stored. The link
 * is kept on both sides, so each side has to drop the other when it is destroyed, and the last
 * tests use scopes to choose which dies first.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "foundation/Dates.h"
#include "platform/Clock.h"
#include "platform/File.h"
#include "store/Broadcaster.h"
#include "store/DBRecord.h"
#include "tests/support/ManualClock.h"
#include "tests/support/ServiceGuard.h"

namespace {

// Stores each message before calling onHear, so a callback can act on the broadcaster in the
// middle of a broadcast while heard already holds the message.
class CProbe : public CListener {
public:
    struct Heard {
        uint32_t message;
        uintptr_t argument;
    };
    void ListenToMessage(uint32_t message, uintptr_t argument) override
    {
        heard.push_back({message, argument});
        if (onHear)
            onHear(message);
    }
    std::vector<Heard> heard;
    std::function<void(uint32_t)> onHear;
};

// The number becomes a pointer with no object behind it. It may be stored, compared and ordered,
// but must not be dereferenced.
CRecordListFrame* Window(uintptr_t n)
{
    return reinterpret_cast<CRecordListFrame*>(n);
}

}  // namespace

TEST(RecordBase, NewRecordHasNoIdNoStampNoWindowsAndDefaultName)
{
    CDBDocBase* owner = reinterpret_cast<CDBDocBase*>(uintptr_t(0x1000));
    CDBRecord record(owner);
    EXPECT_EQ(record.GetId(), 0u);
    EXPECT_EQ(record.GetOwner(), owner);
    EXPECT_EQ(record.GetTimeStamp(), 0xFFFFFFFFu);
    EXPECT_EQ(record.GetCreated(), 0u);
    EXPECT_FALSE(record.IsDeleted());
    EXPECT_FALSE(record.IsNew());
    EXPECT_FALSE(record.IsChanged());
    EXPECT_FALSE(record.IsBeingEdited());
    EXPECT_EQ(record.GetEditor(), nullptr);
    EXPECT_EQ(record.GetWindowList().GetCount(), 0u);

    // Starting from junk shows that GetName replaces the string; the failing GetFieldText below
    // must instead leave its output alone.
    std::string name = "junk";
    record.GetName(name);
    EXPECT_EQ(name, "--Not Set--");

    std::string text = "untouched";
    EXPECT_FALSE(record.GetFieldText(1, text, nullptr));
    EXPECT_EQ(text, "untouched");

    std::vector<uint8_t> image{1, 2};
    EXPECT_FALSE(record.SaveToBuffer(image));

    // The do-nothing defaults write nothing.
    CMemFile file;
    record.Write(file);
    record.WriteDetailText(file);
    record.WriteDetailHtml(file);
    EXPECT_EQ(file.GetLength(), 0u);
    record.SetId(17);
    EXPECT_EQ(record.GetId(), 17u);
}

TEST(RecordBase, WindowListKeepsPointerOrderAndDuplicates)
{
    CDBRecord record(nullptr);
    // Added as 300, 100, 200, 100 (hex), the windows must read back as 100, 100, 200, 300.
    // Positions count from 1.
    record.AddWindow(Window(0x300));
    record.AddWindow(Window(0x100));
    record.AddWindow(Window(0x200));
    record.AddWindow(Window(0x100));
    CRecordList& list = record.GetWindowList();
    ASSERT_EQ(list.GetCount(), 4u);
    EXPECT_EQ(list.ItemAt(1), Window(0x100));
    EXPECT_EQ(list.ItemAt(2), Window(0x100));
    EXPECT_EQ(list.ItemAt(3), Window(0x200));
    EXPECT_EQ(list.ItemAt(4), Window(0x300));

    // One call takes out one entry: of the two 0x100 windows one stays, still at position 1.
    record.RemoveWindow(Window(0x100));
    ASSERT_EQ(list.GetCount(), 3u);
    EXPECT_EQ(list.ItemAt(1), Window(0x100));
    record.RemoveWindow(Window(0x999));  // absent: nothing
    EXPECT_EQ(list.GetCount(), 3u);
}

// A record shown by one window holds it without a list; the list it shows
// is the same either way.
TEST(RecordBase, OneWindowGivesTheSameListAsMany)
{
    // Replays the steps on a fresh record, where true adds and false removes. The list is asked
    // for only after the last step, so asking cannot influence how the steps were held.
    auto shown = [](std::initializer_list<std::pair<bool, uintptr_t>> steps) {
        CDBRecord record(nullptr);
        for (const auto& [add, window] : steps) {
            if (add)
                record.AddWindow(Window(window));
            else
                record.RemoveWindow(Window(window));
        }
        std::vector<CRecordListFrame*> list;
        for (uint32_t i = 1; i <= record.GetWindowList().GetCount(); ++i)
            list.push_back(static_cast<CRecordListFrame*>(record.GetWindowList().ItemAt(i)));
        return list;
    };
    using W = std::vector<CRecordListFrame*>;
    EXPECT_EQ(shown({{true, 0x200}}), W{Window(0x200)});
    EXPECT_EQ(shown({{true, 0x200}, {false, 0x300}}), W{Window(0x200)});
    EXPECT_EQ(shown({{true, 0x200}, {false, 0x200}}), W{});
    EXPECT_EQ(shown({{true, 0x200}, {false, 0x200}, {true, 0x100}}), W{Window(0x100)});
    // The extra parentheses keep the preprocessor from splitting the macro argument at the comma
    // inside the braces.
    EXPECT_EQ(shown({{true, 0x200}, {true, 0x100}}), (W{Window(0x100), Window(0x200)}));
    EXPECT_EQ(shown({{true, 0x200}, {true, 0x200}, {false, 0x200}}), W{Window(0x200)});
    EXPECT_EQ(shown({{true, 0x200}, {true, 0x100}, {false, 0x100}, {false, 0x200}}), W{});
}

TEST(RecordBase, CopyCarriesFieldsButNoWindowsOrEditor)
{
    CDBRecord record(nullptr);
    record.SetId(5);
    record.SetDeleted(true);
    record.SetTimeStamp(1234);
    record.AddWindow(Window(0x100));
    record.SetEditor(reinterpret_cast<CRecordFrame*>(uintptr_t(0x40)));
    CProbe probe;
    probe.ListenTo(record);

    // The original has a window, an editor and a listener at this point, so the checks below show
    // they are left behind rather than never set.
    CDBRecord copy(record);
    EXPECT_EQ(copy.GetId(), 5u);
    EXPECT_TRUE(copy.IsDeleted());
    EXPECT_EQ(copy.GetTimeStamp(), 1234u);
    EXPECT_EQ(copy.GetWindowList().GetCount(), 0u);
    EXPECT_FALSE(copy.IsBeingEdited());
    EXPECT_EQ(copy.GetListenerCount(), 0u);
    EXPECT_EQ(probe.GetBroadcasters().size(), 1u);
}

TEST(RecordBase, TouchStampsLocalTime)
{
    CManualClock clock;
    clock.SetLocal({2026, 3, 14, 15, 9, 26, 7});
    // The guard is declared after the clock and so destroyed before it; the installed pointer
    // cannot outlive the clock even if the test leaves early.
    CServiceGuard clockGuard(SetClock, &clock);
    CDBRecord record(nullptr);
    record.Touch();
    clockGuard.Restore();
    EXPECT_EQ(record.GetTimeStamp(), DateToSeconds(2026, 3, 14, 15, 9, 26));

    std::string text;
    record.FormatTimeStamp(text);
    std::string date;
    // The date half comes from FormatDate, so only the time half is fixed here: 15:09:26 shows as
    // 3:09 PM, without seconds or a leading zero.
    FormatDate(record.GetTimeStamp(), false, date);
    EXPECT_EQ(text, date + " 3:09 PM");
}

TEST(Broadcaster, ReachesListeningListenersInOrder)
{
    CBroadcaster broadcaster;
    CProbe first, second, deaf;
    first.ListenTo(broadcaster);
    // The deaf probe sits between the other two, so the broadcast has to pass over it and still
    // reach the one after.
    deaf.ListenTo(broadcaster);
    second.ListenTo(broadcaster);
    second.ListenTo(broadcaster);  // once only
    deaf.SetListening(false);

    std::vector<int> order;
    first.onHear = [&](uint32_t) { order.push_back(1); };
    second.onHear = [&](uint32_t) { order.push_back(2); };
    broadcaster.Broadcast(1600, 7);
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    ASSERT_EQ(second.heard.size(), 1u);
    EXPECT_EQ(second.heard[0].message, 1600u);
    EXPECT_EQ(second.heard[0].argument, 7u);
    EXPECT_TRUE(deaf.heard.empty());

    broadcaster.StopBroadcasting();
    broadcaster.Broadcast(9010, 0);
    EXPECT_EQ(first.heard.size(), 1u);
}

TEST(Broadcaster, ListenerRemovedDuringBroadcastIsNotCalled)
{
    CBroadcaster broadcaster;
    CProbe first, second;
    first.ListenTo(broadcaster);
    second.ListenTo(broadcaster);
    // The second probe registered later, so its turn has not come when the first removes it. The
    // broadcast must cope with listeners that change under it.
    first.onHear = [&](uint32_t) { second.StopListeningTo(broadcaster); };
    broadcaster.Broadcast(9011, 0);
    EXPECT_EQ(first.heard.size(), 1u);
    EXPECT_TRUE(second.heard.empty());
    EXPECT_TRUE(second.GetBroadcasters().empty());
}

TEST(Broadcaster, DyingBroadcasterTellsAndLeavesItsListeners)
{
    CProbe probe;
    CBroadcaster* other = new CBroadcaster;
    probe.ListenTo(*other);
    uintptr_t address = 0;
    {
        CDBRecord record(nullptr);
        probe.ListenTo(record);
        // The message carries the address of the CBroadcaster part, which need not equal that of
        // the record, so the cast comes first.
        address = reinterpret_cast<uintptr_t>(static_cast<CBroadcaster*>(&record));
        EXPECT_EQ(probe.GetBroadcasters().size(), 2u);
    }
    ASSERT_EQ(probe.heard.size(), 1u);
    EXPECT_EQ(probe.heard[0].message, kMsgBroadcasterDying);
    EXPECT_EQ(probe.heard[0].argument, address);
    ASSERT_EQ(probe.GetBroadcasters().size(), 1u);
    EXPECT_EQ(probe.GetBroadcasters()[0], other);
    delete other;
    EXPECT_TRUE(probe.GetBroadcasters().empty());
}

TEST(Broadcaster, DyingListenerLeavesItsBroadcasters)
{
    CBroadcaster first, second;
    {
        // Both broadcasters outlive the probe, whose destruction has to sign it off from each of
        // them.
        CProbe probe;
        probe.ListenTo(first);
        probe.ListenTo(second);
        EXPECT_EQ(first.GetListenerCount(), 1u);
    }
    EXPECT_EQ(first.GetListenerCount(), 0u);
    EXPECT_EQ(second.GetListenerCount(), 0u);
    first.Broadcast(1600, 0);  // would touch a dead listener otherwise
}
