/*
 * Opens the text window inside a real main window, with a fresh project for each test, and checks
 * what a text turns into on its way through. Text goes in with some line end, sits in the edit box
 * as lines and comes out with CR LF, so one text is compared in up to three forms. Saving and menu
 * commands are driven as a user would, by clicking the button or executing the command. A dialog's
 * answer has to be queued before the click that asks for it, because the click returns only after
 * its handler has run.
 */
#include "platform/File.h"
#include "resources/CommandIds.h"
#include "resources/DialogIds.h"
#include "tests/ui/NewProjectWindows.h"
#include "ui/framework/CommandRouter.h"
#include "ui/reports/TextViewFrame.h"

#include <QApplication>
#include <QClipboard>
#include <QMdiArea>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <fstream>

namespace {

class TextView : public NewProjectWindowTest {
protected:
    void SetUp() override
    {
        InstallServices();
        // A fatal assertion inside OpenNewProject only leaves that function; the macro makes SetUp
        // stop as well.
        ASSERT_NO_FATAL_FAILURE(OpenNewProject("text.ovr"));
    }
    void TearDown() override { CloseNewProject(); }

    // Reads in binary mode so that CR LF arrives as two characters on every platform. A file that
    // can't be opened gives an empty string.
    static std::string Slurp(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

TEST_F(TextView, ShowsEveryLineEndAsLinesAndSavesCrLf)
{
    struct Case {
        const char* name;
        std::string text;
    };
    const Case cases[] = {
        {"CR", "one\rtwo\r\rfour"},
        {"LF", "one\ntwo\n\nfour"},
        {"CR LF", "one\r\ntwo\r\n\r\nfour"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CMemFile file(c.text.data(), c.text.size());
        file.SeekToEnd();  // the whole content is taken, wherever the file stands
        CTextViewFrame* view = OpenTextView("View Text - notes.txt", file);
        ASSERT_NE(view, nullptr);
        QPlainTextEdit* box = view->TextView().TextBox();
        ASSERT_NE(box, nullptr);
        // The four lines are "one", "two", an empty one and "four". Were CR LF taken as two line
        // ends, the third case would give seven blocks.
        EXPECT_EQ(box->document()->blockCount(), 4);
        EXPECT_EQ(box->toPlainText(), QStringLiteral("one\ntwo\n\nfour"));
        EXPECT_EQ(view->TextView().GetText(), "one\r\ntwo\r\n\r\nfour");
        view->DestroyFrame();
    }
}

TEST_F(TextView, OpensSizedCascadedAndFocusedWithTitle)
{
    CTextViewFrame* view = OpenTextView("Release Notes", std::string("version 1.0\r\n--------------\r\n- a\r\n"));
    ASSERT_NE(view, nullptr);
    // Lets the pending show, activation and focus events arrive; the checks below depend on them.
    QApplication::processEvents();
    EXPECT_EQ(view->windowTitle(), QStringLiteral("Release Notes"));
    EXPECT_TRUE(view->isVisible());
    EXPECT_EQ(view->mdiArea()->activeSubWindow(), view);
    EXPECT_EQ(view->MinimumTrackSize(), QSize(400, 200));
    EXPECT_EQ(view->MaximumTrackSize(), QSize(-1, -1));
    const QSize client = GetMDIClientSize();
    // The preferred size is 620 by 430, cut to the client area: in one of 1000 by 400 the view
    // would be 620 by 400.
    EXPECT_EQ(view->size(), QSize(std::min(620, client.width()), std::min(430, client.height())));
    EXPECT_EQ(QApplication::focusWidget(), view->TextView().TextBox());
    EXPECT_EQ(view->GetHelpContext(), 187u);
    // The box follows the frame.
    const QSize before = view->TextView().TextBox()->size();
    view->resize(view->width() + 80, view->height() + 40);
    QApplication::processEvents();
    EXPECT_EQ(view->TextView().TextBox()->size(), before + QSize(80, 40));
}

TEST_F(TextView, SaveAsWritesTheEditedTextBesideAndOverTheTarget)
{
    CTextViewFrame* view = OpenTextView("Release Notes", std::string("- first\r\n"));
    ASSERT_NE(view, nullptr);
    QPlainTextEdit* box = view->TextView().TextBox();
    // The text ends with a line end, so the end position is the empty line after "- first" and the
    // typed words become a second line with no line end of their own.
    box->moveCursor(QTextCursor::End);
    QTest::keyClicks(box, "- second");
    // The target exists already and holds more than the new text, so a save that didn't truncate
    // it would leave old words at the end.
    const std::string target = dir.File("notes.txt");
    { std::ofstream(target) << "old contents that are longer than the new ones"; }
    files.Answer(target);
    auto* saveAs = qobject_cast<QPushButton*>(view->TextView().GetDlgItem(IDC_TEXT_VIEW_SAVE_AS));
    ASSERT_NE(saveAs, nullptr);
    EXPECT_EQ(saveAs->text(), QStringLiteral("Save As..."));
    saveAs->click();
    ASSERT_EQ(files.asked.size(), 1u);
    // Refers into the list of requests, so it must not be used after another dialog has been asked
    // for.
    const FileDialogRequest& asked = files.asked[0].request;
    EXPECT_TRUE(files.asked[0].save);
    EXPECT_EQ(asked.title, "Save release notes as:");
    EXPECT_EQ(asked.proposedName, "Untitled");
    EXPECT_EQ(asked.defaultExtension, "TXT");
    ASSERT_EQ(asked.filters.size(), 1u);
    EXPECT_EQ(asked.filters[0].name, "Text Files (*.txt)");
    EXPECT_TRUE(asked.confirmOverwrite);
    EXPECT_EQ(Slurp(target), "- first\r\n- second");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 2) << "no temporary file left";

    // A folder that is not there: reported, nothing written.
    ui.Clear();
    EXPECT_FALSE(view->TextView().SaveTo(dir.File("missing/notes.txt")));
    ASSERT_EQ(ui.shown.size(), 1u);
    EXPECT_NE(ui.shown[0].text.find("could not be saved"), std::string::npos);

    // Cancelled: nothing asked of the disk.
    EXPECT_FALSE(view->TextView().SaveAs());
}

// The order of steps matters: Select All makes the selection that enables Copy, and Cut then gives
// Undo something to take back and Paste something to insert.
TEST_F(TextView, EditMenuActsOnTheTextAndPrintIsDisabled)
{
    CTextViewFrame* view = OpenTextView("Release Notes", std::string("alpha beta"));
    ASSERT_NE(view, nullptr);
    QApplication::processEvents();
    CCommandRouter& router = frame->Router();
    EXPECT_FALSE(router.Update(ID_FILE_PRINT).IsEnabled());
    EXPECT_FALSE(router.Update(ID_EDIT_COPY).IsEnabled()) << "nothing selected";
    EXPECT_FALSE(router.Update(ID_EDIT_UNDO).IsEnabled());
    ASSERT_TRUE(router.Update(ID_EDIT_SELECT_ALL).IsEnabled());
    EXPECT_TRUE(frame->Commands().Execute(ID_EDIT_SELECT_ALL));
    EXPECT_TRUE(router.Update(ID_EDIT_COPY).IsEnabled());
    EXPECT_TRUE(frame->Commands().Execute(ID_EDIT_CUT));
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("alpha beta"));
    EXPECT_TRUE(view->TextView().TextBox()->toPlainText().isEmpty());
    EXPECT_TRUE(router.Update(ID_EDIT_UNDO).IsEnabled());
    EXPECT_TRUE(router.Update(ID_EDIT_PASTE).IsEnabled());
}

}  // namespace
