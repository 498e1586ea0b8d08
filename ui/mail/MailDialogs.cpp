#include "ui/mail/MailDialogs.h"

#include "app/DBDoc.h"
#include "foundation/LongText.h"
#include "foundation/Strings.h"
#include "foundation/Utf8.h"
#include "mail/MailTemplates.h"
#include "platform/UserInterface.h"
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

constexpr int kTryAgainButton = 1339;
constexpr int kDeleteButton = 3;
constexpr int kResultTryAgain = 1000 + kMailTryAgain;
constexpr int kResultDelete = 1000 + kMailDeleteMessage;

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
    list->clear();
    for (const std::string& name : names)
        list->addItem(QString::fromStdString(name));
}

}  // namespace

// ---- Mail Error

CMailErrorDlg::CMailErrorDlg(const std::string& text, bool offerDelete, bool offerStop, bool offerTryAgain,
                             QWidget* parent)
    : CTemplateDialog(255, parent), m_text(text), m_offerDelete(offerDelete), m_offerStop(offerStop),
      m_offerTryAgain(offerTryAgain)
{
}

bool CMailErrorDlg::OnInitDialog()
{
    CTemplateDialog::OnInitDialog();
    if (auto* label = Controls().Get<QLabel>(1338))
        label->setText(QString::fromStdString(m_text));
    const std::pair<int, bool> buttons[] = {
        {kTryAgainButton, m_offerTryAgain}, {kDeleteButton, m_offerDelete}, {IDCANCEL, m_offerStop}};
    for (auto [id, offered] : buttons)
        if (auto* button = Controls().Get<QAbstractButton>(id)) {
            button->setVisible(offered);
            if (auto* push = qobject_cast<QPushButton*>(button)) {
                push->setAutoDefault(false);
                push->setDefault(false);
            }
        }
    return true;
}

int CMailErrorDlg::Run()
{
    const int result = DoModal();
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
        event->accept();
        return;
    }
    CTemplateDialog::keyPressEvent(event);
}

// ---- Add Mail Recipients

CAddRecipientsDlg::CAddRecipientsDlg(CDBDoc& doc, QWidget* parent) : CTemplateDialog(257, parent), m_logic(doc) {}

bool CAddRecipientsDlg::OnInitDialog()
{
    CTemplateDialog::OnInitDialog();
    for (int id : {1345, 1021})
        if (auto* box = Controls().Get<QCheckBox>(id))
            box->setChecked(true);
    FillList();
    return true;
}

void CAddRecipientsDlg::FillList()
{
    auto* users = Controls().Get<QCheckBox>(1345);
    auto* customers = Controls().Get<QCheckBox>(1021);
    m_logic.Fill(users && users->isChecked(), customers && customers->isChecked());
    FillListWidget(Controls().Get<QListWidget>(1346), m_logic.Names());
    if (auto* caption = Controls().Get<QLabel>(1384))
        caption->setText(QString::fromStdString(m_logic.Caption()));
}

void CAddRecipientsDlg::OnControl(int id, int code)
{
    if (code == kNotifyClicked && (id == 1345 || id == 1021))
        FillList();
}

void CAddRecipientsDlg::OnOK()
{
    m_result = m_logic.Chosen(SelectedRows(Controls().Get<QListWidget>(1346)));
    EndDialog(IDOK);
}

// ---- Send Mail

CSendMailDlg::CSendMailDlg(CDBDoc& doc, QWidget* parent) : CTemplateDialog(256, parent), m_doc(doc), m_logic(doc) {}

void CSendMailDlg::Preset(const std::vector<uint32_t>& ids, const std::string& subject, const std::string& body)
{
    m_presetIds = ids;
    m_subject = subject;
    m_body = body;
}

bool CSendMailDlg::OnInitDialog()
{
    CTemplateDialog::OnInitDialog();
    m_logic.Init(m_presetIds);
    ShowNames();
    if (auto* subject = Controls().Get<QLineEdit>(1345))
        subject->setText(QString::fromStdString(m_subject));
    if (auto* body = Controls().Get<QPlainTextEdit>(1344)) {
        body->setPlainText(QString::fromStdString(StoredToEditText(m_body)));
        body->setMinimumSize(420, 200);
    }
    return true;
}

void CSendMailDlg::ShowNames() { FillListWidget(Controls().Get<QListWidget>(1351), m_logic.Names()); }

void CSendMailDlg::OnControl(int id, int code)
{
    if (code != kNotifyClicked)
        return;
    if (id == 1341) {
        CAddRecipientsDlg add(m_doc, this);
        if (add.DoModal() == IDOK && m_logic.Add(add.Result()))
            ShowNames();
    } else if (id == 1342) {
        m_logic.Remove(SelectedRows(Controls().Get<QListWidget>(1351)));
        ShowNames();
    }
}

void CSendMailDlg::OnOK()
{
    if (const std::string refusal = m_logic.SendRefusal(); !refusal.empty()) {
        UI().Warning(refusal);
        return;
    }
    if (auto* subject = Controls().Get<QLineEdit>(1345))
        m_subject = Utf8Cut(subject->text().toStdString(), 255);
    if (auto* body = Controls().Get<QPlainTextEdit>(1344))
        m_body = EditToStoredText(body->toPlainText().toStdString());
    EndDialog(IDOK);
}

// ---- Templates

CMailTemplateEditDlg::CMailTemplateEditDlg(const std::string& name, const std::string& subject,
                                           const std::string& body, QWidget* parent)
    : CTemplateDialog(270, parent), m_subject(subject), m_body(body)
{
    setWindowTitle(QString::fromStdString("Edit E-Mail Template - " + name));
}

bool CMailTemplateEditDlg::OnInitDialog()
{
    CTemplateDialog::OnInitDialog();
    if (auto* subject = Controls().Get<QLineEdit>(1383))
        subject->setText(QString::fromStdString(StoredToEditText(m_subject)));
    if (auto* body = Controls().Get<QPlainTextEdit>(1382)) {
        body->setPlainText(QString::fromStdString(StoredToEditText(m_body)));
        body->setMinimumSize(480, 260);
    }
    return true;
}

void CMailTemplateEditDlg::OnOK()
{
    // The stored texts hold bytes: cut there, at a character boundary.
    if (auto* subject = Controls().Get<QLineEdit>(1383))
        m_subject = Utf8Cut(EditToStoredText(subject->text().toStdString()), 255);
    if (auto* body = Controls().Get<QPlainTextEdit>(1382))
        m_body = Utf8Cut(EditToStoredText(body->toPlainText().toStdString()), CLongText::kMaxLength);
    EndDialog(IDOK);
}

CMailTemplatesDlg::CMailTemplatesDlg(CDBDoc& doc, QWidget* parent) : CTemplateDialog(269, parent), m_doc(doc) {}

bool CMailTemplatesDlg::OnInitDialog()
{
    CTemplateDialog::OnInitDialog();
    if (auto* list = Controls().Get<QListWidget>(1379)) {
        QSignalBlocker quiet(list);
        for (uint32_t id = 1; id <= kMailTemplateCount; ++id)
            list->addItem(QString::fromUtf8(GetMailTemplateInfo(id)->name));
        list->setCurrentRow(0);
    }
    if (auto* description = Controls().Get<QLabel>(1381))
        description->setMinimumWidth(320);
    return true;
}

void CMailTemplatesDlg::OnControl(int id, int code)
{
    auto* list = Controls().Get<QListWidget>(1379);
    if (!list)
        return;
    if (id == 1379 && code == kNotifySelChange) {
        const MailTemplateInfo* info = GetMailTemplateInfo(uint32_t(list->currentRow() + 1));
        if (auto* description = Controls().Get<QLabel>(1381))
            description->setText(info ? QString::fromUtf8(info->description) : QString());
    } else if ((id == 1380 && code == kNotifyClicked) || (id == 1379 && code == kNotifyDoubleClick)) {
        EditTemplate(list->currentRow());
    }
}

void CMailTemplatesDlg::EditTemplate(int position)
{
    const MailTemplateInfo* info = position >= 0 ? GetMailTemplateInfo(uint32_t(position + 1)) : nullptr;
    if (!info)
        return;
    CLongText subject;
    CLongText body;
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

int CQtMailFront::MailErrorBox(const std::string& text, bool offerDelete, bool offerStop, bool offerTryAgain)
{
    CMailErrorDlg box(text, offerDelete, offerStop, offerTryAgain);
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
    m_warning = &box;
    box.exec();
    m_warning = nullptr;
}

void CQtMailFront::CloseOpenBox()
{
    if (m_errorBox)
        m_errorBox->EndDialog(IDCANCEL);
    if (m_warning)
        m_warning->done(QMessageBox::Ok);
}

void CQtMailFront::Post(std::function<void()> call)
{
    QMetaObject::invokeMethod(qApp, std::move(call), Qt::QueuedConnection);
}

void CQtMailFront::SetMailStatusIcon(int state) { ::SetMailStatusIcon(state); }
