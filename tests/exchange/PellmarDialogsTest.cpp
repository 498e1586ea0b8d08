/*
 * Drives the Pellmar customizing dialog and the file import command without a person at the
 * screen. Controls are reached by number and clicks are passed straight to OnControl, while the
 * answers to file choosers and message boxes are queued beforehand in recording doubles. The
 * customizing tests open a small executable made by Tool(). One of them takes its item names from
 * a script; the other lets the real modal name dialog open and works it from a timer.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTimer>

#include "exchange/PellmarImport.h"
#include "tests/support/RecordingFileDialogs.h"
#include "model/DefectTable.h"
#include "platform/FileDialogs.h"
#include "resources/DialogIds.h"
#include "tests/exchange/PellmarBuilder.h"
#include "tests/mail/MailTestSupport.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/exchange/PellmarDialogs.h"
#include "tests/support/ServiceGuard.h"

namespace {

// Stands in for the name question: each call records the caption with the name it was offered,
// then hands out the next scripted name. An empty script acts as Cancel, so an unplanned question
// ends instead of waiting for input.
class CScriptedPellmarDlg : public CCustomizePellmarDlg {
public:
    using CCustomizePellmarDlg::CCustomizePellmarDlg;
    using CCustomizePellmarDlg::OnControl;
    bool AskName(const std::string& caption, std::string& name) override
    {
        captions.push_back(caption + ": " + name);
        if (names.empty())
            return false;
        name = names.front();
        names.erase(names.begin());
        return true;
    }
    std::vector<std::string> names, captions;
};

// The dialog as it runs, its own questions included.
class COpenPellmarDlg : public CCustomizePellmarDlg {
public:
    using CCustomizePellmarDlg::OnControl;
};

class PellmarDialogsTest : public MailDocTest {
protected:
    void SetUp() override
    {
        // Qt needs its application object before the first widget is made.
        EnsureApplication();
        MailDocTest::SetUp();
        guards.Install(SetFileDialogs, &files);
    }
    void TearDown() override
    {
        MailDocTest::TearDown();
    }
    // A tool with a version-3 block holding one Type name.
    std::string Tool()
    {
        // Six lists follow the header, each as two words and then its names. The first has 0, 1
        // and the name Bug; the other five have 0, 0 and no names. Three texts close the block, of
        // which "Tool" shows up in edit field 1395.
        CPlm block("P*L*", 3);
        block.U16(0).U16(1).P("Bug");
        for (int i = 1; i < 6; ++i)
            block.U16(0).U16(0);
        block.P("Tool").P("").P("");
        // The block lies inside other bytes, so it has to be searched for. It starts at offset
        // 200, its 41 bytes are padded with zeros to 4092, and the end mark therefore begins at
        // 4292. One more byte follows, so the mark is not the end of the file.
        std::vector<uint8_t> bytes(200, 0x90);
        bytes.insert(bytes.end(), block.Bytes().begin(), block.Bytes().end());
        bytes.resize(200 + 4092, 0);
        bytes.insert(bytes.end(), {'E', '*', 'L', '*', 0x90});
        const std::string path = dir.File("pellmar.exe");
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before its path is handed out.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return path;
    }
    static bool Enabled(CCustomizePellmarDlg& d, int id) { return d.GetDlgItem(id)->isEnabled(); }

    CRecordingFileDialogs files;
    CServiceGuards guards;  // last: ends before the doubles
};

TEST_F(PellmarDialogsTest, CustomizingTheTool)
{
    CScriptedPellmarDlg dialog;
    ASSERT_TRUE(dialog.IsBuilt());
    dialog.SetDocument(doc.get());
    dialog.OnInitDialog();
    // With no tool opened there is nothing to edit, so opening one is enabled and the other
    // controls, OK (1) among them, are not.
    EXPECT_TRUE(Enabled(dialog, 1252));
    for (int id : {1254, 1255, 1256, 1257, 1258, 1259, 1260, 1395, 1396, 1398, 1})
        EXPECT_FALSE(Enabled(dialog, id)) << id;

    // The answer has to be queued before the click, because the click itself asks for the file.
    files.Answer(Tool());
    dialog.OnControl(1252, kNotifyClicked);
    ASSERT_EQ(files.asked.size(), 1u);
    EXPECT_EQ(files.asked[0].request.title, "Open Pellmar Application");
    for (int id : {1254, 1255, 1256, 1259, 1260, 1395, 1396, 1398, 1})
        EXPECT_TRUE(Enabled(dialog, id)) << id;
    EXPECT_FALSE(Enabled(dialog, 1257)) << "Edit follows the selection";
    EXPECT_FALSE(Enabled(dialog, 1258));
    auto* list = dialog.Controls().Get<QListWidget>(1255);
    ASSERT_EQ(list->count(), 1);
    list->setCurrentRow(0);
    EXPECT_TRUE(Enabled(dialog, 1257));
    EXPECT_TRUE(Enabled(dialog, 1258));
    EXPECT_EQ(dialog.Controls().Get<QLineEdit>(1395)->text(), "Tool");

    // Add refuses a name that differs only in case.
    dialog.names = {"bug", "Wish"};
    // The first click gets "bug" and is refused because of "Bug"; the second gets "Wish" and is
    // taken, which makes two items. Two captions for two clicks show that a refusal does not ask
    // again by itself.
    dialog.OnControl(1256, kNotifyClicked);
    dialog.OnControl(1256, kNotifyClicked);
    EXPECT_EQ(ui.Texts(), std::vector<std::string>{"An item with that name already exists, please enter a unique name."});
    EXPECT_EQ(dialog.captions, (std::vector<std::string>{"Add Type: ", "Add Type: "}));
    EXPECT_EQ(list->count(), 2);

    // Another list: the check box goes with the list it was shown for.
    auto* custom = dialog.Controls().Get<QCheckBox>(1260);
    // No OnControl call is made for the check box. Its state is looked for in custom[0] after the
    // chooser has moved to index 3, so a switch that lost it or stored it under the new list would
    // fail.
    custom->setChecked(true);
    auto* chooser = dialog.Controls().Get<QComboBox>(1254);
    chooser->setCurrentIndex(3);
    dialog.OnControl(1254, kNotifySelChange);
    EXPECT_EQ(custom->text(), "User can enter custom versions");
    EXPECT_EQ(dialog.Customizer().Settings().custom[0], 1u);

    // The project's names; Version has none.
    dialog.OnControl(1259, kNotifyClicked);
    // The list on view is Version, hence empty. Names(0) shows that the Type list was replaced as
    // well, although it is not displayed: "Bug" is no longer its first name.
    EXPECT_EQ(list->count(), 0);
    EXPECT_EQ(dialog.Customizer().Names(0).front(), "Crash - Data Loss");

    QImage shot = dialog.grab().toImage();
    shot.save(QString::fromStdString(dir.File("customize.png")));
    if (const char* keep = std::getenv("ORV_KEEP_SCREENSHOT"))
        shot.save(QString::fromUtf8(keep));

    // OK asks, then writes.
    ui.Clear();
    // Queued before OnOK, which asks within the call. The Clear above limits the count below to
    // that one question.
    ui.Answer(IDOK);
    dialog.OnOK();
    EXPECT_EQ(ui.Texts().size(), 1u);
    // A fresh customizer reads the tool from disk, so the comparison covers what was written and
    // not what the dialog still holds.
    CPellmarCustomizer back;
    ASSERT_TRUE(back.Load(dir.File("pellmar.exe")));
    EXPECT_EQ(back.Names(0), dialog.Customizer().Names(0));
    EXPECT_EQ(back.Settings().custom[0], 1u);
}

// Add and Edit ask for the name in the list set-up's Add/Edit List Item
// dialog, which holds a whole Pellmar name.
TEST_F(PellmarDialogsTest, NamesAreAskedInTheListItemDialog)
{
    COpenPellmarDlg dialog;
    dialog.OnInitDialog();
    files.Answer(Tool());
    dialog.OnControl(1252, kNotifyClicked);
    auto* list = dialog.Controls().Get<QListWidget>(1255);
    ASSERT_EQ(list->count(), 1);

    // The initial values differ from what the tests expect, so a dialog that did not open shows up
    // as an empty class name and a length of 0.
    struct Seen {
        std::string className, title, prompt, name;
        int maxLength = 0;
    };
    // Looks at the dialog the next Add or Edit opens, types into it and
    // takes it (or cancels).
    auto answer = [](Seen& seen, const QString& typed, bool take) {
        // A zero timer fires once an event loop runs, here the modal loop started inside
        // OnControl. It must therefore be set before the click. The typed text is copied, but seen
        // is held by reference and has to outlive the timer.
        QTimer::singleShot(0, [&seen, typed, take] {
            auto* box = qobject_cast<CTemplateDialog*>(QApplication::activeModalWidget());
            if (!box)
                return;
            seen.className = box->metaObject()->className();
            seen.title = box->windowTitle().toStdString();
            if (auto* prompt = qobject_cast<QLabel*>(box->GetDlgItem(IDC_LIST_ITEM_PROMPT)))
                seen.prompt = prompt->text().toStdString();
            if (auto* edit = qobject_cast<QLineEdit*>(box->GetDlgItem(IDC_LIST_ITEM_NAME))) {
                seen.name = edit->text().toStdString();
                seen.maxLength = edit->maxLength();
                edit->setText(typed);
            }
            // Ending the dialog here is what lets the blocked OnControl call return.
            if (take)
                box->OnOK();
            else
                box->OnCancel();
        });
    };
    Seen added;
    answer(added, QStringLiteral("Wish"), true);
    dialog.OnControl(1256, kNotifyClicked);
    EXPECT_EQ(added.className, "CListItemDlg");
    EXPECT_EQ(added.title, "Add Type");
    EXPECT_EQ(added.prompt, "Enter a unique name for this item.");
    EXPECT_EQ(added.name, "");
    // QLineEdit cuts text set beyond its maximum length, so the 63-character name used below is
    // the longest that can arrive whole.
    EXPECT_EQ(added.maxLength, 63);
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(dialog.Customizer().Names(0)[1], "Wish");

    // Edit works on the selected row; row 1 is the "Wish" just added.
    list->setCurrentRow(1);
    Seen edited;
    const std::string longName(63, 'n');
    answer(edited, QString::fromStdString(longName), true);
    dialog.OnControl(1257, kNotifyClicked);
    EXPECT_EQ(edited.title, "Edit Type");
    EXPECT_EQ(edited.name, "Wish");
    EXPECT_EQ(dialog.Customizer().Names(0)[1], longName);

    // Cancel changes nothing.
    list->setCurrentRow(0);
    Seen cancelled;
    answer(cancelled, QStringLiteral("Other"), false);
    dialog.OnControl(1257, kNotifyClicked);
    // Seeing the old name proves that the dialog did open, so the unchanged list is the result of
    // Cancel and not of a click that did nothing.
    EXPECT_EQ(cancelled.name, "Bug");
    EXPECT_EQ(dialog.Customizer().Names(0)[0], "Bug");
}

TEST_F(PellmarDialogsTest, LoadPellmarFilesImportsTheChosenFile)
{
    FullReport("Ann", "Lee", "ann@example.org").Write(dir.File("r.plm"));
    files.Answer(dir.File("r.plm"));
    EXPECT_EQ(RunLoadPellmarFiles(*doc), 1u);
    EXPECT_EQ(doc->GetDefectTable()->GetCount(), 1u);
    EXPECT_EQ(files.asked[0].request.filters[0].pattern, "*.plm");
    // The one queued answer has been used up, so the chooser now acts as if it was cancelled.
    EXPECT_EQ(RunLoadPellmarFiles(*doc), 0u) << "cancelled";
}

}  // namespace
