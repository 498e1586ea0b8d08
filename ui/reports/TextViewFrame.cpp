/*
 * Shows a text in an editable box inside an MDI child frame and controls how that text leaves it.
 * The pane converts line ends on the way in and out, and writes files through a temporary one. A
 * frame that holds a project copy gives its pane a check, which Save As, copy, cut, the context
 * menu and the selection all ask before handing text out. When the document reports changed
 * limits, such a frame releases the primary selection and has itself closed. The frame must be
 * created before text or a check is set, because both act on the box from the template.
 */
#include "ui/reports/TextViewFrame.h"

#include "app/DBDoc.h"
#include "app/OrvantileApp.h"
#include "foundation/Strings.h"
#include "foundation/Utf8.h"
#include "platform/File.h"
#include "platform/FileDialogs.h"
#include "platform/FileSystem.h"
#include "platform/UserInterface.h"
#include "resources/CommandIds.h"
#include "resources/DialogIds.h"
#include "ui/reports/LimitedCopies.h"
#include "ui/framework/EditCommands.h"
#include "ui/framework/TemplateBuilder.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <algorithm>
#include <memory>

namespace {
constexpr uint32_t kTextViewHelpContext = 187;

std::string WholeFile(CFile& file)
{
    std::string bytes;
    file.SeekToBegin();
    char buffer[4096];
    // A read of 0 bytes ends the loop. A short read appends just the n bytes it delivered: 5000
    // bytes may come as 4096 and then 904.
    while (const uint32_t n = file.Read(buffer, sizeof buffer))
        bytes.append(buffer, n);
    return bytes;
}
}  // namespace

// ---- pane

QPlainTextEdit* CTextViewWnd::TextBox() const
{
    return qobject_cast<QPlainTextEdit*>(GetDlgItem(IDC_TEXT_VIEW_TEXT));
}

void CTextViewWnd::SetFile(CFile& file)
{
    SetText(WholeFile(file));
}

void CTextViewWnd::SetText(const std::string& text)
{
    if (QPlainTextEdit* box = TextBox()) {
        // The text passes through the same stored form that GetText produces, so mixed line ends
        // reach the box as one kind.
        const std::string utf8 = StoredTextToUtf8(text.data(), text.size());
        box->setPlainText(QString::fromStdString(StoredToEditText(EditToStoredText(utf8))));
    }
}

std::string CTextViewWnd::GetText() const
{
    QPlainTextEdit* box = TextBox();
    if (!box)
        return {};
    std::string text = EditToStoredText(box->toPlainText().toStdString());
    // The stored form ends its lines in CR; files and callers get CR LF.
    ConvertCRToCRLF(text);
    return text;
}

bool CTextViewWnd::SaveAs()
{
    // The check comes before the dialog, so a refused user is never asked for a name. SaveTo does
    // not ask it, so a caller going there directly must have done so.
    if (m_saveCheck && !m_saveCheck())
        return false;
    FileDialogRequest request;
    request.title = "Save release notes as:";
    request.defaultExtension = "TXT";
    request.proposedName = "Untitled";
    request.filters = {{"Text Files (*.txt)", "*.TXT"}};
    request.confirmOverwrite = true;
    const std::optional<std::string> path = FileDialogs().AskSaveFileName(request);
    return path && SaveTo(*path);
}

bool CTextViewWnd::SaveTo(const std::string& path)
{
    const std::string text = GetText();
    // Written beside the target and renamed over it: a failed write leaves
    // an existing file as it was.
    std::unique_ptr<CDiskFile> temp;
    try {
        temp = FileSystem().CreateUniqueBeside(path, ".tmp");
        temp->WriteAt(0, text.data(), text.size());
        // The bytes are flushed before the rename; otherwise the target's name could point to
        // content that had not reached the disk. The path is taken before the file is closed, for
        // use by the rename and the cleanup.
        temp->Sync();
        const std::string tempPath = temp->GetPath();
        temp->Close();
        try {
            // Renamed, the text is saved; a failed flush of its folder
            // leaves only its name's durability in doubt.
            (void)FileSystem().Rename(tempPath, path);
        } catch (...) {
            // The temporary file is already closed here, so the outer handler, which removes only
            // an open one, would leave it behind.
            FileSystem().Remove(tempPath);
            throw;
        }
        return true;
    } catch (const CFileException& e) {
        // No file exists when its creation failed, and after a failed rename it is closed and
        // already removed. What remains is a failure while writing or flushing.
        if (temp && temp->IsOpen()) {
            const std::string tempPath = temp->GetPath();
            temp->Close();
            FileSystem().Remove(tempPath);
        }
        UI().MessageBox("The text could not be saved as \"" + path + "\": " + e.what(), MsgIcon::exclamation,
                        MsgButtons::ok);
        return false;
    }
}

void CTextViewWnd::OnControl(int id, int code)
{
    if (id == IDC_TEXT_VIEW_SAVE_AS && code == 0)
        SaveAs();
}

bool CTextViewWnd::HasCommand(uint32_t id)
{
    return HasPaneEditCommand(id);
}

bool CTextViewWnd::OnUpdateCommand(CCmdUI& cmdUI)
{
    return UpdatePaneEditCommand(this, cmdUI);
}

bool CTextViewWnd::OnCommand(uint32_t id)
{
    // A copy hands the text out as Save As does, and asks the same.
    if ((id == ID_EDIT_COPY || id == ID_EDIT_CUT) && !CopyAllowed())
        return true;
    return RunPaneEditCommand(this, id);
}

bool CTextViewWnd::CopyAllowed()
{
    return !m_saveCheck || m_saveCheck();
}

void CTextViewWnd::SetSaveCheck(std::function<bool()> check)
{
    m_saveCheck = std::move(check);
    QPlainTextEdit* box = TextBox();
    // The property marks a box that is already wired. A second call replaces only the check, and
    // the filter, gate and menu use the new one because CopyAllowed reads m_saveCheck each time.
    // Wiring again would open the context menu twice.
    if (!box || box->property("copyChecked").toBool())
        return;
    box->setProperty("copyChecked", true);
    // The box's own roads to the clipboard (its menu, its keys that are no
    // accelerator of the program's) ask first too, and a selection hands
    // nothing out once refused.
    box->installEventFilter(this);
    (void)SetSelectionGate(box, [this] { return CopyAllowed(); });  // the text box is a template's multi-line box
    box->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(box, &QWidget::customContextMenuRequested, this, [this, box](const QPoint& at) {
        if (!CopyAllowed())
            return;
        // Qt hands the ownership of this menu to the caller, so it is deleted once it closes.
        std::unique_ptr<QMenu> menu(box->createStandardContextMenu(at));
        menu->exec(box->mapToGlobal(at));
    });
}

void CTextViewWnd::ForgetPrimarySelection()
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    QPlainTextEdit* box = TextBox();
    // Only platforms with a primary selection, such as X11, get past this, and only while this
    // program owns it.
    if (!clipboard || !box || !clipboard->supportsSelection() || !clipboard->ownsSelection())
        return;
    // Qt separates selected paragraphs with U+2029 while the clipboard holds line feeds, so the
    // separators are replaced before comparing. A selection owned by another widget differs in
    // text and is kept.
    const QString selected = box->textCursor().selectedText();
    if (!selected.isEmpty() && clipboard->text(QClipboard::Selection) ==
                                   QString(selected).replace(QChar::ParagraphSeparator, QLatin1Char('\n')))
        clipboard->clear(QClipboard::Selection);
}

bool CTextViewWnd::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == TextBox() && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Returning true swallows the key, so the box never performs the refused copy or cut.
        if ((key->matches(QKeySequence::Copy) || key->matches(QKeySequence::Cut)) && !CopyAllowed())
            return true;
    }
    return CFormPane::eventFilter(watched, event);
}

// ---- frame

CTextViewFrame::CTextViewFrame()
{
    setWindowTitle("Release Notes");
    SetHelpContext(kTextViewHelpContext);
}

CTextViewFrame::~CTextViewFrame() = default;

bool CTextViewFrame::OnCreateFrame()
{
    if (!m_view.CreateById(IDD_TEXT_VIEW, this))
        return false;
    m_view.move(0, 0);
    AttachCommandTarget(&m_view);
    if (auto* button = qobject_cast<QPushButton*>(m_view.GetDlgItem(IDC_TEXT_VIEW_SAVE_AS)))
        button->setIcon(QApplication::style()->standardIcon(QStyle::SP_DialogSaveButton));
    if (COrvantileApp* app = COrvantileApp::Get())
        app->AddChildFrame(this);
    return true;
}

void CTextViewFrame::HoldProjectCopy(CDBDoc& doc)
{
    m_doc = &doc;
    // The generation is remembered as it is now; each later check passes it on, so that limits
    // changed since can be told apart.
    m_limitsGeneration = doc.LimitsGeneration();
    m_view.SetSaveCheck([this] { return CopyStillAllowed(m_doc, m_limitsGeneration, *this); });
}

void CTextViewFrame::OnDocUpdate(int code, void*)
{
    // m_doc is null in a frame that never called HoldProjectCopy, so a plain text view stays open.
    // The selection is released first, while the box still exists to compare it with.
    if (code == int(kDocLimitsChanged) && m_doc) {
        m_view.ForgetPrimarySelection();
        CloseCopyForLimits(*this, *m_doc);
    }
}

CTextViewFrame* OpenTextView(const std::string& title, const std::string& text)
{
    auto* frame = new CTextViewFrame;
    if (!frame->CreateFrame()) {
        delete frame;
        return nullptr;
    }
    frame->TextView().SetText(text);
    frame->SetTitle(title);
    frame->SetMinMaxSize(QSize(400, 200), QSize(-1, -1));
    const QSize client = GetMDIClientSize();
    // The client area caps the size: 500 by 800 gives 500 by 430. A dimension of 0 means no usable
    // size yet, and the full 620 or 430 is taken.
    frame->SetWindowSizeClamped(client.width() > 0 ? std::min(620, client.width()) : 620,
                                client.height() > 0 ? std::min(430, client.height()) : 430);
    frame->CascadePlacement();
    frame->TextView().TextBox()->setFocus();
    return frame;
}

CTextViewFrame* OpenTextView(const std::string& title, CFile& file)
{
    return OpenTextView(title, WholeFile(file));
}
