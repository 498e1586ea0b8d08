// The tab control: pages built into the form, the veto, arrows, deletion.
#include "tests/ui/UiTestSupport.h"

#include "ui/framework/TabCtrl.h"

#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

constexpr int kTabId = 1065;

// The label with kTabId is the placeholder a page needs, and it does not count as a page control:
// of these three entries, PageControls reports two.
const CtlTemplate kPageA[] = {
    {CtlKind::label, kTabId, ""},
    {CtlKind::label, kStaticId, "Name:"},
    {CtlKind::edit, 1200, "", nullptr, 32},
};
const CtlTemplate kPageB[] = {
    {CtlKind::label, kTabId, ""},
    {CtlKind::label, kStaticId, "Seen"},
    {CtlKind::check, 1201, "Hidden at first", nullptr, 0, kCtlHidden},
};
// 1100 is the id the form's own edit already has, so this page must be refused.
const CtlTemplate kClash[] = {{CtlKind::label, kTabId, ""}, {CtlKind::edit, 1100, ""}};
const CtlTemplate kNoPlaceholder[] = {{CtlKind::edit, 1300, ""}};
const CtlTemplate kEmpty[] = {{CtlKind::label, kTabId, ""}};

const DlgTemplate kA{9001, "Found By", 0, kPageA};
const DlgTemplate kB{9002, "Computer", 0, kPageB};
const DlgTemplate kC{9003, "Clash", 0, kClash};
const DlgTemplate kD{9004, "No placeholder", 0, kNoPlaceholder};
const DlgTemplate kE{9005, "Empty", 0, kEmpty};

// A window with one edit of its own and the tab control. The layout makes tabs a child of window
// although it is a member, so it must be declared after window: it is then destroyed first and
// leaves the window's children. Otherwise the window would try to delete it.
struct Form {
    Form() : tabs(kTabId, controls, [this](int id, int code) { notes.push_back(id); }, &window)
    {
        auto* existing = new QLineEdit(&window);
        controls.Add(1100, existing, nullptr);
        controls.Add(kTabId, &tabs, nullptr);
        auto* column = new QVBoxLayout(&window);
        column->addWidget(existing);
        column->addWidget(&tabs);
        window.resize(400, 300);
    }
    QWidget window;
    CControlSet controls;
    std::vector<int> notes;
    CTabCtrl tabs;
};

}  // namespace

TEST(TabCtrl, PagesJoinTheFormOrAreRefusedWhole)
{
    EnsureApplication();
    Form form;
    EXPECT_EQ(form.tabs.AddPage(&kA), 0);
    EXPECT_EQ(form.tabs.AddPage(&kB), 1);
    EXPECT_EQ(form.tabs.CurrentTab(), 0);
    // A refused page returns an error code instead of an index and leaves nothing behind: the
    // count stays at 2, and 1300 from the page without a placeholder cannot be found.
    EXPECT_EQ(form.tabs.AddPage(&kC), kPageIdInUse);
    EXPECT_EQ(form.tabs.AddPage(&kD), kPageNoPlaceholder);
    EXPECT_EQ(form.tabs.AddPage(nullptr), kPageNoTemplate);
    EXPECT_EQ(form.tabs.TabCount(), 2);
    EXPECT_EQ(form.controls.Find(1300), nullptr);
    EXPECT_EQ(form.tabs.Title(1), "Computer");
    // The title search ignores case and gives -1 when nothing matches.
    EXPECT_EQ(form.tabs.FindTab("found by"), 0);
    EXPECT_EQ(form.tabs.FindTab("Nothing"), -1);

    // Page controls are the form's; unnamed statics get ids of their own.
    ASSERT_NE(form.controls.Get<QLineEdit>(1200), nullptr);
    const std::vector<int>& a = form.tabs.PageControls(0);
    const std::vector<int>& b = form.tabs.PageControls(1);
    ASSERT_EQ(a.size(), 2u);
    ASSERT_EQ(b.size(), 2u);
    // Ids for unnamed statics count down from 0xFFFE as pages are added, so page A's "Name:" gets
    // 0xFFFE and page B's "Seen" gets 0xFFFD.
    EXPECT_EQ(a[0], 0xFFFE);
    EXPECT_EQ(b[0], 0xFFFD);
    EXPECT_EQ(form.controls.Get<QLabel>(b[0])->text().toStdString(), "Seen");
    // The page's own ids cannot come twice.
    EXPECT_EQ(form.tabs.AddPage(&kA), kPageIdInUse);

    // kE holds only the placeholder, so it can be added repeatedly without an id clash. That fills
    // indexes 2 up to kMaxTabs - 1, and the next page is refused.
    for (int i = form.tabs.TabCount(); i < kMaxTabs; ++i)
        ASSERT_EQ(form.tabs.AddPage(&kE), i);
    EXPECT_EQ(form.tabs.AddPage(&kE), kPageBroken) << "the 21st page";
}

TEST(TabCtrl, TheFormVetoesUserChangesAndArrowsWrap)
{
    EnsureApplication();
    Form form;
    for (const DlgTemplate* t : {&kA, &kB, &kE, &kE})
        form.tabs.AddPage(t);
    form.window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form.window));
    int changed = 0;
    QObject counting;  // ends the connection before the counter goes
    QObject::connect(&form.tabs, &CTabCtrl::selectionChanged, &counting, [&](int) { ++changed; });

    // No answer from the form: clicks and arrows change nothing.
    QTest::mouseClick(&form.tabs, Qt::LeftButton, {}, form.tabs.TabRect(1).center());
    QTest::keyClick(&form.tabs, Qt::Key_Right);
    EXPECT_EQ(form.tabs.CurrentTab(), 0);
    // SelectTab works without a handler and sends no selectionChanged, so the counter stays at 0.
    // It leaves the last tab, 3, current for the wrap below.
    EXPECT_TRUE(form.tabs.SelectTab(3)) << "the program's own selection still works";
    EXPECT_EQ(changed, 0);

    std::vector<int> asked;
    form.tabs.SetChangingHandler([&](int to) { asked.push_back(to); return true; });
    QTest::keyClick(&form.tabs, Qt::Key_Right);
    EXPECT_EQ(form.tabs.CurrentTab(), 0) << "from the last to the first";
    QTest::keyClick(&form.tabs, Qt::Key_Left);
    EXPECT_EQ(form.tabs.CurrentTab(), 3);
    QTest::mouseClick(&form.tabs, Qt::LeftButton, {}, form.tabs.TabRect(1).center());
    EXPECT_EQ(form.tabs.CurrentTab(), 1);
    // The handler gets the target tab each time: right from 3 asks for 0, left from 0 asks for 3,
    // and the click asks for 1.
    EXPECT_EQ(asked, (std::vector<int>{0, 3, 1}));
    EXPECT_EQ(changed, 3);
}

TEST(TabCtrl, HiddenControlsAndDeletionKeepTheRightPageShown)
{
    EnsureApplication();
    Form form;
    form.tabs.AddPage(&kA);
    form.tabs.AddPage(&kB);
    form.window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form.window));
    // Both pointers are fetched while their pages exist; edit must not be used after its page is
    // deleted below.
    QWidget* edit = form.controls.Find(1200);
    QWidget* check = form.controls.Find(1201);
    ASSERT_TRUE(edit && check);
    EXPECT_TRUE(edit->isVisible());
    EXPECT_FALSE(check->isVisible());

    // Shown while its page is not current: only remembered.
    form.tabs.ShowPageControl(1201, 1, true);
    EXPECT_FALSE(check->isVisible());
    form.tabs.SelectTab(1);
    EXPECT_TRUE(check->isVisible());
    EXPECT_FALSE(edit->isVisible());

    // Deleting the tab before the current one keeps the same page.
    ASSERT_TRUE(form.tabs.DeleteTab(0));
    EXPECT_EQ(form.tabs.CurrentTab(), 0);
    EXPECT_EQ(form.tabs.Title(0), "Computer");
    EXPECT_TRUE(check->isVisible());
    EXPECT_EQ(form.controls.Find(1200), nullptr) << "the deleted page's controls are gone";
    EXPECT_FALSE(form.tabs.DeleteTab(5));
    ASSERT_TRUE(form.tabs.DeleteTab(0));
    EXPECT_EQ(form.tabs.CurrentTab(), -1);
    EXPECT_EQ(form.controls.Find(1201), nullptr);
    // The freed ids can be used again.
    EXPECT_EQ(form.tabs.AddPage(&kA), 0);
    // The first page added to an empty control becomes current without a SelectTab.
    EXPECT_EQ(form.tabs.CurrentTab(), 0);
}
