/*
 * Drives the field list widget and the export and import dialogs with simulated mouse, keyboard
 * and direct calls, then checks list rows, written files, stored defects and message box texts.
 * The widget tests let the list edit a vector in place and read the outcome from that vector. The
 * dialog tests mostly write a file into the temporary folder, queue the answer the file chooser
 * will give, pass the path to SetFile, read the preview and then accept. RunImportMapping() holds
 * rows and options that outlive a dialog, so it is reset before each test and again inside several
 * loops. Tests that open another CDBDoc close it and make the fixture's document current again
 * before going on.
 */
#include "exchange/DelimitedImport.h"
#include "model/UserTable.h"
#include "model/User.h"
#include "model/UserGroup.h"
#include "app/DocCommands.h"
#include "tests/exchange/ExchangeTestSupport.h"
#include "tests/exchange/SharedMember.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/exchange/ExportDialog.h"
#include "ui/exchange/FieldListTable.h"
#include "ui/exchange/ImportDialog.h"
#include "ui/framework/SmallControls.h"
#include "ui/framework/HelpService.h"
#include "platform/FileSystem.h"
#include "tests/support/ServiceGuard.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QGuiApplication>
#include <QScrollBar>
#include <QTest>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace {

// Fields are numbered from 1 while the flags alternate from 0, so entry 0 is field 1 unticked and
// entry 1 is field 2 ticked. Neighbours with different flags let a test see whether a flag travels
// with its entry.
std::vector<FieldListEntry> Entries(int n)
{
    std::vector<FieldListEntry> out;
    for (int i = 0; i < n; ++i)
        out.push_back(MakeFieldListEntry(kKindDefect, i + 1, uint8_t(i % 2), "Field " + std::to_string(i + 1)));
    return out;
}

// A comma-delimited file's first field.
std::string FirstField(const std::string& file)
{
    // With neither a comma nor a CR in the text, find_first_of gives npos and the whole text comes
    // back. A one-column file such as "Summary\r\n..." ends at the CR and gives "Summary". Quotes
    // are not looked at, so a quoted first cell holding a comma would be cut short.
    return file.substr(0, file.find_first_of(",\r"));
}

// Reduces the rows to their field numbers, in row order, so that a whole arrangement compares in
// one line. A column that maps to no field shows up as -1.
std::vector<int32_t> Ids(const std::vector<FieldListEntry>& entries)
{
    std::vector<int32_t> ids;
    for (const auto& e : entries)
        ids.push_back(e.field);
    return ids;
}

// The list works on the address of the fixture's own vector. Each list is a local of a test body
// and is therefore gone before the vector it points to.
class FieldListTableTest : public ::testing::Test {
protected:
    void SetUp() override { EnsureApplication(); }
    // Sizes the list so that exactly the given number of rows fits: the row height times the rows,
    // plus the frame above and below. The events are processed before returning because RowRect
    // and the scroll bar are read straight afterwards and need the final layout.
    void Show(CFieldListTable& list, int rows)
    {
        list.SetEntries(&entries);
        list.resize(list.sizeHint().width(), list.RowHeight() * rows + 2 * list.frameWidth());
        list.show();
        QCoreApplication::processEvents();
    }
    // A point inside the name column at the row's mid-height. It lies outside the check column, so
    // a press here starts a drag and toggles nothing.
    QPoint NameOf(CFieldListTable& list, int row) { return QPoint(list.NameLeft() + 10, list.RowRect(row).center().y()); }
    // Eight entries fill the view in most tests, and leave four out of sight where only four rows
    // are shown.
    std::vector<FieldListEntry> entries = Entries(8);
};

// Of the 120 pixels the kept text may use 112, which leaves 8 for the dots. The narrow cases fit
// that: at 9 pixels the dots stand alone, and at 4 not even they are shown. Text that fits comes
// back unchanged.
TEST_F(FieldListTableTest, NamesCutToTheColumnWithDots)
{
    const QFontMetrics fm(QApplication::font());
    const QString fitted = CFieldListTable::FitText(QString(60, QLatin1Char('W')), 120, fm);
    EXPECT_TRUE(fitted.endsWith(QStringLiteral("...")));
    EXPECT_LE(fm.horizontalAdvance(fitted.chopped(3)), 112);
    EXPECT_EQ(CFieldListTable::FitText(QStringLiteral("Summary"), 500, fm), QStringLiteral("Summary"));
    EXPECT_EQ(CFieldListTable::FitText(QStringLiteral("Summary"), 9, fm), QStringLiteral("..."));
    EXPECT_EQ(CFieldListTable::FitText(QStringLiteral("Summary"), 4, fm), QString());
}

// Entry 0 starts unticked and entry 1 ticked, so the first two clicks check both directions of the
// toggle.
TEST_F(FieldListTableTest, ClicksToggleOnlyInTheCheckColumn)
{
    CFieldListTable exportList(CFieldListTable::Layout::exportList);
    Show(exportList, 8);
    QTest::mouseClick(exportList.viewport(), Qt::LeftButton, {}, QPoint(5, exportList.RowRect(0).center().y()));
    EXPECT_EQ(entries[0].flag, 1);
    QTest::mouseClick(exportList.viewport(), Qt::LeftButton, {}, QPoint(5, exportList.RowRect(1).center().y()));
    EXPECT_EQ(entries[1].flag, 0);

    // This second list edits the same vector. Row 2 is used because the clicks above left its flag
    // at 0.
    CFieldListTable importList(CFieldListTable::Layout::importList);
    Show(importList, 8);
    const int y = importList.RowRect(2).center().y();
    QTest::mouseClick(importList.viewport(), Qt::LeftButton, {}, QPoint(importList.CheckLeft() - 5, y));  // file text
    QTest::mouseClick(importList.viewport(), Qt::LeftButton, {}, QPoint(importList.CheckLeft(), y));      // the edge
    EXPECT_EQ(entries[2].flag, 0);
    // Ten pixels past CheckLeft() is well inside the column. The two clicks before it, left of the
    // edge and on it, must leave the flag alone, so the column begins after CheckLeft().
    QTest::mouseClick(importList.viewport(), Qt::LeftButton, {}, QPoint(importList.CheckLeft() + 10, y));
    EXPECT_EQ(entries[2].flag, 1);
    EXPECT_EQ(Ids(entries), (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7, 8}));  // no click moved a row
}

// The three drags build on each other, and each starts from the order the one before it left.
TEST_F(FieldListTableTest, DraggingExchangesEntriesWithTheirFlags)
{
    CFieldListTable list(CFieldListTable::Layout::importList);
    Show(list, 8);
    QWidget* vp = list.viewport();
    // Over itself: nothing changes.
    QTest::mousePress(vp, Qt::LeftButton, {}, NameOf(list, 1));
    // The pointer moves 30 pixels sideways but only 2 down, enough to count as movement while
    // staying over row 1.
    QTest::mouseMove(vp, NameOf(list, 1) + QPoint(30, 2));
    QTest::mouseRelease(vp, Qt::LeftButton, {}, NameOf(list, 1));
    EXPECT_EQ(Ids(entries), (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    // Onto the row below: the two exchange, flags and all.
    QTest::mousePress(vp, Qt::LeftButton, {}, NameOf(list, 0));
    QTest::mouseMove(vp, NameOf(list, 1));
    QTest::mouseRelease(vp, Qt::LeftButton, {}, NameOf(list, 1));
    EXPECT_EQ(Ids(entries), (std::vector<int32_t>{2, 1, 3, 4, 5, 6, 7, 8}));
    // Field 2 was created ticked and field 1 unticked, so these two flags show that whole entries
    // changed places and not just their names.
    EXPECT_EQ(entries[0].flag, 1);
    EXPECT_EQ(entries[1].flag, 0);
    // A slow drag moves one entry along and keeps the others in order.
    QTest::mousePress(vp, Qt::LeftButton, {}, NameOf(list, 0));
    // The moves go through every row in between, and each exchanges the dragged entry with its
    // neighbour. Field 2 starts at row 0 of 2,1,3,4; the order becomes 1,2,3,4, then 1,3,2,4, then
    // 1,3,4,2. Fields 1, 3 and 4 keep their order among themselves.
    for (int row = 1; row <= 3; ++row)
        QTest::mouseMove(vp, NameOf(list, row));
    QTest::mouseRelease(vp, Qt::LeftButton, {}, NameOf(list, 3));
    EXPECT_EQ(Ids(entries), (std::vector<int32_t>{1, 3, 4, 2, 5, 6, 7, 8}));
}

// Four of the eight rows are in view, so there is something to scroll to. AutoScrollStep is called
// by hand, which ties each expected value to one step and not to how much time has passed.
TEST_F(FieldListTableTest, DragPastTheBottomScrollsOneRowPerTick)
{
    CFieldListTable list(CFieldListTable::Layout::exportList);
    Show(list, 4);
    QWidget* vp = list.viewport();
    QTest::mousePress(vp, Qt::LeftButton, {}, NameOf(list, 0));
    // Two pixels above the lower edge, so the pointer is still within the viewport and over the
    // last visible row.
    const QPoint bottom(list.NameLeft() + 10, vp->height() - 2);
    QTest::mouseMove(vp, bottom);
    EXPECT_EQ(list.verticalScrollBar()->value(), 0);  // moving alone does not scroll
    list.AutoScrollStep();
    EXPECT_EQ(list.verticalScrollBar()->value(), 1);
    list.AutoScrollStep();
    EXPECT_EQ(list.verticalScrollBar()->value(), 2);
    QTest::mouseRelease(vp, Qt::LeftButton, {}, bottom);
    // The release has to end the drag, or the step below would go on scrolling and moving the
    // entry.
    EXPECT_FALSE(list.IsDragging());
    // The dragged entry travelled with the pointer to the last visible row.
    EXPECT_EQ(entries[5].field, 1);
    // Rows 6 and 7 are still below the view here, so a bar that stays at 2 shows that the step did
    // nothing, and not that the end was reached.
    list.AutoScrollStep();
    EXPECT_EQ(list.verticalScrollBar()->value(), 2);  // no drag, no scroll
}

// No row is chosen first: the list must begin with row 0 as its current row for Space to reach
// entry 0. After Alt+Down the current row follows the moved entry to row 1, so a second press
// would carry the same entry further.
TEST_F(FieldListTableTest, KeyboardTogglesAndMovesRows)
{
    CFieldListTable list(CFieldListTable::Layout::exportList);
    Show(list, 8);
    QTest::keyClick(&list, Qt::Key_Space);
    EXPECT_EQ(entries[0].flag, 1);
    QTest::keyClick(&list, Qt::Key_Down, Qt::AltModifier);
    EXPECT_EQ(Ids(entries), (std::vector<int32_t>{2, 1, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(list.CurrentRow(), 1);
}

class ExchangeDialogsTest : public ExchangeTest {
protected:
    // The application object has to exist before any widget is made, so it comes first.
    void SetUp() override
    {
        EnsureApplication();
        ExchangeTest::SetUp();
        // The run's mapping outlives the dialogs. Without this reset a delimiter, a tick or an
        // arrangement of rows left by one test would decide how the next one reads its file.
        RunImportMapping() = ImportMapping{DefaultImportRows(), ImportOptions{}};
    }
    // Binary mode keeps each CR LF as written on every platform. The stream is a temporary that is
    // destroyed at the end of its statement, so the file is flushed and closed before the path is
    // handed to a dialog.
    std::string WriteFile(const std::string& name, const std::string& bytes)
    {
        const std::string path = dir.File(name);
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    static std::string Text(QLabel* label) { return label->text().toStdString(); }
};

TEST_F(ExchangeDialogsTest, ExportDialogSelectedOnlyFollowsTheKindAndExports)
{
    CDefect* a = AddDefect("alpha", "", 1);
    AddDefect("beta", "", 2);
    // Only alpha is passed as the selection. Beta exists so that an export which ignored the
    // selection would show an extra line.
    std::vector<CDBRecord*> given{a};
    CExportDialog dialog(*doc, &given, kKindDefect);
    EXPECT_TRUE(dialog.SelectedOnly()->isChecked());
    EXPECT_TRUE(dialog.SelectedOnly()->isEnabled());
    EXPECT_TRUE(dialog.Headings()->isChecked());
    EXPECT_TRUE(dialog.TabButton()->isChecked());
    // Index 1 is users. The records given are defects, so the choice makes no sense for that kind
    // and is cleared and disabled; going back to index 0 has to restore the tick as well as the
    // enabled state.
    dialog.OnKindChange(1);
    EXPECT_FALSE(dialog.SelectedOnly()->isChecked());
    EXPECT_FALSE(dialog.SelectedOnly()->isEnabled());
    dialog.OnKindChange(0);
    EXPECT_TRUE(dialog.SelectedOnly()->isChecked());
    EXPECT_TRUE(dialog.SelectedOnly()->isEnabled());

    // Only Summary, then Number, comma separated, selected only.
    dialog.OnCheckAll(false);
    // A reference into the session's settings: assigning to it below changes what the dialog will
    // export, without going through its list widget.
    auto& entries = dialog.Session().Settings().entries;
    std::vector<FieldListEntry> two;
    for (const auto& e : entries)
        if (e.field == kDefectSummary || e.field == kDefectNumber)
            two.push_back(e);
    // The loop collected the two in the list's own order. Reversing them means the output can only
    // match if the export follows the order of the entries.
    std::swap(two[0], two[1]);
    // OnCheckAll(false) cleared every flag, and the copies were taken after it, so both need their
    // tick back to be exported.
    for (auto& e : two)
        e.flag = 1;
    entries = two;
    dialog.CommaButton()->setChecked(true);
    const std::string out = dir.File("sel.txt");
    // The answer must be queued before accept(), which asks for the file name and then writes the
    // file in the same call.
    files.Answer(out);
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    ASSERT_EQ(files.asked.size(), 1u);
    EXPECT_EQ(files.asked[0].request.title, "Export File");
    // The heading names are taken from the entries themselves, and the data line is chosen by
    // which field ended up first, so the check holds for either starting order of the two fields.
    EXPECT_EQ(Read(out), std::string(two[0].name) + "," + two[1].name + "\r\n" +
                             (two[0].field == kDefectSummary ? "alpha,1" : "1,alpha") + "\r\n");
}

// Every option in the template differs from how the dialog opens: users in place of defects, no
// headings, and a comma in place of the tab. A control that was not refreshed after the load would
// therefore show.
TEST_F(ExchangeDialogsTest, ExportTemplateLoadShowsItsOptions)
{
    CExportDialog dialog(*doc, nullptr, kKindDefect);
    ExportSettings s;
    s.headings = 0;
    s.convertLineEnds = 1;
    // 44 is the character code of the comma; the tab is 9.
    s.delimiter = 44;
    s.kind = kKindUser;
    // The template carries the field's name along with its number, and the name kept in the file
    // is the one that must appear after loading.
    s.entries = {MakeFieldListEntry(kKindUser, 1, 1, "Name as stored")};
    const std::vector<uint8_t> image = ExportTemplateImage(s);
    const std::string path = WriteFile("t.etm", std::string(image.begin(), image.end()));
    files.Answer(path);
    dialog.LoadTemplate();
    EXPECT_EQ(dialog.KindBox()->currentIndex(), 1);
    EXPECT_FALSE(dialog.Headings()->isChecked());
    EXPECT_TRUE(dialog.ConvertLineEnds()->isChecked());
    EXPECT_TRUE(dialog.CommaButton()->isChecked());
    ASSERT_EQ(dialog.Session().Settings().entries.size(), 1u);
    EXPECT_STREQ(dialog.Session().Settings().entries[0].name, "Name as stored");
    EXPECT_FALSE(dialog.SelectedOnly()->isEnabled());
}

TEST_F(ExchangeDialogsTest, ImportPreviewOfOneRecordAndOfShortAndLongFields)
{
    CImportDialog dialog(*doc);
    EXPECT_FALSE(dialog.ImportButton()->isEnabled());
    // Two columns, the second 300 characters long. The preview keeps 255 of them, and the rows
    // beyond the record's last column get no text at all.
    dialog.SetFile(WriteFile("one.txt", "a\t" + std::string(300, 'z') + "\r\n"));
    EXPECT_EQ(Text(dialog.PreviewLabel()), "Previewing record 1 of 1");
    EXPECT_FALSE(dialog.PreviousButton()->isEnabled());
    EXPECT_FALSE(dialog.NextButton()->isEnabled());
    EXPECT_TRUE(dialog.ImportButton()->isEnabled());
    const auto& texts = dialog.MappingList()->RowTexts();
    ASSERT_EQ(texts.size(), 2u);  // the other rows show nothing
    EXPECT_EQ(texts[0], "a");
    EXPECT_EQ(texts[1].size(), 255u);

    std::string many;
    for (int i = 0; i < 60; ++i)
        many += "f" + std::to_string(i) + "\t";
    // Sixty filled cells and the empty one after the last tab are more columns than the list has
    // rows, so the texts stop at kImportRowCount.
    dialog.SetFile(WriteFile("many.txt", many + "\r\n"));
    EXPECT_EQ(dialog.MappingList()->RowTexts().size(), size_t(kImportRowCount));

    // A path that cannot be opened puts the dialog back as it was before any file: the prompt
    // returns and Import is disabled. No message box is shown for it.
    dialog.SetFile(dir.File("missing.txt"));
    EXPECT_EQ(Text(dialog.FileLabel()), "Click Set File to select a file to import...");
    EXPECT_FALSE(dialog.ImportButton()->isEnabled());
    EXPECT_TRUE(ui.shown.empty());
}

// A long path is cut in its middle with an ellipsis, the file's name kept,
// and the dialog does not grow for it; the whole path is the tip.
TEST_F(ExchangeDialogsTest, ImportShowsALongPathCutWithAnEllipsis)
{
    CImportDialog dialog(*doc);
    dialog.show();
    // The label gets its real width only once the dialog is laid out. The dialog's width is read
    // after that, so the comparison below is between two settled layouts.
    QApplication::processEvents();
    const int width = dialog.width();
    std::string folder = dir.Path();
    // Length is built from many folders of 32 characters and not from one long name, since file
    // systems commonly limit a single name to about 255 bytes.
    while (folder.size() < 400)
        folder += "/a folder with a rather long name";
    std::filesystem::create_directories(folder);
    const std::string path = folder + "/defects.txt";
    std::ofstream(path, std::ios::binary) << "a,b\r\n";
    dialog.SetFile(path);
    QApplication::processEvents();
    CElidedLabel* label = dialog.FileLabel();
    EXPECT_EQ(label->FullText().toStdString(), path);
    // FullText() is the path as given, while text() is the cut form on screen. The checks below
    // need both: start and end kept, ellipsis between them.
    const QString shown = label->text();
    EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith("defects.txt")) << shown.toStdString();
    EXPECT_TRUE(shown.startsWith(QString::fromStdString(path.substr(0, 4)))) << shown.toStdString();
    // Measured with the label's own font against its own inner width, so the check does not depend
    // on the fonts of the machine.
    EXPECT_LE(label->fontMetrics().horizontalAdvance(shown), label->contentsRect().width());
    EXPECT_EQ(label->toolTip().toStdString(), path);
    EXPECT_EQ(dialog.width(), width);
    // Losing the file must also clear the tip, or the prompt would carry the path of a file that
    // is no longer chosen.
    dialog.SetFile(dir.File("missing.txt"));
    QApplication::processEvents();
    EXPECT_EQ(Text(label), "Click Set File to select a file to import...");
    EXPECT_TRUE(label->toolTip().isEmpty());
}

TEST_F(ExchangeDialogsTest, DelimiterChangeOnTheLastRecordShowsTheFirst)
{
    CImportDialog dialog(*doc);
    dialog.SetFile(WriteFile("three.txt", "a,b\tc\r\nd\r\ne,f\r\n"));
    // Two steps lead to the third and last record, where Next has to be disabled.
    dialog.OnNextRecord();
    dialog.OnNextRecord();
    EXPECT_EQ(Text(dialog.PreviewLabel()), "Previewing record 3 of 3");
    EXPECT_FALSE(dialog.NextButton()->isEnabled());
    dialog.CommaButton()->click();
    EXPECT_EQ(Text(dialog.PreviewLabel()), "Previewing record 1 of 3");
    // The same first record split anew: by tab it was "a,b" and "c", by comma it is "a" and
    // "b\tc". The position goes back to 1 and Next becomes usable again.
    EXPECT_EQ(dialog.MappingList()->RowTexts(), (std::vector<std::string>{"a", "b\tc"}));
    EXPECT_TRUE(dialog.NextButton()->isEnabled());
    // The click itself writes the delimiter to the run's mapping, as accept() has not been called
    // here.
    EXPECT_EQ(RunImportMapping().options.delimiter, 44);  // kept after Cancel too
}

TEST_F(ExchangeDialogsTest, CancelKeepsTheMappingAndTemplateLoadSplitsAgain)
{
    {
        CImportDialog dialog(*doc);
        // Rows() gives the dialog's working copy. Rejecting drops the exchange, and the next
        // dialog starts again with Summary in row 1.
        std::swap(dialog.Rows()[1], dialog.Rows()[2]);
        dialog.reject();
    }
    EXPECT_EQ(RunImportMapping().rows[1].field, kDefectSummary);

    CImportDialog dialog(*doc);
    EXPECT_EQ(dialog.Rows()[1].field, kDefectSummary);
    dialog.SetFile(WriteFile("q.txt", "\"x\ty\"\tz\r\n2\r\n"));
    // With quotes handled, the tab inside the quotes is data and the quotes are removed, which
    // leaves two cells.
    EXPECT_EQ(dialog.MappingList()->RowTexts(), (std::vector<std::string>{"x\ty", "z"}));
    // A copy, so turning quoting off here changes only what goes into the template file and not
    // the run's mapping.
    ImportMapping unquoted = RunImportMapping();
    unquoted.options.quoted = 0;
    const auto image = ImportTemplateImage(unquoted);
    files.Answer(WriteFile("u.itm", std::string(image.begin(), image.end())));
    dialog.LoadTemplate();
    EXPECT_FALSE(dialog.Quoted()->isChecked());
    // The same bytes without quote handling split at each tab into three cells. The first loses
    // its leading quote, while the second has none in front and keeps the one at its end. The file
    // stays loaded and is split again, without another SetFile.
    EXPECT_EQ(dialog.MappingList()->RowTexts(), (std::vector<std::string>{"x", "y\"", "z"}));
    EXPECT_EQ(dialog.RecordCount(), 2);

    files.Answer(WriteFile("bad.itm", "nope"));
    dialog.LoadTemplate();
    EXPECT_EQ(ui.Texts().back(), "The file you selected does not contain in import template.");
}

TEST_F(ExchangeDialogsTest, ImportThroughTheDialog)
{
    // Counted beforehand so that the check is on how many were added.
    const uint32_t before = DefectCount();
    CImportDialog dialog(*doc);
    dialog.IgnoreFirst()->setChecked(true);
    const std::string path = WriteFile("d.txt", "Number\tSummary\r\n\tfirst\r\n\tsecond\r\n");
    dialog.SetFile(path);
    EXPECT_EQ(dialog.RecordCount(), 3);
    // "Number" names no field: the rows stay; the preview starts after it.
    EXPECT_EQ(dialog.Rows()[1].field, kDefectSummary);
    // The file holds three records and the first is ignored, so the preview counts two and its
    // record 1 is the file's second line.
    EXPECT_EQ(Text(dialog.PreviewLabel()), "Previewing record 1 of 2");
    EXPECT_EQ(dialog.MappingList()->RowTexts(), (std::vector<std::string>{"", "first"}));
    dialog.accept();
    EXPECT_EQ(DefectCount(), before + 2);
    EXPECT_EQ(ui.Texts().back(),
              "2 defects were imported from " + path + ".\n\nRecord 1 was left out as the file's headings.");
    EXPECT_EQ(RunImportMapping().options.ignoreFirst, 1);
}

// The file chosen and previewed, then made unreadable before Import: the
// import says what it stored and where it stopped, and the dialog closes.
TEST_F(ExchangeDialogsTest, AFileThatFailsToReadAfterThePreviewIsToldWithWhatWasImported)
{
    // Reads of the import file at or past an offset fail as a network
    // share's would.
    class CFailingReads : public IFileSystem {
    public:
        // Every path but the chosen one goes to the ordinary file system, so the project's own
        // files keep working while the import file fails.
        std::unique_ptr<CDiskFile> Open(const std::string& path, CDiskFile::OpenMode mode) override
        {
            if (path != failing)
                return IFileSystem::Open(path, mode);
            return std::make_unique<CFailingFile>(path, mode, from);
        }
        // Empty while the dialog makes its preview, so that SetFile reads normally. The path is
        // filled in just before Import.
        std::string failing;
        uint64_t from = 0;

    private:
        class CFailingFile : public CDiskFile {
        public:
            // The limit is copied when the file is opened, so a later change of the outer value
            // reaches only files opened after it.
            CFailingFile(const std::string& path, OpenMode mode, uint64_t from) : CDiskFile(path, mode), m_from(from) {}
            uint64_t ReadAt(uint64_t offset, void* buffer, uint64_t n) override
            {
                // The end of the read is compared, not its start. With a limit of 65536, a read of
                // 65536 bytes at offset 0 passes and the next one fails; with a limit of 0 the
                // first read of even one byte fails.
                if (offset + n > m_from)
                    CFileException::ThrowErrno(EIO, GetPath());
                return CDiskFile::ReadAt(offset, buffer, n);
            }

        private:
            uint64_t m_from;
        };
    };
    std::string bytes;
    // The leading tab leaves the first column empty and puts the text in the second, which is
    // Summary in the default rows. The 2000 lines come to 74893 bytes, more than one block of
    // 65536, so the import needs a second read.
    for (int i = 1; i <= 2000; ++i)
        bytes += "\tDefect number " + std::to_string(i) + " of the long file\r\n";
    // Every record whose line end lies inside the first read block.
    const size_t block = 1 << 16;
    uint32_t inFirstBlock = 0;
    for (size_t at = bytes.find("\r\n"); at != std::string::npos && at + 2 <= block; at = bytes.find("\r\n", at + 2))
        ++inFirstBlock;
    const struct {
        const char* what;
        bool folder;        // the file replaced by a folder of its name
        uint64_t failFrom;  // else reads past this offset fail
        uint32_t imported;
        int error;  // the system's words for it, in the user's language
    } cases[] = {
        {"replaced by a folder", true, 0, 0, EISDIR},
        {"the first read fails", false, 0, 0, EIO},
        {"a read in mid-file fails", false, block, inFirstBlock, EIO},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const uint32_t before = DefectCount();
        CFailingReads failing;
        // The guard is declared after the object it installs and is therefore destroyed before it,
        // so the replaced service does not outlive its object at the end of a turn.
        CServiceGuard fsGuard(SetFileSystem, &failing);
        // Two cases import nothing and would otherwise share the name "long-0.txt". The "d" keeps
        // them apart, which matters because the first case leaves a folder under its name.
        const std::string path = WriteFile(std::string("long-") + std::to_string(c.imported) + (c.folder ? "d" : "") + ".txt", bytes);
        CImportDialog dialog(*doc);
        dialog.IgnoreFirst()->setChecked(false);
        dialog.SetFile(path);
        ASSERT_EQ(dialog.RecordCount(), 2000);
        EXPECT_EQ(dialog.MappingList()->RowTexts()[1], "Defect number 1 of the long file");
        // Both kinds of failure are set up only after the preview has counted all 2000 records, so
        // the dialog goes into the import with Import enabled.
        if (c.folder) {
            std::filesystem::remove(path);
            std::filesystem::create_directory(path);
        } else {
            failing.failing = path;
            failing.from = c.failFrom;
        }
        dialog.show();
        // Boxes from earlier are dropped so that the import can be held to showing exactly one.
        ui.shown.clear();
        QTest::mouseClick(dialog.ImportButton(), Qt::LeftButton);
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_FALSE(dialog.isVisible());
        // What was stored before the failure stays: nothing is rolled back, and the count in the
        // box has to agree with the table.
        EXPECT_EQ(DefectCount(), before + c.imported);
        ASSERT_EQ(ui.shown.size(), 1u);
        EXPECT_EQ(ui.shown[0].icon, MsgIcon::exclamation);
        EXPECT_EQ(ui.shown[0].text, std::to_string(c.imported) + " defects were imported from " + path +
                                        ".\n\nThe import stopped at a file error: " + std::strerror(c.error));
        // Positions start at 1, so the count is also the position of the last defect. In the
        // mid-file case that is number 1753, which shows that the line split by the block's end
        // was not stored. With nothing imported there is no such defect to look at.
        if (c.imported)
            EXPECT_EQ(DefectAt(DefectCount())->GetSummary(),
                      "Defect number " + std::to_string(c.imported) + " of the long file");
    }
}

TEST_F(ExchangeDialogsTest, HeadingsThatNameEveryColumnMapThem)
{
    // The export's headings and the import's own names, in any order and
    // case; a heading of a field never imported gets an empty row.
    CImportDialog dialog(*doc);
    dialog.SetFile(WriteFile("h.txt", "Description\tsummary\tLast Modified\tAffects Docs?\r\nd1\ts1\tx\tYes\r\n"));
    EXPECT_TRUE(dialog.IgnoreFirst()->isChecked());
    ASSERT_GE(dialog.Rows().size(), size_t(kImportRowCount));
    // The rows take the order of the file's columns: "summary" matches despite its case, "Affects
    // Docs?" finds the documentation field, and "Last Modified" is known but never imported, so it
    // becomes -1.
    EXPECT_EQ(Ids(std::vector<FieldListEntry>(dialog.Rows().begin(), dialog.Rows().begin() + 4)),
              (std::vector<int32_t>{kDefectDescription, kDefectSummary, -1, kDefectDocumentation}));
    // The flags are 0 or 1, so a sum of 2 means that the two mapped rows are ticked and the row
    // without a field is not.
    EXPECT_EQ(dialog.Rows()[0].flag + dialog.Rows()[1].flag + dialog.Rows()[2].flag, 2);
    EXPECT_EQ(Text(dialog.PreviewLabel()), "Previewing record 1 of 1");
    EXPECT_FALSE(dialog.NextButton()->isEnabled());
    // The column that is not imported still shows its value, "x", so the user can see what is
    // being passed over.
    EXPECT_EQ(dialog.MappingList()->RowTexts(), (std::vector<std::string>{"d1", "s1", "x", "Yes"}));
    const uint32_t before = DefectCount();
    dialog.accept();
    ASSERT_EQ(DefectCount(), before + 1);
    CDefect* d = DefectBySummary("s1");
    ASSERT_TRUE(d);
    // A defect has no description of its own: the Description column lands in the comments of its
    // first report.
    EXPECT_EQ(d->GetReportedBy(1)->GetComments().GetString(), "d1");
    EXPECT_TRUE(d->GetAffectsDocumentation());
}

// The program's own export with one column added in a spreadsheet, in
// front or at the end, or with a heading renamed: the columns still map by
// their headings, the unknown one shown as not imported, and each defect
// comes back whole.
TEST_F(ExchangeDialogsTest, AnExportWithAnUnknownColumnMapsByItsHeadings)
{
    AddDefect("Crash on save", "The program stops\rwhen a file is saved", 7);
    // The literal is split because a hexadecimal escape takes in every hex digit after it, and the
    // "d" of "dukt" is one.
    AddDefect("Pr\xC3\xB6" "dukt list empty", "Nothing to pick", 8);
    const std::string exported = dir.File("all.txt");
    {
        CExportDialog dialog(*doc, nullptr, kKindDefect);
        files.Answer(exported);
        dialog.accept();
    }
    std::vector<std::string> lines;
    {
        const std::string bytes = Read(exported);
        // Cuts the export at CR LF only. One heading line and two defects must give three lines,
        // so the line break inside the first description cannot have been written as CR LF.
        for (size_t at = 0, end; (end = bytes.find("\r\n", at)) != std::string::npos; at = end + 2)
            lines.push_back(bytes.substr(at, end - at));
    }
    ASSERT_EQ(lines.size(), 3u);
    // "No.", a tab, "Summary" and a tab are 12 characters. The renamed case depends on this: its
    // substr(11) starts at the tab behind "Summary" and keeps all the later columns.
    ASSERT_EQ(lines[0].compare(0, 12, "No.\tSummary\t"), 0);
    std::vector<int32_t> exportedFields;  // what each column of the export maps to
    {
        // The untouched export is loaded first, and what its columns map to serves as the
        // yardstick for the changed files. This dialog is not accepted, so it imports nothing.
        CImportDialog dialog(*doc);
        dialog.SetFile(exported);
        for (int i = 0; i < kDefectFieldCount; ++i)
            exportedFields.push_back(dialog.Rows()[size_t(i)].field);
    }

    struct Case {
        const char* what;
        std::vector<std::string> lines;
        size_t unknown;  // its column
        bool added;      // else renamed
        std::string shown;
        // In the renamed case no column supplies a Summary, so it comes from the first line of the
        // description: "The program stops" out of "The program stops\rwhen a file is saved".
        std::string summary;  // of the first defect imported
        std::string skipped;  // the columns the box names as not imported
    };
    // The export's columns of fields the import never fills.
    const std::string exportOnly = "\"Test Config\", \"How Many\", \"Work Around?\", \"Last Modified\", \"Company\", "
                                   "\"Found By Group\", \"Attachments?\", \"Last Comments\"";
    // The last member lists the skipped columns in file order, so an added column is named before
    // the others when in front and after them when at the end.
    const std::vector<Case> cases = {
        {"in front",
         {"My notes\t" + lines[0], "first note\t" + lines[1], "second note\t" + lines[2]},
         0, true, "My notes (not imported)", "Crash on save", "\"My notes\", " + exportOnly},
        {"at the end",
         {lines[0] + "\tExtra", lines[1] + "\tx1", lines[2] + "\tx2"},
         size_t(kDefectFieldCount), true, "Extra (not imported)", "Crash on save", exportOnly + ", \"Extra\""},
        {"renamed",
         {"No.\tSummary (edited)" + lines[0].substr(11), lines[1], lines[2]},
         1, false, "Summary (edited) (not imported)", "The program stops", "\"Summary (edited)\", " + exportOnly},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string file;
        for (const std::string& line : c.lines)
            file += line + "\r\n";
        // Each case imports into a new project, so the count and the position of the first defect
        // do not depend on the cases before it.
        CDBDoc target;
        ASSERT_TRUE(target.NewProject(dir.File(std::string(c.what) + ".ovr"), 0));
        CImportDialog dialog(target);
        dialog.SetFile(WriteFile(std::string(c.what) + ".txt", file));
        EXPECT_TRUE(dialog.IgnoreFirst()->isChecked());
        EXPECT_EQ(Text(dialog.PreviewLabel()), "Previewing record 1 of 2");
        const std::vector<FieldListEntry>& rows = dialog.Rows();
        // In the "at the end" case the unknown column's index equals kDefectFieldCount, so there
        // has to be at least one row more than that before it is read.
        ASSERT_GT(rows.size(), size_t(kDefectFieldCount));
        EXPECT_EQ(rows[c.unknown].field, -1);
        EXPECT_EQ(rows[c.unknown].flag, 0);
        EXPECT_EQ(EntryName(rows[c.unknown]), c.shown);
        // Every other column as in the export itself.
        std::vector<int32_t> expected = exportedFields;
        // An added column pushes the later ones along, while a renamed one takes an existing
        // place. With fields f0, f1, f2 a column in front gives -1, f0, f1, f2, and renaming the
        // second gives f0, -1, f2.
        if (c.added)
            expected.insert(expected.begin() + long(c.unknown), -1);
        else
            expected[c.unknown] = -1;
        EXPECT_EQ(Ids(std::vector<FieldListEntry>(rows.begin(), rows.begin() + long(expected.size()))), expected);
        // Nothing was cut: the row shows its whole name in the room it has.
        dialog.show();
        QCoreApplication::processEvents();
        EXPECT_EQ(CFieldListTable::FitText(QString::fromStdString(c.shown),
                                           dialog.MappingList()->viewport()->width() - dialog.MappingList()->NameLeft(),
                                           dialog.MappingList()->fontMetrics()),
                  QString::fromStdString(c.shown));
        // Ticking it does nothing: the column has no field.
        dialog.MappingList()->SetCurrentRow(int(c.unknown));
        QTest::keyClick(dialog.MappingList(), Qt::Key_Space);
        EXPECT_EQ(rows[c.unknown].flag, 0);
        dialog.accept();
        EXPECT_EQ(ui.Texts().back(), "2 defects were imported from " + dir.File(std::string(c.what) + ".txt") +
                                         ".\n\nRecord 1 was left out as the file's headings.\n\nThe columns " +
                                         c.skipped + " were not imported.");
        ASSERT_EQ(target.GetDefectTable()->GetCount(), 2u);
        const auto* first = static_cast<CDefect*>(target.GetDefectTable()->RecordAt(1));
        EXPECT_EQ(first->GetSummary(), c.summary);
        EXPECT_EQ(first->GetReportedBy(1)->GetComments().GetString(), "The program stops\rwhen a file is saved");
        ASSERT_TRUE(target.CloseProject());
        // The target was the document in use. The fixture's own has to be current again before the
        // next turn and the fixture's cleanup.
        CDBDocBase::SetCurrent(doc.get());
    }
}

// With the Summary heading renamed, the defects whose only text was their
// Summary carry no data: the box says which records were left out.
TEST_F(ExchangeDialogsTest, TheBoxNamesTheRecordsThatCarriedNoData)
{
    AddDefect("Crash on save", "The program stops", 7);
    AddDefect("Hang on exit", "", 8);
    AddDefect("Wrong colour", "", 9);
    const std::string exported = dir.File("all.txt");
    {
        CExportDialog dialog(*doc, nullptr, kKindDefect);
        files.Answer(exported);
        dialog.accept();
    }
    std::string bytes = Read(exported);
    ASSERT_EQ(bytes.compare(0, 12, "No.\tSummary\t"), 0);
    // Position 11 is right behind "Summary", so the heading becomes "Summary (edited)" and every
    // data line stays as exported.
    bytes.insert(11, " (edited)");
    // Runs one import into a project of its own and returns how many defects it holds. The count
    // is taken before the project is closed, and the box text stays in ui for the caller to check.
    const auto import = [&](const std::string& name, const std::string& file) {
        CDBDoc target;
        EXPECT_TRUE(target.NewProject(dir.File(name + ".ovr"), 0));
        CImportDialog dialog(target);
        dialog.SetFile(WriteFile(name + ".txt", file));
        EXPECT_TRUE(dialog.IgnoreFirst()->isChecked());
        dialog.accept();
        const uint32_t count = target.GetDefectTable()->GetCount();
        EXPECT_TRUE(target.CloseProject());
        CDBDocBase::SetCurrent(doc.get());
        return count;
    };
    // Only the first defect had a description. The other two lose their one text with the Summary
    // column, and the "No." column, still mapped, does not count as data. They are records 3 and 4
    // because the heading line is record 1.
    EXPECT_EQ(import("renamed", bytes), 1u);
    EXPECT_EQ(ui.Texts().back(), "1 defects were imported from " + dir.File("renamed.txt") +
                                     ".\n\nRecord 1 was left out as the file's headings.\n\nThe columns \"Summary "
                                     "(edited)\", \"Test Config\", \"How Many\", \"Work Around?\", \"Last Modified\", "
                                     "\"Company\", \"Found By Group\", \"Attachments?\", \"Last Comments\" were not imported."
                                     "\n\n2 records carried no data and were left out: 3, 4.");

    // Twenty numbers at most.
    std::string file = "Summary\tDescription\tOwner\r\nCrash\t\t\r\n";
    // These lines fill only the Owner column, which maps to nothing, so records 3 to 24 count as
    // carrying no data.
    for (int i = 0; i < 22; ++i)
        file += "\t\tMary\r\n";
    EXPECT_EQ(import("many", file), 1u);
    std::string numbers;
    // Records 3 to 22 are the twenty numbers that are written out; 23 and 24 are covered by the
    // dots. The total in the sentence is still the full 22.
    for (int record = 3; record <= 22; ++record)
        numbers += std::to_string(record) + ", ";
    EXPECT_EQ(ui.Texts().back(), "1 defects were imported from " + dir.File("many.txt") +
                                     ".\n\nRecord 1 was left out as the file's headings."
                                     "\n\nThe column \"Owner\" was not imported."
                                     "\n\n22 records carried no data and were left out: " + numbers + "...");
}

TEST_F(ExchangeDialogsTest, HeadingsFollowTheFileAndLeaveATemplatesRows)
{
    {
        // Two of three name a field: the rows follow the headings. Ticking
        // "Ignore first record" again maps them the same way.
        CImportDialog dialog(*doc);
        dialog.SetFile(WriteFile("u.txt", "Summary\tDescription\tTitle\r\ns\td\tt\r\n"));
        EXPECT_TRUE(dialog.IgnoreFirst()->isChecked());
        EXPECT_EQ(dialog.Rows()[0].field, kDefectSummary);
        EXPECT_EQ(EntryName(dialog.Rows()[2]), "Title (not imported)");
        EXPECT_EQ(Text(dialog.PreviewLabel()), "Previewing record 1 of 1");
        const std::vector<int32_t> mapped = Ids(dialog.Rows());
        // The first click takes the tick away and the heading line becomes a record of the
        // preview; the second sets it again and must give the very same rows.
        dialog.IgnoreFirst()->click();
        EXPECT_EQ(Text(dialog.PreviewLabel()), "Previewing record 1 of 2");
        dialog.IgnoreFirst()->click();
        EXPECT_EQ(Ids(dialog.Rows()), mapped);
        EXPECT_EQ(dialog.MappingList()->RowTexts(), (std::vector<std::string>{"s", "d", "t"}));

        // A file without headings, even where a value reads as one, gets
        // the rows and the choice of before back.
        dialog.SetFile(WriteFile("p.txt", "12\tCrash\tDocumentation\tBug\tHigh\r\n"));
        // "Documentation" is a field's name, but one such value among five does not make the line
        // headings. The rows taken from the file before must be given up too, or these columns
        // would go to the wrong fields.
        EXPECT_FALSE(dialog.IgnoreFirst()->isChecked());
        EXPECT_EQ(Ids(dialog.Rows()), Ids(DefaultImportRows()));
        EXPECT_EQ(Text(dialog.PreviewLabel()), "Previewing record 1 of 1");
    }
    CImportDialog dialog(*doc);
    ImportMapping swapped = RunImportMapping();
    // Summary and the row after it change places. The default order and the order of the headings
    // would both differ from this, so the check below can tell whose rows were kept.
    std::swap(swapped.rows[1], swapped.rows[2]);
    swapped.options.ignoreFirst = 1;
    const auto image = ImportTemplateImage(swapped);
    files.Answer(WriteFile("s.itm", std::string(image.begin(), image.end())));
    dialog.LoadTemplate();
    dialog.SetFile(WriteFile("h.txt", "Summary\tDescription\r\nx\ty\r\n"));
    EXPECT_EQ(Ids(dialog.Rows()), Ids(swapped.rows));
    // The template's tick leaves the heading line out even though the headings do not rearrange
    // its rows.
    EXPECT_EQ(Text(dialog.PreviewLabel()), "Previewing record 1 of 1");

    // Only the heading line, ignored: nothing to preview.
    dialog.SetFile(WriteFile("only.txt", "Summary\tDescription\r\n"));
    EXPECT_EQ(Text(dialog.PreviewLabel()), "Previewing record 0 of 0");
    EXPECT_FALSE(dialog.NextButton()->isEnabled());
}

// "Ignore first record" is decided from each new file: the tick the last
// import left leaves no record of a file without headings out.
TEST_F(ExchangeDialogsTest, ANewFileWithoutHeadingsLosesNoRecordToTheLastTick)
{
    {
        CImportDialog dialog(*doc);
        dialog.SetFile(WriteFile("headed.txt", "Summary\tDescription\r\ns\td\r\n"));
        ASSERT_TRUE(dialog.IgnoreFirst()->isChecked());
        dialog.accept();
    }
    // Makes sure the tick was really left behind by the accepted import; without it the rest of
    // the test would show nothing.
    ASSERT_EQ(RunImportMapping().options.ignoreFirst, 1);
    CImportDialog dialog(*doc);
    const std::string path = WriteFile("plain.txt", "Crash on save\tIt stops\r\nHang on exit\tIt waits\r\n");
    dialog.SetFile(path);
    EXPECT_FALSE(dialog.IgnoreFirst()->isChecked());
    EXPECT_EQ(Text(dialog.PreviewLabel()), "Previewing record 1 of 2");
    dialog.accept();
    // The text ends after the path, so no record was left out as headings.
    EXPECT_EQ(ui.Texts().back(), "2 defects were imported from " + path + ".");
}

// The first record is read against the one after it: data that names a
// field or two is imported with the rest, headings with names the import
// does not know map by those it does, a title row above the headings is
// left out with them, and headings the import does not know at all are
// seen over a number column. Unticked, every heading file maps by position.
TEST_F(ExchangeDialogsTest, AFirstRecordIsHeadingsOnlyWhenItReadsAsHeadings)
{
    struct Case {
        const char* what;
        std::string file;
        bool headings;                   // as the dialog shows it
        std::vector<std::string> rows;   // the first rows' names
        uint32_t imported;               // as many as the preview offers
        std::string summary;             // of the first defect
        // Empty by default, so cases where every record is imported can leave it off. It is
        // appended directly to the box's first sentence.
        std::string leftOut = "";        // what the box says of the records left out
    };
    const std::string one = "\n\nRecord 1 was left out as the file's headings.";
    // Where the first record counts as data, the rows keep the default order and the expected
    // summary is simply the second cell of the first line: "17,Comments" gives "Comments". Where
    // it counts as headings, the summary comes from the first record below them, and title rows
    // are not part of the imported count.
    const std::vector<Case> cases = {
        {"data naming one field", "17,Comments\r\n18,Crash on save\r\n19,Hang on exit\r\n", false,
         {"Defect Number", "Summary", "Description"}, 3, "Comments"},
        // Without a number column the name count alone decides.
        {"data naming one of two", "Comments,Mary Major\r\nCrash on save,John Doe\r\n", false,
         {"Defect Number", "Summary"}, 2, "Mary Major"},
        {"data naming two of three", "Priority,Status,Mary Major\r\nType,Severity,John Doe\r\n", false,
         {"Defect Number", "Summary", "Description"}, 2, "Status"},
        {"data naming one field twice", "31,Duplicate,Duplicate\r\n32,Crash on save,It stops\r\n", false,
         {"Defect Number", "Summary", "Description"}, 2, "Duplicate"},
        {"data naming two fields", "21,Priority,Status\r\n22,Crash on save,It stops\r\n", false,
         {"Defect Number", "Summary", "Description"}, 2, "Priority"},
        {"data naming two of eight",
         ",Description,The description box is empty,Cosmetic,Immediate,Always,Widget,Documentation,,Mary Major\r\n"
         ",Crash on save,It stops,Cosmetic,Immediate,Always,Widget,Core,,John Doe\r\n"
         ",Hang on exit,It waits,Cosmetic,Immediate,Always,Widget,Core,,John Doe\r\n",
         false, {"Defect Number", "Summary", "Description", "Type"}, 3, "Description"},
        {"data with an empty cell over a number", ",Crash on save,It stops\r\n7,Hang on exit,It waits\r\n", false,
         {"Defect Number", "Summary", "Description"}, 2, "Crash on save"},
        {"headings with unknown names",
         "No.,Summary,Description,Owner,Notes,Sprint,Team\r\n1,Crash on save,It stops,Mary,n1,5,Core\r\n", true,
         {"Defect Number", "Summary", "Description", "Owner (not imported)", "Notes (not imported)",
          "Sprint (not imported)", "Team (not imported)"},
         1, "Crash on save",
         one + "\n\nThe columns \"Owner\", \"Notes\", \"Sprint\", \"Team\" were not imported."},
        {"headings in another language without a number column",
         "Resumen,Descripci\xC3\xB3n,Tipo,Prioridad\r\nCrash on save,It stops,Cosmetic,Immediate\r\n"
         "Hang on exit,It waits,Cosmetic,Immediate\r\n",
         true, {"Summary", "Description", "Type", "Priority"}, 2, "Crash on save", one},
        {"German headings without a number column",
         "Zusammenfassung,Beschreibung,Typ,Priorit\xC3\xA4t\r\nAbsturz,Es h\xC3\xA4ngt,Cosmetic,Immediate\r\n", true,
         {"Summary", "Description", "Type", "Priority"}, 1, "Absturz", one},
        {"a title row of two cells",
         "Defects,as of 19 Dec 2026,,\r\nNo.,Summary,Type,Priority\r\n1,Crash on save,Cosmetic,Immediate\r\n"
         "2,Hang on exit,Cosmetic,Immediate\r\n",
         true, {"Defect Number", "Summary", "Type", "Priority"}, 2, "Crash on save",
         "\n\nRecords 1 and 2 were left out as the file's title and headings."},
        {"headings with units",
         "Summary,Priority (1-3),Date Found (MM/DD/YY),Owner\r\nCrash on save,Immediate,,Mary\r\n", true,
         {"Summary", "Priority", "Date Found", "Owner (not imported)"}, 1, "Crash on save",
         one + "\n\nThe column \"Owner\" was not imported."},
        {"one column of headings", "Summary\r\nCrash on save\r\nHang on exit\r\n", true, {"Summary"}, 2,
         "Crash on save", one},
        // The cells under no heading are told as not imported.
        {"headings with empty cells", "Summary,Type,,\r\nCrash on save,,x,y\r\n", true, {"Summary", "Type", "", ""},
         1, "Crash on save",
         one + "\n\n1 record had cells past the last heading, which were not imported: 2."},
        {"a title row above the headings",
         "Defects for release 2.1,,,\r\nNo.,Summary,Type,Priority\r\n1,Crash on save,Cosmetic,Immediate\r\n"
         "2,Hang on exit,Cosmetic,Immediate\r\n",
         true, {"Defect Number", "Summary", "Type", "Priority"}, 2, "Crash on save",
         "\n\nRecords 1 and 2 were left out as the file's title and headings."},
        {"unknown headings over a number column", "ID,Title\r\n7,Crash on save\r\n8,Hang on exit\r\n", true,
         {"Defect Number", "Summary"}, 2, "Crash on save", one},
        {"a title row with a bare date cell",
         "Defect list,12/19/2026,,\r\nSummary,Description,Type,Priority\r\nCrash on save,It stops,Cosmetic,Immediate\r\n"
         "Hang on exit,It waits,Cosmetic,Immediate\r\n",
         true, {"Summary", "Description", "Type", "Priority"}, 2, "Crash on save",
         "\n\nRecords 1 and 2 were left out as the file's title and headings."},
        {"a title row of a date alone",
         "12/19/2026,,,\r\nSummary,Description,Type,Priority\r\nCrash on save,It stops,Cosmetic,Immediate\r\n", true,
         {"Summary", "Description", "Type", "Priority"}, 1, "Crash on save",
         "\n\nRecords 1 and 2 were left out as the file's title and headings."},
        {"a title row of three cells",
         "Defect list,Release 2.1,19 Dec 2026,,\r\nNo.,Summary,Description,Type,Priority\r\n"
         "1,Crash on save,It stops,Cosmetic,Immediate\r\n",
         true, {"Defect Number", "Summary", "Description", "Type", "Priority"}, 1, "Crash on save",
         "\n\nRecords 1 and 2 were left out as the file's title and headings."},
        {"French headings without their accents",
         "Resume,Description,Priorite,Gravite\r\nPlantage,Il s'arrete,Immediate,Cosmetic\r\n", true,
         {"Summary", "Description", "Priority", "Severity"}, 1, "Plantage", one},
        {"Spanish headings in capitals",
         "RESUMEN,DESCRIPCI\xC3\x93N,TIPO,PRIORIDAD\r\nCrash on save,It stops,Cosmetic,Immediate\r\n", true,
         {"Summary", "Description", "Type", "Priority"}, 1, "Crash on save", one},
        {"translated headings",
         "Nr.,Titel,Beschreibung,Typ,Priorit\xC3\xA4t\r\n1,Absturz,Es h\xC3\xA4ngt,Cosmetic,Immediate\r\n", true, {"Defect Number", "Summary", "Description", "Type", "Priority"}, 1, "Absturz", one},
    };
    // The default rows' names, which every heading case must show once its tick is taken away.
    std::vector<std::string> positional;
    for (const FieldListEntry& e : DefaultImportRows())
        positional.push_back(EntryName(e));
    RunImportMapping().options.delimiter = ',';
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each file as the first of the run: the rows and the tick the last
        // one left stay for the next.
        RunImportMapping().rows = DefaultImportRows();
        RunImportMapping().options.ignoreFirst = 0;
        CDBDoc target;
        ASSERT_TRUE(target.NewProject(dir.File(std::string(c.what) + ".ovr"), 0));
        // Both counts are taken before the import. Headings read as data would bring words such as
        // "Type" in as new list values, and the comparison at the end of the turn would fail.
        const uint32_t types = target.GetTable(kKindType)->GetCount();
        const uint32_t priorities = target.GetTable(kKindPriority)->GetCount();
        const std::string path = WriteFile(std::string(c.what) + ".txt", c.file);
        CImportDialog dialog(target);
        dialog.SetFile(path);
        // Reads the rows again at each call, because the clicks below change them. Only as many as
        // the case lists are looked at, so the rows behind them are not checked.
        const auto names = [&] {
            std::vector<std::string> shown;
            for (size_t i = 0; i < c.rows.size(); ++i)
                shown.push_back(EntryName(dialog.Rows()[i]));
            return shown;
        };
        EXPECT_EQ(dialog.IgnoreFirst()->isChecked(), c.headings);
        EXPECT_EQ(names(), c.rows);
        EXPECT_EQ(Text(dialog.PreviewLabel()), "Previewing record 1 of " + std::to_string(c.imported));
        if (c.headings) {
            // Both ways: unticked, the first record is data in the rows of before.
            dialog.IgnoreFirst()->click();
            EXPECT_EQ(names(), std::vector<std::string>(positional.begin(), positional.begin() + c.rows.size()));
            // RecordCount() includes the title and heading lines. For the file with a one-cell
            // title row it is 4, against the 2 the preview offered while ticked.
            EXPECT_EQ(Text(dialog.PreviewLabel()), "Previewing record 1 of " +
                                                       std::to_string(dialog.RecordCount()));
            // Unticked, the preview begins at the very first line of the file, which in the title
            // cases is the title and not the headings.
            EXPECT_EQ(dialog.MappingList()->RowTexts().at(0), FirstField(c.file));
            dialog.IgnoreFirst()->click();
            EXPECT_EQ(names(), c.rows);
        }
        dialog.accept();
        EXPECT_EQ(ui.Texts().back(),
                  std::to_string(c.imported) + " defects were imported from " + path + "." + c.leftOut);
        ASSERT_EQ(target.GetDefectTable()->GetCount(), c.imported);
        EXPECT_EQ(static_cast<CDefect*>(target.GetDefectTable()->RecordAt(1))->GetSummary(), c.summary);
        // No column's heading became a list value.
        EXPECT_EQ(target.GetTable(kKindType)->GetCount(), types);
        EXPECT_EQ(target.GetTable(kKindPriority)->GetCount(), priorities);
        ASSERT_TRUE(target.CloseProject());
        CDBDocBase::SetCurrent(doc.get());
    }
}

// Excel's "Unicode Text": UTF-16 with its byte-order mark, tab between
// the cells, read as any other file.
TEST_F(ExchangeDialogsTest, AUtf16FileIsReadAsText)
{
    // The emoji lies outside the 16-bit range and takes two units here, a surrogate pair, which
    // the reader has to join into one character.
    const std::u16string text = u"\uFEFFSummary\tDescription\tType\r\nCaf\u00E9 crash\tIt stops \U0001F600\tCosmetic\r\n"
                                u"Hang on exit\tIt waits\tCosmetic\r\n";
    for (const bool big : {false, true}) {
        SCOPED_TRACE(big ? "big-endian" : "little-endian");
        std::string bytes;
        for (const char16_t c : text) {
            const char low = char(c & 0xFF), high = char(c >> 8);
            // "S" is 0x0053, so it is written as 53 00 in little-endian and 00 53 in big-endian
            // order; the mark at the front is turned the same way and tells the reader which it
            // is. The braces make a string of two characters, where parentheses would mean a count
            // and a character.
            bytes += big ? std::string{high, low} : std::string{low, high};
        }
        RunImportMapping().rows = DefaultImportRows();
        RunImportMapping().options.delimiter = 9;
        CDBDoc target;
        ASSERT_TRUE(target.NewProject(dir.File(big ? "be.ovr" : "le.ovr"), 0));
        const std::string path = WriteFile(big ? "be.txt" : "le.txt", bytes);
        CImportDialog dialog(target);
        dialog.SetFile(path);
        EXPECT_TRUE(dialog.IgnoreFirst()->isChecked());
        EXPECT_EQ(Text(dialog.PreviewLabel()), "Previewing record 1 of 2");
        EXPECT_EQ(dialog.MappingList()->RowTexts().at(0), "Caf\xC3\xA9 crash");
        dialog.accept();
        EXPECT_EQ(ui.Texts().back(),
                  "2 defects were imported from " + path + ".\n\nRecord 1 was left out as the file's headings.");
        ASSERT_EQ(target.GetDefectTable()->GetCount(), 2u);
        auto* first = static_cast<CDefect*>(target.GetDefectTable()->RecordAt(1));
        EXPECT_EQ(first->GetSummary(), "Caf\xC3\xA9 crash");
        const CLongText& description = first->GetReportedBy(1)->GetComments();
        // Compared by length as well as content: the pair must have become the four UTF-8 bytes of
        // one character.
        EXPECT_EQ(std::string(description.GetText(), description.GetLength()), "It stops \xF0\x9F\x98\x80");
        EXPECT_EQ(static_cast<CDefect*>(target.GetDefectTable()->RecordAt(2))->GetSummary(), "Hang on exit");
        ASSERT_TRUE(target.CloseProject());
        CDBDocBase::SetCurrent(doc.get());
    }
}

// The file is cut between its preview and Import, in the middle of a
// line: the box says it changed, and the half line is no defect.
TEST_F(ExchangeDialogsTest, AFileCutAfterItsPreviewIsToldAndItsHalfLineLeftOut)
{
    RunImportMapping().rows = DefaultImportRows();
    RunImportMapping().options.delimiter = 9;
    RunImportMapping().options.ignoreFirst = 0;
    std::string file;
    std::vector<size_t> ends;
    for (int i = 1; i <= 40; ++i) {
        file += "\tdefect " + std::to_string(i) + "\tdescription of defect " + std::to_string(i) + "\r\n";
        ends.push_back(file.size());
    }
    struct Case {
        const char* what;
        size_t cutAt;
        uint32_t imported;
        std::string told;
    };
    const std::vector<Case> cases = {
        {"mid-line", ends[19] + 20, 20,
         "\n\nThe file changed after its preview: the preview counted 40 records, the import read 20. Its last line "
         "was cut short and was not imported."},
        {"at a line end", ends[24], 25,
         "\n\nThe file changed after its preview: the preview counted 40 records, the import read 25."},
        {"not cut", file.size(), 40, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CDBDoc target;
        ASSERT_TRUE(target.NewProject(dir.File(std::string(c.what) + ".ovr"), 0));
        const std::string path = WriteFile(std::string(c.what) + ".txt", file);
        CImportDialog dialog(target);
        dialog.SetFile(path);
        ASSERT_EQ(Text(dialog.PreviewLabel()), "Previewing record 1 of 40");
        // The cut comes between the preview's count and the import's own reading, which is the
        // moment under test. For the uncut case the size stays the same.
        std::filesystem::resize_file(path, c.cutAt);
        dialog.accept();
        EXPECT_EQ(ui.Texts().back(), std::to_string(c.imported) + " defects were imported from " + path + "." + c.told);
        ASSERT_EQ(target.GetDefectTable()->GetCount(), c.imported);
        // Each position is checked, so a skipped or doubled line would show even when the total is
        // right.
        for (uint32_t i = 1; i <= c.imported; ++i)
            EXPECT_EQ(static_cast<CDefect*>(target.GetDefectTable()->RecordAt(i))->GetSummary(),
                      "defect " + std::to_string(i));
        ASSERT_TRUE(target.CloseProject());
        CDBDocBase::SetCurrent(doc.get());
    }
}

// The member's Add Defects is taken away while the Import dialog is up
// (denied, the group deleted, the member deleted): Import writes nothing
// and says so in the usual words.
TEST_F(ExchangeDialogsTest, RightsTakenAwayWhileTheDialogIsUpImportNothing)
{
    enum Change { none, denied, groupDeleted, memberDeleted };
    const struct {
        const char* what;
        Change change;
    } cases[] = {{"nothing changed", none},
                 {"Add Defects denied", denied},
                 {"the group deleted", groupDeleted},
                 {"the member deleted", memberDeleted}};
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir.File("rights" + std::to_string(++n) + ".ovr");
        // Two documents are open on the same project: the change is made through admin and has to
        // reach the import running in member.
        CDBDoc admin;
        CUserGroup* testers = nullptr;
        CUser* bob = nullptr;
        CDBDoc member;
        // A fatal assertion inside a helper ends only the helper. This wrapper ends the test as
        // well, so the pointers it fills are not used after a failure.
        ASSERT_NO_FATAL_FAILURE(OpenAsMember(admin, member, path, kPermAddDefects, testers, bob));

        RunImportMapping().rows = DefaultImportRows();
        RunImportMapping().options.delimiter = 9;
        RunImportMapping().options.ignoreFirst = 0;
        const std::string file = WriteFile("rights.txt", "\tCrash on save\tIt stops\r\n\tHang on exit\tIt waits\r\n");
        CImportDialog dialog(member);
        dialog.SetFile(file);
        // The administrator's document is current while the change is made, and the member's again
        // before Import, so each action runs for the right user.
        CDBDocBase::SetCurrent(&admin);
        if (c.change == denied) {
            // The new list of denied commands is set on the record and then written by
            // UpdateRecord, so that the member's side can learn of it.
            testers->SetDisabledCommands({kPermAddDefects});
            ASSERT_EQ(admin.GetUserGroupTable()->UpdateRecord(testers), dbOK);
        } else if (c.change == groupDeleted) {
            ASSERT_EQ(admin.GetUserGroupTable()->DeleteRecord(testers, true), dbOK);
            admin.PostRecordMessage(kMsgRecordRemoved, kKindUserGroup, testers->GetId());
        } else if (c.change == memberDeleted) {
            // Taken before the delete, because the message that follows has to name the record by
            // its id.
            const uint32_t bobId = bob->GetId();
            ASSERT_EQ(admin.GetUserTable()->DeleteRecord(bob, true), dbOK);
            admin.PostRecordMessage(kMsgRecordRemoved, kKindUser, bobId);
        }
        CDBDocBase::SetCurrent(&member);
        // Drops the boxes of the earlier turns so that the last text can only be from this import.
        ui.Clear();
        dialog.accept();
        const uint32_t imported = c.change == none ? 2 : 0;
        EXPECT_EQ(ui.Texts().back(), c.change == none ? "2 defects were imported from " + file + "."
                                                      : "You do not have permission to use \"Add Defects\".");
        EXPECT_EQ(member.GetDefectTable()->GetCount(), imported);
        ASSERT_TRUE(member.CloseProject());
        CDBDocBase::SetCurrent(&admin);
        // The administrator's document takes in the member's changes before its defects are
        // counted. Together with the fresh open below, this checks three views of the project: the
        // writer's, another open one, and one read from the start.
        admin.CatchUpNow();
        EXPECT_EQ(admin.GetDefectTable()->GetCount(), imported);
        ASSERT_TRUE(admin.CloseProject());
        CDBDoc fresh;
        ASSERT_TRUE(fresh.OpenProject(path, "admin", ""));
        EXPECT_EQ(fresh.GetDefectTable()->GetCount(), imported) << "a fresh open";
        ASSERT_TRUE(fresh.CloseProject());
        CDBDocBase::SetCurrent(doc.get());
    }
}

// Stands in for the help viewer and notes the topic numbers in the order they are asked for, so
// that nothing opens on screen.
class CRecordingHelp : public IHelpService {
public:
    void ShowHelp(uint32_t context, HelpCommand) override { contexts.push_back(context); }
    std::vector<uint32_t> contexts;
};

TEST_F(ExchangeDialogsTest, F1OpensEachDialogsHelpTopic)
{
    CRecordingHelp help;
    CServiceGuard helpServiceGuard(SetHelpService, &help);
    CExportDialog exportDialog(*doc, nullptr, kKindDefect);
    QTest::keyClick(&exportDialog, Qt::Key_F1);
    CImportDialog importDialog(*doc);
    QTest::keyClick(&importDialog, Qt::Key_F1);
    // The real service is put back before the comparison, as nothing after this point should be
    // recorded.
    helpServiceGuard.Restore();
    EXPECT_EQ(help.contexts, (std::vector<uint32_t>{47, 39}));
}

// Pictures of the dialogs, for looking at them: ORV_SCREENSHOTS=folder.
TEST_F(ExchangeDialogsTest, Screenshots)
{
    const char* folder = std::getenv("ORV_SCREENSHOTS");
    // Without the variable the test is skipped and not passed, so a normal run shows that no
    // pictures were made.
    if (!folder)
        GTEST_SKIP() << "ORV_SCREENSHOTS not set";
    CExportDialog exportDialog(*doc, nullptr, kKindDefect);
    exportDialog.show();
    exportDialog.adjustSize();
    QCoreApplication::processEvents();
    exportDialog.grab().save(QString::fromUtf8(folder) + "/export.png");
    // A file the export wrote with its headings, every field ticked.
    AddDefect("Crash on save", "The program stops when a file is saved", 7);
    const std::string exported = dir.File("shot.txt");
    files.Answer(exported);
    exportDialog.accept();
    CImportDialog importDialog(*doc);
    importDialog.SetFile(exported);
    importDialog.show();
    importDialog.adjustSize();
    QCoreApplication::processEvents();
    importDialog.grab().save(QString::fromUtf8(folder) + "/import.png");
    importDialog.hide();

    // The same file with a column added in front, at the end, or renamed;
    // the unknown column's row chosen, so that it is in view.
    const std::string bytes = Read(exported);
    const size_t lineEnd = bytes.find("\r\n");
    const std::string heading = bytes.substr(0, lineEnd);
    // The second line without its CR LF: it starts 2 bytes behind the first line end and runs up
    // to the next one.
    const std::string data = bytes.substr(lineEnd + 2, bytes.find("\r\n", lineEnd + 2) - lineEnd - 2);
    const struct {
        const char* name;
        std::string file;
        // The index of the unknown column, which is also its row in the list: 0 in front,
        // kDefectFieldCount at the end, 1 for the renamed Summary.
        int row;
    } shots[] = {
        {"import-front", "My notes\t" + heading + "\r\nA note\t" + data + "\r\n", 0},
        {"import-end", heading + "\tExtra\r\n" + data + "\textra\r\n", int(kDefectFieldCount)},
        {"import-renamed", "No.\tSummary (edited)" + heading.substr(11) + "\r\n" + data + "\r\n", 1},
    };
    for (const auto& shot : shots) {
        CImportDialog dialog(*doc);
        dialog.SetFile(WriteFile(std::string(shot.name) + ".txt", shot.file));
        dialog.show();
        dialog.adjustSize();
        dialog.MappingList()->setFocus();
        dialog.MappingList()->SetCurrentRow(shot.row);
        // Gives the window time to be painted before it is grabbed.
        QTest::qWait(200);
        dialog.grab().save(QString::fromUtf8(folder) + "/" + shot.name + ".png");
        // With the window manager's frame, where there is a screen to grab.
        QScreen* screen = QGuiApplication::primaryScreen();
        // The offscreen platform draws to memory and has no desktop to photograph.
        if (screen && QGuiApplication::platformName() != "offscreen")
            screen->grabWindow(0).save(QString::fromUtf8(folder) + "/" + shot.name + "-screen.png");
    }

    // First records: what the tick and the rows say of each, and a title
    // row's file unticked again.
    const std::string titled =
        "Defects for release 2.1,,,\r\nNo.,Summary,Type,Priority\r\n1,Crash on save,Bug,High\r\n";
    const struct {
        const char* name;
        std::string file;
        bool untick;
    } firsts[] = {
        {"first-two-of-eight",
         ",Description,The description box is empty,Bug,Low,Always,Widget,Documentation,,Mary Major\r\n"
         ",Crash on save,It stops,Bug,High,Always,Widget,Core,,John Doe\r\n",
         false},
        {"first-title-row", titled, false},
        {"first-title-row-unticked", titled, true},
        {"first-unknown-over-numbers", "ID,Title\r\n7,Crash on save\r\n8,Hang on exit\r\n", false},
        {"first-translated", "Nr.,Titel,Typ,Priorit\xC3\xA4t\r\n1,Absturz,Bug,Hoch\r\n", false},
    };
    RunImportMapping().options.delimiter = ',';
    for (const auto& shot : firsts) {
        // The rows and the tick kept by the last accepted import would otherwise show in this
        // picture.
        RunImportMapping().rows = DefaultImportRows();
        RunImportMapping().options.ignoreFirst = 0;
        CImportDialog dialog(*doc);
        dialog.SetFile(WriteFile(std::string(shot.name) + ".csv", shot.file));
        if (shot.untick)
            dialog.IgnoreFirst()->click();
        dialog.show();
        dialog.adjustSize();
        QTest::qWait(200);
        dialog.grab().save(QString::fromUtf8(folder) + "/" + shot.name + ".png");
        // A real import into the fixture's document, done after the picture is saved. It is run
        // for the text of its box, which is printed so that it can be read beside the picture.
        dialog.accept();
        std::printf("%s: %s\n", shot.name, ui.Texts().back().c_str());
    }
}

}  // namespace
