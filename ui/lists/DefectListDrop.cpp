// Files dropped on the defect list: bug-report files and mail saved as text.
#include "ui/lists/DefectListFrame.h"

#include "app/DBDoc.h"
#include "app/DocumentServices.h"
#include "app/MailServices.h"
#include "mail/MailImport.h"
#include "platform/UserInterface.h"
#include "ui/lists/DefectListRules.h"

#include <QFile>
#include <QFileInfo>

namespace {

// A bug-report file: the big-endian signature "pmar" or "PMAR", then
// version 1.
bool IsPellmarFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // Six bytes hold the signature and a two-byte version, high byte first: "pmar" followed by 0
    // and 1 passes. A shorter file or mixed case such as "Pmar" does not.
    const QByteArray head = file.read(6);
    if (head.size() != 6)
        return false;
    const bool signature = head.startsWith("pmar") || head.startsWith("PMAR");
    return signature && uint8_t(head[4]) == 0 && uint8_t(head[5]) == 1;
}

}  // namespace

bool CDefectListFrame::ImportTextFile(const QString& path)
{
    const std::string shown = path.toStdString();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        UI().Warning("The text file " + shown + " could not be read.");
        return false;
    }
    if (uint64_t(file.size()) > kMaxDroppedTextBytes) {
        UI().Warning("The text file " + shown + " is larger than 4 MB and was not imported.");
        return false;
    }
    // One byte more than the limit is asked for, so a file that has grown since its size was
    // checked is still noticed and not silently cut.
    const QByteArray bytes = file.read(qint64(kMaxDroppedTextBytes) + 1);
    if (uint64_t(bytes.size()) > kMaxDroppedTextBytes) {
        UI().Warning("The text file " + shown + " is larger than 4 MB and was not imported.");
        return false;
    }
    if (bytes.contains('\0')) {
        UI().Warning("The file " + shown + " contains NUL bytes, so it is not a text file. It was not imported.");
        return false;
    }
    // The length is passed along because the view is built from raw bytes. The mail import gets
    // its text with CR line ends.
    const std::string text = ToCrLineEnds(std::string_view(bytes.constData(), size_t(bytes.size())));
    return CreateDefectFromMail(*m_doc, text);
}

void CDefectListFrame::DropFiles(const QStringList& paths)
{
    // Shortcuts and drops reach here without the menu: the rule again.
    if (!m_doc || !Allowed(kPermAddDefects) || paths.isEmpty())
        return;
    int notRecognised = 0;
    bool imported = false;
    // The queue files are written once, after every file's notices.
    CMailBatch batch;
    for (const QString& path : paths) {
        // The contents are tested before the name, so a bug-report file named like a text file is
        // still imported as a bug report.
        if (IsPellmarFile(path)) {
            DocumentCommandService().ImportPellmarFile(*m_doc, path.toStdString());
            // Set whatever the import's outcome, so a failed file also leads to a refresh.
            imported = true;
        } else if (HasTextFileName(path.toStdString()) && QFileInfo(path).isFile()) {
            ImportTextFile(path);
            imported = true;
        } else {
            ++notRecognised;
        }
    }
    // Ended by hand because the message box below waits for the user, and the delivery after it
    // needs the queue files written.
    batch.End();
    if (notRecognised > 0) {
        // The drop came from another program's window, which may cover this one, so the message
        // would otherwise be easy to miss.
        if (QWidget* top = window()) {
            top->raise();
            top->activateWindow();
        }
        UI().MessageBox(notRecognised == 1
                            ? "One of the files you dropped on the defect list was not a Pellmar or text file."
                            : "Some of the files you dropped on the defect list were not Pellmar or text files.",
                        MsgIcon::none, MsgButtons::ok);
    }
    if (imported) {
        MailService().DeliverQueuedMail();
        Refresh(true);
    }
}
