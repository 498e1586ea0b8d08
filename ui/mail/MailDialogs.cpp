/*
 * Runs the mail dialogs and connects them to the mail code through two service classes. Each
 * dialog loads its controls in OnInitDialog and, where it has an OK step, copies them back to
 * members before it ends, so callers read results after DoModal returns. The recipient rules live
 * in separate logic objects that speak in row numbers, which ties the list widgets to the order of
 * their names. CQtMailFront also remembers the box it has open, so that another call can close it
 * while its nested event loop runs.
 */
#include "ui/mail/MailDialogs.h"

#include "app/DBDoc.h"
#include "foundation/LongText.h"
#include "foundation/Strings.h"
#include "foundation/Utf8.h"
#include "mail/MailTemplates.h"
#include "platform/UserInterface.h"
#include "resources/DialogIds.h"
#include "ui/framework/MainFrame.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>

namespace {

constexpr int kTryAgainButton = IDC_MAIL_TRY_AGAIN;
constexpr int kDeleteButton = 3;
// The offset keeps these results apart from the standard ids such as IDCANCEL, so Run can tell a
// chosen answer from a plain close.
constexpr int kResultTryAgain = 1000 + kMailTryAgain;
constexpr int kResultDelete = 1000 + kMailDeleteMessage;

// Returns 0-based rows in rising order, or nothing for a missing list. The logic objects receive
// these numbers as they are, so a widget must show the names in the order Names() gave them.
std::vector<int> SelectedRows(QListWidget* list)
{
    std::vector<int> rows;
    if (!list)
        return rows;
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->isSelected())
            rows.push_back(i);
    return rows;
}

void FillListWidget(QListWidget* list, const std::vector<std::string>& names)
{
    if (!list)
        return;
    // Clearing drops the selection too, so rows picked before a refill are not picked afterwards.
    list->clear();
    for (const std::string& name : names)
        list->addItem(QString::fromStdString(name));
}

}  // namespace

// ---- Mail Error

CMailErrorDlg::CMailErrorDlg(const std::string& text, bool offerDelete, bool offerStop, bool offerTryAgain,
                             QWidget* parent)
    : CTemplateDialog(IDD_MAIL_ERROR, parent), m_text(text), m_offerDelete(offerDelete), m_offerStop(offerStop),
      m_offerTryAgain(offerTryAgain)
{
}

bool CMailErrorDlg::OnInitDialog()
{
    CTemplateDialog::OnInitDialog();
    if (auto* label = Controls().Get<QLabel>(IDC_MAIL_ERROR_TEXT))
        label->setText(QString::fromStdString(m_text));
    const std::pair<int, bool> buttons[] = {
        {kTryAgainButton, m_offerTryAgain}, {kDeleteButton, m_offerDelete}, {IDCANCEL, m_offerStop}};
    for (auto [id, offered] : buttons)
        if (auto* button = Controls().Get<QAbstractButton>(id)) {
            button->setVisible(offered);
            if (auto* push = qobject_cast<QPushButton*>(button)) {
                // Qt lets Enter click a default or auto-default button. Turning both off here
                // works together with keyPressEvent, which swallows the key when it reaches the
                // dialog.
                push->setAutoDefault(false);
                push->setDefault(false);
            }
        }
    return true;
}

int CMailErrorDlg::Run()
{
    const int result = DoModal();
    // Whatever is not one of the two offset codes, a cancel included, means stop sending.
    return result == kResultTryAgain ? kMailTryAgain : result == kResultDelete ? kMailDeleteMessage : kMailStopSending;
}

void CMailErrorDlg::OnControl(int id, int code)
{
    if (code != kNotifyClicked)
        return;
    if (id == kTryAgainButton)
        EndDialog(kResultTryAgain);
    else if (id == kDeleteButton)
        EndDialog(kResultDelete);
}

void CMailErrorDlg::keyPressEvent(QKeyEvent* event)
{
    // Enter must not pick an answer by accident.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Accepted, so that the key does not travel on to a parent widget.
        event->accept();
        return;
    }
    CTemplateDialog::keyPressEvent(event);
}

// ---- Add Mail Recipients

CAddRecipientsDlg::CAddRecipientsDlg(CDBDoc& doc, QWidget* parent) : CTemplateDialog(IDD_ADD_MAIL_RECIPIENTS, parent), m_logic(doc) {}

bool CAddRecipientsDlg::OnInitDialog()
{
    CTemplateDialog::OnInitDialog();
    for (int id : {IDC_RECIPIENTS_USERS, IDC_RECIPIENTS_CUSTOMERS})
        if (auto* box = Controls().Get<QCheckBox>(id))
            box->setChecked(true);
    // Comes after both boxes are ticked, because FillList reads their state; the dialog therefore
    // opens with users and customers together.
    FillList();
    return true;
}

void CAddRecipientsDlg::FillList()
{
    auto* users = Controls().Get<QCheckBox>(IDC_RECIPIENTS_USERS);
    auto* customers = Controls().Get<QCheckBox>(IDC_RECIPIENTS_CUSTOMERS);
    // A box that is missing from the dialog counts as not ticked.
    m_logic.Fill(users && users->isChecked(), customers && customers->isChecked());
    FillListWidget(Controls().Get<QListWidget>(IDC_RECIPIENTS_LIST), m_logic.Names());
    if (auto* caption = Controls().Get<QLabel>(IDC_RECIPIENTS_CAPTION))
        caption->setText(QString::fromStdString(m_logic.Caption()));
}

void CAddRecipientsDlg::OnControl(int id, int code)
{
    if (code == kNotifyClicked && (id == IDC_RECIPIENTS_USERS || id == IDC_RECIPIENTS_CUSTOMERS))
        FillList();
}

void CAddRecipientsDlg::OnOK()
{
    // Turned into ids while the list widget still holds the selection; the caller fetches them
    // through Result() after the dialog ends.
    m_result = m_logic.Chosen(SelectedRows(Controls().Get<QListWidget>(IDC_RECIPIENTS_LIST)));
    EndDialog(IDOK);
}

// ---- Send Mail

CSendMailDlg::CSendMailDlg(CDBDoc& doc, QWidget* parent) : CTemplateDialog(IDD_SEND_MAIL, parent), m_doc(doc), m_logic(doc) {}

void CSendMailDlg::Preset(const std::vector<uint32_t>& ids, const std::string& subject, const std::string& body)
{
    // Only stored here: the controls are filled in OnInitDialog, so a call after that would not
    // reach them.
    m_presetIds = ids;
    m_subject = subject;
    m_body = body;
}

bool CSendMailDlg::OnInitDialog()
{
    CTemplateDialog::OnInitDialog();
    // Must come before ShowNames, which shows the recipients the logic holds.
    m_logic.Init(m_presetIds);
    ShowNames();
    if (auto* subject = Controls().Get<QLineEdit>(IDC_SEND_MAIL_SUBJECT))
        subject->setText(QString::fromStdString(m_subject));
    if (auto* body = Controls().Get<QPlainTextEdit>(IDC_SEND_MAIL_MESSAGE)) {
        // Stored text and edit text use different line ends; OnOK makes the opposite conversion.
        body->setPlainText(QString::fromStdString(StoredToEditText(m_body)));
        body->setMinimumSize(420, 200);
    }
    return true;
}

void CSendMailDlg::ShowNames() { FillListWidget(Controls().Get<QListWidget>(IDC_SEND_MAIL_TO), m_logic.Names()); }

void CSendMailDlg::OnControl(int id, int code)
{
    if (code != kNotifyClicked)
        return;
    if (id == IDC_SEND_MAIL_ADD) {
        CAddRecipientsDlg add(m_doc, this);
        // The recipients are added only after OK, and the list is redrawn only if Add reports
        // success.
        if (add.DoModal() == IDOK && m_logic.Add(add.Result()))
            ShowNames();
    } else if (id == IDC_SEND_MAIL_REMOVE) {
        m_logic.Remove(SelectedRows(Controls().Get<QListWidget>(IDC_SEND_MAIL_TO)));
        ShowNames();
    }
}

void CSendMailDlg::OnOK()
{
    // A refusal keeps the dialog open and leaves the members as they were, so the user can correct
    // the input and press OK again.
    if (const std::string refusal = m_logic.SendRefusal(); !refusal.empty()) {
        UI().Warning(refusal);
        return;
    }
    // The limit counts bytes, not characters: 200 two-byte letters take 400 bytes, and the cut
    // keeps 127 of them, 254 bytes, since half a letter may not remain.
    if (auto* subject = Controls().Get<QLineEdit>(IDC_SEND_MAIL_SUBJECT))
        m_subject = Utf8Cut(subject->text().toStdString(), 255);
    if (auto* body = Controls().Get<QPlainTextEdit>(IDC_SEND_MAIL_MESSAGE))
        m_body = EditToStoredText(body->toPlainText().toStdString());
    EndDialog(IDOK);
}

// ---- Templates

CMailTemplateEditDlg::CMailTemplateEditDlg(const std::string& name, const std::string& subject,
                                           const std::string& body, QWidget* parent)
    : CTemplateDialog(IDD_MAIL_TEMPLATE, parent), m_subject(subject), m_body(body)
{
    setWindowTitle(QString::fromStdString("Edit E-Mail Template - " + name));
}

bool CMailTemplateEditDlg::OnInitDialog()
{
    CTemplateDialog::OnInitDialog();
    if (auto* subject = Controls().Get<QLineEdit>(IDC_MAIL_TEMPLATE_SUBJECT))
        subject->setText(QString::fromStdString(StoredToEditText(m_subject)));
    if (auto* body = Controls().Get<QPlainTextEdit>(IDC_MAIL_TEMPLATE_BODY)) {
        body->setPlainText(QString::fromStdString(StoredToEditText(m_body)));
        body->setMinimumSize(480, 260);
    }
    return true;
}

void CMailTemplateEditDlg::OnOK()
{
    // The stored texts hold bytes: cut there, at a character boundary.
    if (auto* subject = Controls().Get<QLineEdit>(IDC_MAIL_TEMPLATE_SUBJECT))
        m_subject = Utf8Cut(EditToStoredText(subject->text().toStdString()), 255);
    // Converted first and cut second, so the limit applies to the text in its stored form, line
    // ends included. The subject above keeps the same order.
    if (auto* body = Controls().Get<QPlainTextEdit>(IDC_MAIL_TEMPLATE_BODY))
        m_body = Utf8Cut(EditToStoredText(body->toPlainText().toStdString()), CLongText::kMaxLength);
    EndDialog(IDOK);
}

CMailTemplatesDlg::CMailTemplatesDlg(CDBDoc& doc, QWidget* parent) : CTemplateDialog(IDD_MAIL_TEMPLATES, parent), m_doc(doc) {}

bool CMailTemplatesDlg::OnInitDialog()
{
    CTemplateDialog::OnInitDialog();
    if (auto* list = Controls().Get<QListWidget>(IDC_MAIL_TEMPLATES_LIST)) {
        // Holds back the list's signals until the end of this block, so adding rows and setting
        // the current one does not call handlers midway.
        QSignalBlocker quiet(list);
        // Template ids start at 1 and rows at 0, so id 3 lands in row 2; OnControl and
        // EditTemplate add 1 to get back. The info is used unchecked, so each id up to the count
        // needs an entry.
        for (uint32_t id = 1; id <= kMailTemplateCount; ++id)
            list->addItem(QString::fromUtf8(GetMailTemplateInfo(id)->name));
        list->setCurrentRow(0);
    }
    if (auto* description = Controls().Get<QLabel>(IDC_MAIL_TEMPLATES_DESCRIPTION))
        description->setMinimumWidth(320);
    return true;
}

void CMailTemplatesDlg::OnControl(int id, int code)
{
    auto* list = Controls().Get<QListWidget>(IDC_MAIL_TEMPLATES_LIST);
    if (!list)
        return;
    if (id == IDC_MAIL_TEMPLATES_LIST && code == kNotifySelChange) {
        // Without a current row the list reports -1, which becomes id 0, below the first template
        // id. A null info empties the description.
        const MailTemplateInfo* info = GetMailTemplateInfo(uint32_t(list->currentRow() + 1));
        if (auto* description = Controls().Get<QLabel>(IDC_MAIL_TEMPLATES_DESCRIPTION))
            description->setText(info ? QString::fromUtf8(info->description) : QString());
    } else if ((id == IDC_MAIL_TEMPLATES_EDIT && code == kNotifyClicked) || (id == IDC_MAIL_TEMPLATES_LIST && code == kNotifyDoubleClick)) {
        EditTemplate(list->currentRow());
    }
}

void CMailTemplatesDlg::EditTemplate(int position)
{
    // The sign is tested before the cast, so a double click or Edit without a current row ends
    // quietly.
    const MailTemplateInfo* info = position >= 0 ? GetMailTemplateInfo(uint32_t(position + 1)) : nullptr;
    if (!info)
        return;
    CLongText subject;
    CLongText body;
    // A failed load ends here, before the editor opens, so empty texts cannot be saved over the
    // stored template.
    if (!LoadMailTemplate(m_doc, info->id, subject, body)) {
        UI().Warning("Database error - cannot load template");
        return;
    }
    CMailTemplateEditDlg edit(info->name, subject.GetString(), body.GetString(), this);
    if (edit.DoModal() != IDOK)
        return;
    if (!SaveMailTemplate(m_doc, info->id, CLongText(edit.Subject().c_str()), CLongText(edit.Body().c_str())))
        UI().Warning("Database error - cannot save template");
}

// ---- services

bool CQtMailDialogs::RunSendMail(CDBDoc& doc, std::vector<uint32_t>& recipients, std::string& subject,
                                 std::string& body)
{
    CSendMailDlg dialog(doc);
    dialog.Preset(recipients, subject, body);
    // The three references serve as input and output: they preset the dialog and are overwritten
    // only after OK, so a cancel leaves the caller's values alone.
    if (dialog.DoModal() != IDOK)
        return false;
    recipients = dialog.Ids();
    subject = dialog.Subject();
    body = dialog.Body();
    return true;
}

void CQtMailDialogs::RunTemplates(CDBDoc& doc)
{
    CMailTemplatesDlg dialog(doc);
    dialog.DoModal();
}

bool CQtMailDialogs::RunAddRecipients(CDBDoc& doc, std::vector<uint32_t>& chosen)
{
    CAddRecipientsDlg dialog(doc);
    if (dialog.DoModal() != IDOK)
        return false;
    chosen = dialog.Result();
    return true;
}

int CQtMailFront::MailErrorBox(const std::string& text, bool offerDelete, bool offerStop, bool offerTryAgain)
{
    CMailErrorDlg box(text, offerDelete, offerStop, offerTryAgain);
    // Set only while Run's nested loop is active, which is when CloseOpenBox can need it. The box
    // is a local object, so the pointer is cleared before it goes out of scope.
    m_errorBox = &box;
    const int answer = box.Run();
    m_errorBox = nullptr;
    return answer;
}

void CQtMailFront::Warning(const std::string& text)
{
    // A box of our own, so that stopping the thread can close it.
    QMessageBox box(QMessageBox::Warning, QApplication::applicationName(), QString::fromStdString(text),
                    QMessageBox::Ok, MainWindow());
    // The text may quote a server's reply: never markup.
    box.setTextFormat(Qt::PlainText);
    m_warning = &box;
    box.exec();
    m_warning = nullptr;
}

// Ending the error box with IDCANCEL makes its Run return kMailStopSending, as if the user had
// stopped. Closing only ends the nested loops; the calls that opened the boxes then return by
// themselves.
void CQtMailFront::CloseOpenBox()
{
    if (m_errorBox)
        m_errorBox->EndDialog(IDCANCEL);
    if (m_warning)
        m_warning->done(QMessageBox::Ok);
}

void CQtMailFront::Post(std::function<void()> call)
{
    // Queued on the application object, so the call runs later in the main thread's event loop and
    // Post returns without waiting for it.
    QMetaObject::invokeMethod(qApp, std::move(call), Qt::QueuedConnection);
}

// The leading :: selects the free function; without it the method would call itself without end.
void CQtMailFront::SetMailStatusIcon(int state) { ::SetMailStatusIcon(state); }
