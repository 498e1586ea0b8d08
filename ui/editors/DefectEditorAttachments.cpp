// The attachments tab of the defect editor: attach, remove, extract, open
// with the desktop's program, and view bitmaps and texts inside the
// program.
#include "ui/editors/DefectEditor.h"

#include "app/DBDoc.h"
#include "model/Attachment.h"
#include "model/AttachmentStore.h"
#include "model/ReportedBy.h"
#include "platform/FileDialogs.h"
#include "platform/FileSystem.h"
#include "platform/FolderFiles.h"
#include "platform/StatusBoxScope.h"
#include "platform/UserInterface.h"
#include "resources/DialogIds.h"
#include "store/DBEngine.h"
#include "ui/editors/AttachmentTable.h"
#include "ui/editors/BitmapViewer.h"
#include "ui/framework/SmallControls.h"
#include "ui/framework/TabCtrl.h"
#include "ui/reports/TextViewFrame.h"

#include <QDesktopServices>
#include <QUrl>

namespace {

// The data of an attachment as the user gets it back: one attached in this
// editing session from the file it comes from, a stored one from the
// folder file as it is or the 'atch' record without a MacBinary header.
// False with the reason when it cannot be read.
bool ReadAttachmentData(CDBDoc& doc, const CAttachment& attachment, std::vector<uint8_t>& data, std::string& error)
{
    // Until an attachment is stored, its bytes exist solely in the source file, so reading one
    // whose source was moved or deleted after attaching fails here with the file's path and the
    // reason.
    if (!attachment.IsStored()) {
        std::string why;
        if (ReadWholeFile(attachment.GetSourcePath(), data, why))
            return true;
        error = "The file \"" + attachment.GetSourcePath() + "\" could not be read: " + why;
        return false;
    }
    CDBEngine* engine = doc.GetEngine();
    if (!engine) {
        error = "The attachment could not be read: no project is open.";
        return false;
    }
    // An attachment kept in the folder is a plain file and goes back byte for byte; the MacBinary
    // step further down applies to records of the project file alone.
    if (attachment.IsInFolder()) {
        std::string folder;
        std::string path;
        doc.GetAttachmentFolder(folder);
        // The order matters: the folder is checked against the project's full path before a file
        // path is built from it, and a refusal of either ends in the same message.
        if (!IsSafeAttachmentFolder(engine->GetFullPath(), folder) || !GetAttachmentFilePath(attachment, folder, path)) {
            error = "Could not find the attachment in the attachments folder.";
            return false;
        }
        std::string why;
        if (!ReadWholeFile(path, data, why)) {
            error = "Could not find the attachment in the attachments folder.";
            return false;
        }
        return true;
    }
    std::vector<uint8_t> record;
    const DBStatus status = engine->ReadRecord(kKindAttachment, attachment.GetStorageRef(), record);
    if (status != dbOK) {
        error = "The attachment could not be read from the project file (error #" + std::to_string(status) + ").";
        return false;
    }
    // These start as the whole record, so a 500-byte record that is not MacBinary gives offset 0
    // and length 500 and is copied entire. For MacBinary the call below narrows both to the data
    // fork.
    uint32_t offset = 0;
    uint32_t length = uint32_t(record.size());
    if (attachment.GetDataKind() == kAttachmentDataMacBinary)
        CAttachment::MacBinaryDataFork(record.data(), uint32_t(record.size()), offset, length);
    data.assign(record.begin() + offset, record.begin() + offset + length);
    return true;
}

// Written beside the chosen path and renamed onto it once complete: the
// user confirmed replacing a file there, and a failed write leaves it be.
bool WriteExtracted(const std::string& path, const std::vector<uint8_t>& data, std::string& error)
{
    // Stays empty until the temporary file exists, which tells the catch block whether there is
    // anything to remove.
    std::string tempPath;
    try {
        std::unique_ptr<CDiskFile> file = FileSystem().CreateUniqueBeside(path, ".part");
        tempPath = file->GetPath();
        // An attachment of no bytes skips the write but still goes through the rename, so the user
        // gets an empty file.
        if (!data.empty())
            file->WriteAt(0, data.data(), data.size());
        // Flushed and closed before the rename, so that the chosen name does not come to stand for
        // content still waiting to be written.
        file->Sync();
        file->Close();
        // Renamed, the file is saved; a failed flush of its folder leaves
        // only its name's durability in doubt.
        (void)FileSystem().Rename(tempPath, path);
        return true;
    } catch (const CFileException& e) {
        // The file object was declared inside the try block and is already destroyed here, so the
        // partial file is removed after its owner has gone.
        if (!tempPath.empty())
            FileSystem().Remove(tempPath);
        error = e.what();
        return false;
    }
}

}  // namespace

void CDefectEditor::BuildAttachmentControls()
{
    m_attachments = new CFileAttachmentTable;
    ReplaceControl(EditableControls(), IDC_REPORT_ATTACHMENTS, m_attachments);
    // The table stays enabled for a read-only record too, because its selection is what Extract,
    // Open and View work on.
    m_attachments->setEnabled(true);
    connect(m_attachments, &QTreeWidget::itemSelectionChanged, this, [this] { UpdateAttachmentButtons(); });
    // The model is tested here because the extraction behind OpenAttachment uses it without a test
    // of its own.
    connect(m_attachments, &QTreeWidget::itemDoubleClicked, this, [this] {
        if (m_model)
            OpenAttachment();
    });
}

CAttachment* CDefectEditor::SelectedAttachment() const
{
    return m_attachments ? m_attachments->SelectedAttachment() : nullptr;
}

// Rebuilds the table from the current reported-by entry. Attachments count from 1, so an entry
// with three is asked for 1, 2 and 3. With no model or no entry the table is left empty, and the
// buttons are still brought in line.
void CDefectEditor::FillAttachments()
{
    if (!m_attachments)
        return;
    m_attachments->clear();
    if (CReportedBy* entry = m_model ? m_model->GetCurrentReportedBy() : nullptr)
        for (uint32_t i = 1; i <= entry->GetAttachmentCount(); ++i)
            m_attachments->AddAttachment(entry->GetAttachment(i));
    UpdateAttachmentButtons();
}

void CDefectEditor::UpdateAttachmentButtons()
{
    if (!m_model)
        return;
    const CAttachment* selected = SelectedAttachment();
    const bool readOnly = m_model->ReadOnly();
    // Attaching needs an entry to attach to but no selected row, unlike the other buttons here.
    if (QWidget* w = GetDlgItem(IDC_REPORT_ATTACH))
        w->setEnabled(!readOnly && m_model->GetCurrentReportedBy());
    if (QWidget* w = GetDlgItem(IDC_REPORT_REMOVE_ATTACHMENT))
        w->setEnabled(selected && !readOnly);
    // A file attached in this session is there to extract, open and view
    // already: from the file it comes from.
    if (QWidget* w = GetDlgItem(IDC_REPORT_EXTRACT))
        w->setEnabled(selected);
    if (QWidget* w = GetDlgItem(IDC_REPORT_OPEN_ATTACHMENT))
        w->setEnabled(selected);
    // The file name decides whether a viewer exists; the selection is tested first because the
    // name is read through it.
    if (QWidget* w = GetDlgItem(IDC_REPORT_VIEW_ATTACHMENT))
        w->setEnabled(selected && !ViewableAttachmentKind(selected->GetFileName()).empty());
}

void CDefectEditor::OnAttachFile()
{
    FileDialogRequest request;
    request.title = "Attach File";
    request.filters = {{"All Files (*.*)", "*"}};
    if (const std::optional<std::string> path = FileDialogs().AskOpenFileName(request))
        AddAttachmentFromFile(*path);
}

void CDefectEditor::AddAttachmentFromFile(const std::string& path)
{
    CReportedBy* entry = m_model ? m_model->GetCurrentReportedBy() : nullptr;
    if (!entry)
        return;
    auto attachment = std::make_unique<CAttachment>();
    try {
        // The file is taken in before the entry is touched, so a failure leaves both the entry and
        // the table as they were.
        attachment->SetFromFile(path);
    } catch (const CFileException& e) {
        UI().Warning("The file \"" + path + "\" could not be attached: " + e.what());
        return;
    }
    // The plain pointer is kept for the table because the move on the next line empties the
    // unique_ptr and hands ownership to the entry.
    CAttachment* shown = attachment.get();
    entry->AddAttachment(std::move(attachment));
    m_attachments->AddAttachment(shown);
    m_model->SetListsChanged();
    UpdateAttachmentButtons();
}

void CDefectEditor::RemoveAttachment()
{
    CReportedBy* entry = m_model ? m_model->GetCurrentReportedBy() : nullptr;
    const int row = m_attachments ? m_attachments->SelectedRow() : -1;
    if (!entry || row < 0 || m_model->ReadOnly())
        return;
    CAttachment* attachment = m_attachments->AttachmentAt(row);
    // No is the default answer, and the name is read for the question while the attachment still
    // belongs to the entry.
    if (!attachment || UI().MessageBox("Do you want to remove the attachment \"" + attachment->GetFileName() +
                                           "\" from this report?",
                                       MsgIcon::question, MsgButtons::yesNo, IDNO) != IDYES)
        return;
    // The row goes before the model is told, so the table no longer shows the attachment when the
    // model drops it. The pointer is not used after that.
    m_attachments->RemoveRow(row);
    m_model->RemoveAttachment(*entry, attachment);
    // Selects the row that moved up into the gap, or the new last one. Of three rows, removing row
    // 0 selects row 0 again, while removing row 2 leaves two rows and min(2, 1) selects row 1.
    if (m_attachments->topLevelItemCount() > 0)
        m_attachments->SelectRow(std::min(row, m_attachments->topLevelItemCount() - 1));
    UpdateAttachmentButtons();
}

// Answers true, and fills out, just when the file was written; no selection, a cancelled dialog
// and a failure all give false. Callers may pass null for title or out.
bool CDefectEditor::ExtractAttachment(const char* title, std::string* out)
{
    const CAttachment* attachment = SelectedAttachment();
    if (!attachment)
        return false;
    FileDialogRequest request;
    request.title = title ? title : "Save extracted file as:";
    request.proposedName = attachment->GetPlainFileName();
    if (request.proposedName.empty())
        request.proposedName = "attachment.dat";
    request.filters = {{"All Files (*.*)", "*"}};
    // The dialog has to ask, since WriteExtracted renames over an existing file without a
    // question.
    request.confirmOverwrite = true;
    const std::optional<std::string> path = FileDialogs().AskSaveFileName(request);
    if (!path)
        return false;
    CStatusBoxScope box("Saving file...");
    std::vector<uint8_t> data;
    std::string error;
    // A failed read keeps its own message and skips the write; a failed write puts the cause in
    // brackets after the general one.
    bool written = ReadAttachmentData(m_model->Doc(), *attachment, data, error);
    if (written && !WriteExtracted(*path, data, error)) {
        written = false;
        error = "Could not create the attachment file. Is disk write protected? (" + error + ")";
    }
    // Closed before the warning, so that "Saving file..." does not stay up behind the message.
    box.Close();
    if (!written) {
        UI().Warning(error);
        return false;
    }
    if (out)
        *out = *path;
    return true;
}

void CDefectEditor::OpenAttachment()
{
    std::string path;
    if (!ExtractAttachment("Save and open extracted file as:", &path))
        return;
    // The desktop's program gets the extracted copy, not the project's data. If none starts, the
    // copy stays where the user saved it.
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path))))
        UI().Warning("The file \"" + path + "\" was saved, but no program could be started to open it.");
}

// Views from memory, without writing a file: the kind found from the name picks the bitmap viewer
// for ".bmp" and the text viewer for every other viewable kind.
void CDefectEditor::ViewAttachment()
{
    const CAttachment* attachment = SelectedAttachment();
    if (!attachment || !m_model)
        return;
    const std::string name = attachment->GetFileName();
    const std::string tail = ViewableAttachmentKind(name);
    if (tail.empty())
        return;
    std::vector<uint8_t> data;
    std::string error;
    if (!ReadAttachmentData(m_model->Doc(), *attachment, data, error)) {
        UI().Warning(error);
        return;
    }
    if (tail == ".bmp") {
        // QByteArray copies the bytes, so the viewer does not depend on the local buffer. The
        // result is tested because no viewer may come back.
        if (CBitmapViewFrame* viewer = OpenBitmapViewer(
                name, QByteArray(reinterpret_cast<const char*>(data.data()), qsizetype(data.size()))))
            viewer->HoldProjectCopy(m_model->Doc());
        return;
    }
    // The bytes pass to the text as they are. An empty attachment gives null here and ends without
    // a window or a message.
    if (CTextViewFrame* viewer = OpenTextViewer(name, std::string(data.begin(), data.end())))
        viewer->HoldProjectCopy(m_model->Doc());
}

CTextViewFrame* OpenTextViewer(const std::string& name, const std::string& text)
{
    // An empty file opens no window.
    if (text.empty())
        return nullptr;
    CTextViewFrame* frame = OpenTextView("View Text - " + name, text);
    if (frame)
        frame->move(0, 0);
    return frame;
}
