// The mail windows: the Mail Error box, Send Mail, Add Mail Recipients and
// the two template dialogs, and the Qt side of the mail front.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <QPointer>

#include "mail/MailDialogLogic.h"
#include "mail/MailFront.h"
#include "mail/MailService.h"
#include "ui/framework/TemplateDialog.h"

class CDBDoc;
class QMessageBox;

class CMailErrorDlg : public CTemplateDialog {
    Q_OBJECT
public:
    CMailErrorDlg(const std::string& text, bool offerDelete, bool offerStop, bool offerTryAgain,
                  QWidget* parent = nullptr);
    bool OnInitDialog() override;
    // kMailTryAgain, kMailDeleteMessage or kMailStopSending (also for Esc).
    int Run();

protected:
    void OnControl(int id, int code) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    std::string m_text;
    bool m_offerDelete;
    bool m_offerStop;
    bool m_offerTryAgain;
};

class CAddRecipientsDlg : public CTemplateDialog {
    Q_OBJECT
public:
    explicit CAddRecipientsDlg(CDBDoc& doc, QWidget* parent = nullptr);
    bool OnInitDialog() override;
    void OnOK() override;
    const std::vector<uint32_t>& Result() const { return m_result; }

protected:
    void OnControl(int id, int code) override;

private:
    void FillList();

    CAddRecipientsLogic m_logic;
    std::vector<uint32_t> m_result;
};

class CSendMailDlg : public CTemplateDialog {
    Q_OBJECT
public:
    CSendMailDlg(CDBDoc& doc, QWidget* parent = nullptr);
    // Before DoModal; the body with CR line ends.
    void Preset(const std::vector<uint32_t>& ids, const std::string& subject, const std::string& body);
    bool OnInitDialog() override;
    void OnOK() override;

    const std::vector<uint32_t>& Ids() const { return m_logic.Ids(); }
    const std::string& Subject() const { return m_subject; }
    const std::string& Body() const { return m_body; }

protected:
    void OnControl(int id, int code) override;

private:
    void ShowNames();

    CDBDoc& m_doc;
    CSendMailLogic m_logic;
    std::vector<uint32_t> m_presetIds;
    std::string m_subject;
    std::string m_body;
};

class CMailTemplateEditDlg : public CTemplateDialog {
    Q_OBJECT
public:
    // Texts with CR line ends.
    CMailTemplateEditDlg(const std::string& name, const std::string& subject, const std::string& body,
                         QWidget* parent = nullptr);
    bool OnInitDialog() override;
    void OnOK() override;
    const std::string& Subject() const { return m_subject; }
    const std::string& Body() const { return m_body; }

private:
    std::string m_subject;
    std::string m_body;
};

class CMailTemplatesDlg : public CTemplateDialog {
    Q_OBJECT
public:
    explicit CMailTemplatesDlg(CDBDoc& doc, QWidget* parent = nullptr);
    bool OnInitDialog() override;
    // Edits the template at the list position (0-based).
    void EditTemplate(int position);

protected:
    void OnControl(int id, int code) override;

private:
    CDBDoc& m_doc;
};

class CQtMailDialogs : public IMailDialogs {
public:
    bool RunSendMail(CDBDoc& doc, std::vector<uint32_t>& recipients, std::string& subject,
                     std::string& body) override;
    void RunTemplates(CDBDoc& doc) override;
    bool RunAddRecipients(CDBDoc& doc, std::vector<uint32_t>& chosen) override;
};

// Boxes for the mail work, owned by the main window; the mail thread's
// requests arrive here as queued calls.
class CQtMailFront : public IMailFront {
public:
    int MailErrorBox(const std::string& text, bool offerDelete, bool offerStop, bool offerTryAgain) override;
    void Warning(const std::string& text) override;
    void CloseOpenBox() override;
    void Post(std::function<void()> call) override;
    void SetMailStatusIcon(int state) override;

private:
    QPointer<CMailErrorDlg> m_errorBox;
    QPointer<QMessageBox> m_warning;
};
