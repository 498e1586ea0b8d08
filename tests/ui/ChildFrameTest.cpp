/*
 * Checks how child frames are placed, sized, centred and notified inside an MDI area. The fixture
 * installs a settings store in memory and a client area of exactly 1000 x 700, which the expected
 * clamped and centred positions are worked out from. Tests put encoded placements into the store,
 * let frames restore them and compare the geometry. The last part drives the frame and editor
 * registries, including entries that go away while they are being walked.
 */
#include "tests/ui/UiTestSupport.h"

#include "app/FrameRegistry.h"
#include "platform/SettingsStore.h"
#include "tests/support/MemoryStores.h"
#include "tests/support/ServiceGuard.h"
#include "ui/framework/BaseChildFrame.h"
#include "ui/framework/FormPane.h"
#include "ui/framework/WindowRegistry.h"

#include <QMdiArea>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// The smallest useful frame: one form pane as its content and a log of the update codes it
// receives.
class CPaneFrame : public CBaseChildFrame {
public:
    bool OnCreateFrame() override
    {
        // A false return reports the failed pane to the caller; the pane is attached as a command
        // target only once it exists.
        if (!pane.CreateById(196, this))
            return false;
        AttachCommandTarget(&pane);
        return true;
    }
    void OnDocUpdate(int code, void*) override { codes.push_back(code); }
    CFormPane pane;
    std::vector<int> codes;
};

class ChildFrames : public ::testing::Test {
protected:
    void SetUp() override
    {
        EnsureApplication();
        areaPtr = std::make_unique<QMdiArea>();
        QMdiArea& area = *areaPtr;
        // Twice the frame width is added so that the area inside the border is 1000 x 700. The
        // scroll bars are switched off below because one that appeared would take space from it.
        area.resize(1000 + 2 * area.frameWidth(), 700 + 2 * area.frameWidth());
        area.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        area.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        area.show();
        guards.Install(SetMDIClient, &area);
    }
    void TearDown() override
    {
        // The loop goes over a returned list, so deleting windows does not disturb it. The frames
        // go before the area that holds them.
        for (QMdiSubWindow* w : areaPtr->subWindowList())
            delete w;
        areaPtr.reset();
    }
    CPaneFrame* NewFrame()
    {
        auto* frame = new CPaneFrame;
        EXPECT_TRUE(frame->CreateFrame());
        return frame;
    }
    // Puts a placement in the store in its encoded form, as though an earlier run had saved it.
    void Store(const std::string& name, CWindowPlacementValue v)
    {
        const std::string bytes = v.Encode();
        store.SetBinary(name, bytes.data(), bytes.size());
    }

    CMemorySettingsStore store;
    std::unique_ptr<QMdiArea> areaPtr;
    // Declared after store, so it is destroyed first and the setting is put back while the store
    // still exists.
    CServiceGuard<ISettingsStore> storeGuard{SetSettingsStore, &store};
    CServiceGuards guards;  // last: ends before the doubles
};

}  // namespace

TEST_F(ChildFrames, PlacementRoundTrip)
{
    // The later numbers rest on this size, so the test stops here if the style's border upsets it.
    ASSERT_EQ(GetMDIClientSize(), QSize(1000, 700));
    CPaneFrame* first = NewFrame();
    first->CascadePlacement();
    first->setGeometry(30, 40, 500, 320);
    first->SavePlacement("DefectListPos");
    const std::string stored = store.Get("DefectListPos")->bytes;
    ASSERT_EQ(stored.size(), kPlacementSize);
    const CWindowPlacementValue v = *CWindowPlacementValue::Decode(stored);
    EXPECT_EQ(v.visible, 1u);
    EXPECT_EQ(v.showState, 0);
    // The stored right and bottom lie one past the edge, while QRect's corner points are
    // inclusive, hence the - 1: left 30 and width 500 store right as 530.
    EXPECT_EQ(QRect(QPoint(v.left, v.top), QPoint(v.right - 1, v.bottom - 1)), QRect(30, 40, 500, 320));

    CPaneFrame* second = NewFrame();
    // The sizes are the default, the smallest and the largest, with -1 for no limit. A stored
    // rectangle takes precedence over the default.
    EXPECT_TRUE(second->RestorePlacement("DefectListPos", false, {620, 430}, {400, 200}, {-1, -1}));
    EXPECT_EQ(second->geometry(), QRect(30, 40, 500, 320));
    EXPECT_TRUE(second->isVisible());
    EXPECT_EQ(second->MinimumTrackSize(), QSize(-1, -1)) << "limits only without a stored value";

    // Stored hidden, or kept hidden by the caller.
    Store("Hidden", {0, 0, 10, 10, 410, 310});
    CPaneFrame* hidden = NewFrame();
    // The result follows the stored visible flag, not whether the frame was shown: it is false
    // here, and true below for a frame the caller keeps hidden.
    EXPECT_FALSE(hidden->RestorePlacement("Hidden", false, {620, 430}, {400, 200}, {-1, -1}));
    EXPECT_FALSE(hidden->isVisible());
    EXPECT_EQ(hidden->geometry(), QRect(10, 10, 400, 300));
    CPaneFrame* kept = NewFrame();
    EXPECT_TRUE(kept->RestorePlacement("DefectListPos", true, {620, 430}, {400, 200}, {-1, -1}));
    EXPECT_FALSE(kept->isVisible());

    // Stored maximised: back at the stored rectangle, not maximised.
    Store("Max", {1, 1, 5, 6, 605, 406});
    CPaneFrame* max = NewFrame();
    // The rectangle still comes from the stored corners: 605 - 5 gives 600 and 406 - 6 gives 400.
    max->RestorePlacement("Max", false, {620, 430}, {400, 200}, {-1, -1});
    EXPECT_FALSE(max->isMaximized());
    EXPECT_EQ(max->geometry(), QRect(5, 6, 600, 400));

    // A list window's longer value keeps its first 22 bytes' meaning.
    std::string longer = CWindowPlacementValue{1, 0, 1, 2, 451, 302}.Encode() + std::string(40, 'x');
    store.SetBinary("Long", longer.data(), longer.size());
    CPaneFrame* list = NewFrame();
    list->RestorePlacement("Long", false, {620, 430}, {400, 200}, {-1, -1});
    EXPECT_EQ(list->geometry(), QRect(1, 2, 450, 300));
}

TEST_F(ChildFrames, MissingOrShortValueUsesTheDefaults)
{
    // One byte short of the 22 needed. Had the value been used, the frame would be 800 x 600 at
    // (100, 100), so the checks below can tell the difference.
    const std::string shortValue = CWindowPlacementValue{1, 0, 100, 100, 900, 700}.Encode().substr(0, 21);
    store.SetBinary("Short", shortValue.data(), shortValue.size());
    for (const char* name : {"Missing", "Short"}) {
        SCOPED_TRACE(name);
        CPaneFrame* frame = NewFrame();
        // Makes sure the 620 below comes from the default size and not from the pane.
        ASSERT_LT(frame->width(), 620);  // the pane's own size is smaller
        EXPECT_TRUE(frame->RestorePlacement(name, true, {620, 430}, {400, 200}, {-1, -1}));
        EXPECT_EQ(frame->pos(), QPoint(0, 0));
        EXPECT_EQ(frame->size(), QSize(620, 430)) << "clamped into [620, 1000] x [430, 700]";
        EXPECT_EQ(frame->MinimumTrackSize(), QSize(400, 200));
        EXPECT_FALSE(frame->isVisible()) << "not shown here";
        // Raised to the minimum of 400 x 200 that RestorePlacement set from its defaults.
        frame->SetWindowSizeClamped(100, 100);
        EXPECT_EQ(frame->size(), QSize(400, 200));
        // Removes the minimum and limits the width only. From 900 x 900 the width drops to 500,
        // and the height is held by the client area instead.
        frame->SetMinMaxSize({-1, -1}, {500, -1});
        frame->SetWindowSizeClamped(900, 900);
        EXPECT_EQ(frame->size(), QSize(500, 700)) << "no taller than the client area of 1000 x 700";
    }
}

// A window opened before the main window was first shown (the project
// named on the command line) is not held to the unshown client's size.
TEST_F(ChildFrames, BeforeTheClientIsShownTheDefaultSizeStands)
{
    QMdiArea unshown;
    // Replaces the fixture's area for this test; the frames made below belong to this client.
    SetMDIClient(&unshown);
    CPaneFrame* frame = NewFrame();
    EXPECT_TRUE(frame->RestorePlacement("Missing", true, {620, 430}, {400, 200}, {-1, -1}));
    EXPECT_EQ(frame->size(), QSize(620, 430));
    Store("Stored", {1, 0, 40, 50, 540, 410});
    CPaneFrame* stored = NewFrame();
    stored->RestorePlacement("Stored", true, {620, 430}, {400, 200}, {-1, -1});
    // The position and size are the stored ones, 540 - 40 by 410 - 50, with no clamping to the
    // unshown area.
    EXPECT_EQ(stored->geometry(), QRect(40, 50, 500, 360));
    // TearDown deletes only the windows in areaPtr, so these are deleted here.
    delete frame;
    delete stored;
    // Put back before the local area ends with the test, so the installed pointer does not outlive
    // it.
    SetMDIClient(areaPtr.get());
}

TEST_F(ChildFrames, PanesStretchWithTheFrameButNotAcrossMinimising)
{
    CPaneFrame* frame = NewFrame();
    frame->CascadePlacement();
    QCoreApplication::processEvents();
    // Read after the events have run, so the pane's first layout is done and the growth is
    // measured from a settled size.
    const QRect before = frame->pane.geometry();
    frame->resize(frame->width() + 50, frame->height() + 30);
    QCoreApplication::processEvents();
    // The whole growth goes to the pane and its corner stays put.
    EXPECT_EQ(frame->pane.geometry().size(), before.size() + QSize(50, 30));
    EXPECT_EQ(frame->pane.geometry().topLeft(), before.topLeft());

    const QSize stretched = frame->pane.size();
    frame->showMinimized();
    QCoreApplication::processEvents();
    frame->showNormal();
    QCoreApplication::processEvents();
    // If the pane followed the frame down to its minimised size, growing back by the difference
    // could leave it with another size.
    EXPECT_EQ(frame->pane.size(), stretched);

    // Commands are routed by the pane's id, 196, which is known through AttachCommandTarget. Zero
    // and an id not attached find nothing.
    EXPECT_EQ(frame->FindCommandTarget(196), &frame->pane);
    EXPECT_EQ(frame->FindCommandTarget(0), nullptr);
    EXPECT_EQ(frame->FindCommandTarget(197), nullptr);
}

TEST_F(ChildFrames, RegistryWalksOverASnapshot)
{
    CChildFrameRegistry registry;
    CPaneFrame* a = NewFrame();
    CPaneFrame* b = NewFrame();
    registry.Add(a);
    registry.Add(b);
    // A null frame is ignored, so the count stays at 2 and the walks never meet it.
    registry.Add(nullptr);
    EXPECT_EQ(registry.Count(), 2u);
    registry.NotifyAll(4001, nullptr);
    EXPECT_EQ(a->codes, std::vector<int>{4001});
    EXPECT_EQ(b->codes, std::vector<int>{4001});
    int32_t owner = 0;
    // The variable tells the owner whether the frame is open: it becomes 1 when the frame is
    // placed and 0 when it is destroyed.
    a->SetOwnerVariable(&owner);
    a->CascadePlacement();
    EXPECT_EQ(owner, 1);
    // Each frame leaves the registry while the walk goes on, which is why the walk needs its own
    // copy of the list. Afterwards a and b must not be used.
    registry.CloseAll();
    EXPECT_EQ(owner, 0) << "a destroyed frame is not open";
    EXPECT_EQ(registry.Count(), 0u);
    // Runs deletions put off with deleteLater at once, since no event loop is running here to do
    // it; only then can the area be empty.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(areaPtr->subWindowList().isEmpty());

    // An editor that goes away during the tick is not called.
    struct CEditor : ITickReceiver {
        CEditorRegistry* registry;
        CEditor* victim = nullptr;
        int ticks = 0;
        void OnRetryLockTick() override
        {
            ++ticks;
            if (victim)
                registry->Remove(victim);
        }
    };
    CEditorRegistry editors;
    CEditor e1{}, e2{};
    e1.registry = e2.registry = &editors;
    // The result is the editor's place counted from 1. Once e2 goes in at the front, e1 is second,
    // and adding it again just reports 2.
    EXPECT_EQ(editors.Add(&e1), 1u);
    EXPECT_EQ(editors.Add(&e2), 1u);  // new entries go to the front
    EXPECT_EQ(editors.Add(&e1), 2u);  // not twice
    // e2 is at the front and ticks first, removing e1 before its turn. A walk that trusted its
    // copy alone would still call e1.
    e2.victim = &e1;
    editors.Tick();
    EXPECT_EQ(e2.ticks, 1);
    EXPECT_EQ(e1.ticks, 0);
}

TEST_F(ChildFrames, CenteringInTheClientArea)
{
    CPaneFrame* frame = NewFrame();
    frame->resize(400, 300);
    CenterWindowInMDIClient(frame);
    // Half the space left over on each axis: (1000 - 400) / 2 = 300 and (700 - 300) / 2 = 200.
    EXPECT_EQ(frame->pos(), QPoint(300, 200));
    // Wider than the client: its left edge and title bar stay inside.
    frame->resize(1200, 300);
    CenterWindowInMDIClient(frame);
    // Plain centring would give (1000 - 1200) / 2 = -100, so x is held at 0; y still has room and
    // stays centred.
    EXPECT_EQ(frame->pos(), QPoint(0, 200));
}
