/*
 * Tests windows built from control tables: a table of CtlTemplate rows becomes a dialog or a form
 * pane, and DoDataExchange moves values between its controls and the members. One DoDataExchange
 * serves both directions: UpdateData(false) shows the members, UpdateData(true) takes the
 * controls' contents back. Some tests use the program's own templates, others use small tables
 * defined here. Messages go to a recording user interface, so a test can read what a user would
 * have been shown. One test drives a dialog through its modal loop by timer.
 */
#include "tests/ui/UiTestSupport.h"

#include "platform/UserInterface.h"
#include "resources/DialogIds.h"
#include "tests/support/RecordingUserInterface.h"
#include "tests/support/ServiceGuard.h"
#include "ui/framework/BaseChildFrame.h"
#include "ui/framework/DataExchange.h"
#include "ui/framework/FormPane.h"
#include "ui/framework/TemplateDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <functional>
#include <set>
#include <gtest/gtest.h>

namespace {

#define C(kind, id, text, items, limit, flags) CtlTemplate{CtlKind::kind, id, text, items, limit, flags}
// One of each kind, the way the program's own templates are written.
const CtlTemplate kDemoControls[] = {
    C(label, kStaticId, "&Name:", nullptr, 0, 0),
    C(edit, 1001, "", nullptr, 8, 0),
    C(label, kStaticId, "Count:", nullptr, 0, 0),
    C(edit, 1002, "", nullptr, 0, 0),
    C(button, 1003, "Browse...", nullptr, 0, kCtlBeside),
    C(group, kStaticId, "Options", nullptr, 0, 0),
    C(check, 1004, "Enabled", nullptr, 0, 0),
    C(radio, 1005, "First", nullptr, 0, 0),
    C(radio, 1006, "Second", nullptr, 0, 0),
    C(groupEnd, kStaticId, "", nullptr, 0, 0),
    C(label, kStaticId, "Kind:", nullptr, 0, 0),
    C(combo, 1007, "", "Alpha\nBeta\nGamma", 0, 0),
    C(list, 1008, "", "One\nTwo", 0, 0),
    C(button, 1009, "Apply", nullptr, 0, 0),
    C(button, 1, "OK", nullptr, 0, kCtlDefault),
    C(button, 2, "Cancel", nullptr, 0, 0),
};
const DlgTemplate kDemo{9001, "Demo", 77, kDemoControls};

// The group is never closed by a groupEnd, and a dialog on this table is expected not to build.
const CtlTemplate kBrokenControls[] = {
    C(group, kStaticId, "Open", nullptr, 0, 0),
    C(check, 1, "x", nullptr, 0, 0),
};
const DlgTemplate kBroken{9002, "Broken", 0, kBrokenControls};

class CDemoDialog : public CTemplateDialog {
public:
    CDemoDialog() : CTemplateDialog(kDemo) {}
    void DoDataExchange(CDataExchange& dx) override
    {
        // The limit of 5 is lower than the 8 in the template, so the cut made by the exchange can
        // be told from the one made by the edit.
        dx.Text(1001, name, 5);
        dx.Number(1002, count, 1, 100000);
        dx.Check(1004, enabled);
        // A radio group is named by its first button, and the value is the zero-based position in
        // it: 1005 gives 0, 1006 gives 1.
        dx.Radio(1005, choice);
        dx.Index(1007, kind);
        dx.Index(1008, row);
    }
    void OnControl(int id, int code) override { clicks.push_back(id); }
    std::string name = "abc";
    int count = 7, enabled = 1, choice = 1, kind = 2, row = -1;
    std::vector<int> clicks;
};

class CGoToDialog : public CTemplateDialog {
public:
    CGoToDialog() : CTemplateDialog(IDD_GOTO_DEFECT) {}
    void DoDataExchange(CDataExchange& dx) override { dx.Number(IDC_GOTO_NUMBER, number, 1, 100000); }
    int number = 0;
};

// gtest builds a new fixture for each test, so every test starts with its own recorder. uiGuard
// comes after ui so that it is destroyed first, while the recorder it handed to SetUserInterface
// still exists.
class Templates : public ::testing::Test {
protected:
    void SetUp() override
    {
        EnsureApplication();
    }
    CRecordingUserInterface ui;
    CServiceGuard<IUserInterface> uiGuard{SetUserInterface, &ui};
};

// Tells whether label lies wholly to the left of field with their heights overlapping. Both are
// mapped to window coordinates first, because the two may have different parents. QRect's right()
// is the last column inside, so a label 50 wide at x 0 ends at 49 and a field at 50 still passes.
bool Beside(QWidget* label, QWidget* field)
{
    const QRect l(label->mapTo(label->window(), QPoint()), label->size());
    const QRect f(field->mapTo(field->window(), QPoint()), field->size());
    return l.right() < f.left() && l.top() < f.bottom() && f.top() < l.bottom();
}

}  // namespace

TEST_F(Templates, EveryTemplateBuildsWithEveryControlId)
{
    for (const DlgTemplate& t : AllDialogTemplates()) {
        SCOPED_TRACE(t.id);
        // The lookup is compared by address: if two templates had the same id, one of them would
        // get the other back.
        EXPECT_EQ(FindDialogTemplate(t.id), &t) << "two templates share the id";
        CTemplateDialog dialog(t);
        ASSERT_TRUE(dialog.IsBuilt());
        EXPECT_EQ(dialog.windowTitle().toStdString(), t.title);
        std::set<int> ids;
        for (const CtlTemplate& c : t.controls) {
            // Captions share kStaticId and a groupEnd only closes a group, so neither can be
            // looked up by an id.
            if (c.id != kStaticId && c.kind != CtlKind::groupEnd) {
                EXPECT_NE(dialog.GetDlgItem(c.id), nullptr) << c.id;
                // A second control with the id would be unreachable by it.
                EXPECT_TRUE(ids.insert(c.id).second) << "two controls share the id " << c.id;
            }
        }
    }
    EXPECT_FALSE(CTemplateDialog(kBroken).IsBuilt());
    EXPECT_FALSE(CTemplateDialog(4242).IsBuilt());
    // An unknown id gives an unbuilt dialog, and DoModal then returns -1 instead of waiting for a
    // user.
    EXPECT_EQ(CTemplateDialog(4242).DoModal(), -1);
}

// Dialogs look like dialogs: a close button, no minimize or maximize, and
// a fixed size unless a text box or a list can use more room.
TEST_F(Templates, DialogsHaveTheDialogLook)
{
    struct Case {
        int id;
        bool resizable;
    };
    const Case cases[] = {{196, false}, {132, false}, {131, true} /* description box */, {197, true} /* list */};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        CTemplateDialog dialog(c.id);
        ASSERT_TRUE(dialog.IsBuilt());
        const Qt::WindowFlags flags = dialog.windowFlags();
        EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
        EXPECT_FALSE(flags.testFlag(Qt::WindowMinimizeButtonHint));
        EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
        dialog.show();
        QCoreApplication::processEvents();
        // Equal minimum and maximum sizes mark a window of fixed size. They are read only after
        // the dialog is shown and its events are handled, when the layout has been applied.
        EXPECT_EQ(dialog.minimumSize() == dialog.maximumSize(), !c.resizable);
        dialog.hide();
    }
}

TEST_F(Templates, LayoutPutsCaptionsBesideFieldsAndClosingButtonsInTheBox)
{
    CDemoDialog dialog;
    dialog.show();
    QCoreApplication::processEvents();
    QWidget* name = dialog.GetDlgItem(1001);
    auto* caption = dialog.findChild<QLabel*>();
    ASSERT_NE(caption, nullptr);
    // The first label is "&Name:". Its buddy is the field that Alt+N jumps to, here the edit in
    // the next row of the template.
    EXPECT_EQ(caption->buddy(), name);
    EXPECT_TRUE(Beside(caption, name));
    EXPECT_TRUE(Beside(dialog.GetDlgItem(1002), dialog.GetDlgItem(1003)));  // "Browse..." beside its edit
    auto* box = dialog.findChild<QDialogButtonBox*>();
    ASSERT_NE(box, nullptr);
    // The three are 1009, 1 and 2. "Browse..." is a button too, but other controls follow it, so
    // it stays in the form.
    EXPECT_EQ(box->buttons().size(), 3);  // the buttons that end the template
    EXPECT_EQ(box->buttonRole(static_cast<QPushButton*>(dialog.GetDlgItem(1))), QDialogButtonBox::AcceptRole);
    EXPECT_EQ(box->buttonRole(static_cast<QPushButton*>(dialog.GetDlgItem(2))), QDialogButtonBox::RejectRole);
    EXPECT_EQ(box->buttonRole(static_cast<QPushButton*>(dialog.GetDlgItem(1009))), QDialogButtonBox::ActionRole);
    EXPECT_FALSE(box->isAncestorOf(dialog.GetDlgItem(1003)));
    auto* group = dialog.findChild<QGroupBox*>();
    ASSERT_NE(group, nullptr);
    EXPECT_TRUE(group->isAncestorOf(dialog.GetDlgItem(1004)));
    EXPECT_TRUE(group->isAncestorOf(dialog.GetDlgItem(1006)));
    EXPECT_FALSE(group->isAncestorOf(dialog.GetDlgItem(1007)));
    EXPECT_EQ(static_cast<QLineEdit*>(name)->maxLength(), 8);
    EXPECT_EQ(static_cast<QComboBox*>(dialog.GetDlgItem(1007))->count(), 3);
    dialog.hide();
}

TEST_F(Templates, DataExchangeMovesEveryKindBothWays)
{
    CDemoDialog dialog;
    ASSERT_TRUE(dialog.OnInitDialog());
    EXPECT_EQ(dialog.Controls().Get<QLineEdit>(1001)->text(), "abc");
    EXPECT_EQ(dialog.Controls().Get<QLineEdit>(1002)->text(), "7");
    EXPECT_TRUE(dialog.Controls().Get<QCheckBox>(1004)->isChecked());
    EXPECT_FALSE(dialog.Controls().Get<QRadioButton>(1005)->isChecked());
    EXPECT_TRUE(dialog.Controls().Get<QRadioButton>(1006)->isChecked());
    EXPECT_EQ(dialog.Controls().Get<QComboBox>(1007)->currentText(), "Gamma");
    EXPECT_EQ(dialog.Controls().Get<QListWidget>(1008)->currentRow(), -1);

    // The text is 11 characters. The edit keeps 8 of them, "héllo wo", and the exchange takes 5,
    // which are 6 bytes in UTF-8.
    dialog.Controls().Get<QLineEdit>(1001)->setText(QString::fromUtf8("h\u00e9llo world"));
    // Blanks around a number are accepted.
    dialog.Controls().Get<QLineEdit>(1002)->setText(" 42 ");
    dialog.Controls().Get<QCheckBox>(1004)->setChecked(false);
    dialog.Controls().Get<QRadioButton>(1005)->setChecked(true);
    dialog.Controls().Get<QComboBox>(1007)->setCurrentIndex(0);
    dialog.Controls().Get<QListWidget>(1008)->setCurrentRow(1);
    ASSERT_TRUE(dialog.UpdateData(true));
    EXPECT_EQ(dialog.name, "h\u00e9llo");  // cut to five characters, not bytes
    EXPECT_EQ(dialog.count, 42);
    EXPECT_EQ(dialog.enabled, 0);
    EXPECT_EQ(dialog.choice, 0);
    EXPECT_EQ(dialog.kind, 0);
    EXPECT_EQ(dialog.row, 1);

    // Buttons and check boxes report their ids; OK and Cancel are the dialog's.
    dialog.clicks.clear();
    dialog.UpdateData(false);
    EXPECT_TRUE(dialog.clicks.empty()) << "loading the controls notifies nobody";
    dialog.Controls().Get<QPushButton>(1003)->click();
    dialog.Controls().Get<QCheckBox>(1004)->click();
    EXPECT_EQ(dialog.clicks, (std::vector<int>{1003, 1004}));
}

// A value whose control the window lacks, or has of another kind, is
// neither shown nor taken in silence: the pass fails and says which.
TEST_F(Templates, AnExchangeOfAControlTheWindowLacksFailsAndSaysSo)
{
    CDemoDialog dialog;
    ASSERT_TRUE(dialog.OnInitDialog());
    int number = 1;
    std::string text = "t";
    // 4242 is in no template here; 1003 and 1004 exist but are controls of the wrong kind for the
    // call.
    const struct {
        const char* what;
        int id;
        std::function<void(CDataExchange&)> exchange;
    } cases[] = {
        {"text", 4242, [&](CDataExchange& dx) { dx.Text(4242, text); }},
        {"check box", 4242, [&](CDataExchange& dx) { dx.Check(4242, number); }},
        {"radio group", 4242, [&](CDataExchange& dx) { dx.Radio(4242, number); }},
        {"list", 4242, [&](CDataExchange& dx) { dx.Index(4242, number); }},
        {"number", 4242, [&](CDataExchange& dx) { dx.Number(4242, number, 0, 9); }},
        {"a check box as a list", 1004, [&](CDataExchange& dx) { dx.Index(1004, number); }},
        {"a button as a text", 1003, [&](CDataExchange& dx) { dx.Text(1003, text); }},
    };
    for (const auto& c : cases)
        for (const bool save : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (save ? ", taken" : ", shown"));
            ui.Clear();
            // A fresh exchange for each pass, so that Failed() speaks for this one call alone.
            CDataExchange dx(dialog.Controls(), save);
            c.exchange(dx);
            EXPECT_TRUE(dx.Failed());
            // The whole list is compared, so a second message on top, such as the number check's
            // own, would fail the test as well.
            EXPECT_EQ(ui.Texts(), std::vector<std::string>{"This window has no control " + std::to_string(c.id) +
                                                           " for one of its values, so that value was " +
                                                           (save ? "not taken." : "not shown.")});
        }
    EXPECT_EQ(number, 1);
    EXPECT_EQ(text, "t");
}

// Two groups side by side in one parent, split by the new-group flag, and a
// third after a check box: each keeps one choice of its own.
const CtlTemplate kRadioControls[] = {
    C(radio, 1101, "A1", nullptr, 0, 0),
    C(radio, 1102, "A2", nullptr, 0, 0),
    C(radio, 1103, "A3", nullptr, 0, 0),
    C(radio, 1111, "B1", nullptr, 0, kCtlNewGroup),
    C(radio, 1112, "B2", nullptr, 0, 0),
    C(check, 1120, "Box", nullptr, 0, 0),
    C(radio, 1121, "C1", nullptr, 0, 0),
    C(radio, 1122, "C2", nullptr, 0, 0),
    C(button, 1, "OK", nullptr, 0, kCtlDefault),
};
const DlgTemplate kRadios{9003, "Radios", 0, kRadioControls};

class CRadioDialog : public CTemplateDialog {
public:
    CRadioDialog() : CTemplateDialog(kRadios) {}
    void DoDataExchange(CDataExchange& dx) override
    {
        // Each call names the first radio of its group; where a group ends comes from the
        // template, not from here.
        dx.Radio(1101, a);
        dx.Radio(1111, b);
        dx.Radio(1121, c);
    }
    int a = 0, b = 1, c = -1;
};

TEST_F(Templates, RadiosOfOneGroupExcludeEachOtherAndOnlyEachOther)
{
    CRadioDialog dialog;
    ASSERT_TRUE(dialog.OnInitDialog());
    dialog.show();
    auto radio = [&](int id) { return dialog.Controls().Get<QRadioButton>(id); };
    auto checked = [&] {
        std::vector<int> ids;
        for (int id : {1101, 1102, 1103, 1111, 1112, 1121, 1122})
            if (radio(id)->isChecked())
                ids.push_back(id);
        return ids;
    };
    EXPECT_EQ(checked(), (std::vector<int>{1101, 1112}));  // c = -1: none of its group

    radio(1103)->click();
    EXPECT_EQ(checked(), (std::vector<int>{1103, 1112}));
    radio(1111)->click();
    radio(1122)->click();
    EXPECT_EQ(checked(), (std::vector<int>{1103, 1111, 1122}));
    // The arrow keys move the choice within its group.
    QApplication::setActiveWindow(&dialog);
    // A widget gets the keyboard focus only in the active window, so the dialog is shown and made
    // active before this.
    radio(1103)->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), radio(1103));
    QTest::keyClick(radio(1103), Qt::Key_Up);
    EXPECT_EQ(checked(), (std::vector<int>{1102, 1111, 1122}));

    ASSERT_TRUE(dialog.UpdateData(true));
    EXPECT_EQ(std::vector<int>({dialog.a, dialog.b, dialog.c}), (std::vector<int>{1, 0, 1}));
    // Loading an index outside the group clears it, and it stays exclusive.
    dialog.a = -1;
    // The third group has two radios, so 5 points past its end. It is treated like -1, and -1 is
    // what comes back when the controls are read.
    dialog.c = 5;
    dialog.UpdateData(false);
    EXPECT_EQ(checked(), (std::vector<int>{1111}));
    ASSERT_TRUE(dialog.UpdateData(true));
    EXPECT_EQ(std::vector<int>({dialog.a, dialog.b, dialog.c}), (std::vector<int>{-1, 0, -1}));
    radio(1101)->click();
    // Qt keeps one radio of an exclusive group checked, so clearing a group has to lift that rule
    // for a moment. Two clicks that leave only 1102 checked in the first group show that the rule
    // is in force again.
    radio(1102)->click();
    EXPECT_EQ(checked(), (std::vector<int>{1102, 1111}));
    dialog.hide();
}

TEST_F(Templates, RangeChecksShowTheirMessagesAndKeepTheDialogOpen)
{
    struct Case {
        const char* text;
        const char* message;  // nullptr: accepted
        int value;
    };
    // Two messages for two failures: text that is no whole number, and a number out of range. "-5"
    // parses and so gets the range message, while "12abc" is refused outright rather than read as
    // 12. Both bounds, 1 and 100000, are accepted.
    const Case cases[] = {
        {"0", "Please enter an integer between 1 and 100000.", 0},
        {"100001", "Please enter an integer between 1 and 100000.", 0},
        {"-5", "Please enter an integer between 1 and 100000.", 0},
        {"", "Please enter an integer.", 0},
        {"12abc", "Please enter an integer.", 0},
        {"1", nullptr, 1},
        {"100000", nullptr, 100000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        CGoToDialog dialog;
        dialog.OnInitDialog();
        ui.Clear();
        auto* edit = dialog.Controls().Get<QLineEdit>(IDC_GOTO_NUMBER);
        edit->setText(QString::fromUtf8(c.text));
        dialog.OnOK();
        if (c.message) {
            EXPECT_EQ(ui.Texts(), std::vector<std::string>{c.message});
            EXPECT_EQ(ui.shown.at(0).icon, MsgIcon::exclamation);
            EXPECT_EQ(dialog.result(), 0) << "stays open";
            // The refused text is left selected, so the next typing replaces it.
            EXPECT_EQ(edit->selectedText(), edit->text());
        } else {
            EXPECT_TRUE(ui.shown.empty());
            EXPECT_EQ(dialog.result(), IDOK);
            EXPECT_EQ(dialog.number, c.value);
        }
    }
}

TEST_F(Templates, ModalRunRefusesThenAccepts)
{
    CGoToDialog dialog;
    int step = 0;
    // DoModal does not return until the dialog closes, so the steps are queued beforehand and run
    // inside its event loop. The lambda holds itself by reference, which works because drive
    // outlives the loop. The first step enters 0 and must be refused; the second clicks OK on 17.
    // If 17 were refused too, DoModal would not return.
    std::function<void()> drive = [&] {
        auto* edit = dialog.Controls().Get<QLineEdit>(IDC_GOTO_NUMBER);
        auto* ok = dialog.Controls().Get<QPushButton>(IDOK);
        if (step == 0) {
            EXPECT_TRUE(dialog.isVisible());
            edit->setText("0");
            ok->click();
            EXPECT_TRUE(dialog.isVisible());
            edit->setText("17");
            ++step;
            QTimer::singleShot(0, drive);
        } else {
            ok->click();
        }
    };
    QTimer::singleShot(0, drive);
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(dialog.number, 17);
    EXPECT_TRUE(ui.Saw("Please enter an integer between 1 and 100000."));
}

TEST_F(Templates, HelpKeyAsksForTheDialogsContext)
{
    CGoToDialog dialog;
    ui.Clear();
    QKeyEvent f1(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
    // Sent straight to the dialog, so it needs neither focus nor a visible window.
    QCoreApplication::sendEvent(&dialog, &f1);
    EXPECT_TRUE(ui.Saw("Help for this topic is not installed."));
}

TEST_F(Templates, FormPaneBuildsFromTheSameTemplates)
{
    QMdiArea area;
    area.resize(600, 400);
    // Declared before the frame, so its destructor would run after the frame's; the test therefore
    // calls Restore itself at the end.
    CServiceGuard areaGuard(SetMDIClient, &area);
    CBaseChildFrame frame;
    // The pane becomes a child of the frame's client area, so it is declared after the frame and
    // destroyed first.
    CFormPane pane;
    EXPECT_TRUE(pane.CreateById(IDD_GOTO_DEFECT, &frame));
    EXPECT_EQ(pane.TemplateId(), IDD_GOTO_DEFECT);
    EXPECT_NE(pane.GetDlgItem(IDC_GOTO_NUMBER), nullptr);
    EXPECT_NE(pane.GetDlgItem(IDOK), nullptr) << "a pane keeps its buttons in the form";
    EXPECT_EQ(pane.parentWidget(), frame.ClientArea());
    EXPECT_TRUE(pane.TemplateSize().isValid());

    // A failed creation leaves the pane empty: template id 0 and no controls to find.
    CFormPane missing;
    EXPECT_FALSE(missing.CreateById(4242, &frame));
    EXPECT_EQ(missing.TemplateId(), 0);
    EXPECT_EQ(missing.GetDlgItem(IDC_GOTO_NUMBER), nullptr);
    areaGuard.Restore();  // before the frame goes
}
