// The windows of the login, password, active-user and project information
// dialogs over their logic in app/, and the service that runs them.
#pragma once

#include "app/SecurityDialogs.h"
#include "ui/framework/TemplateDialog.h"

#include <string>

// Puts windows over objects that the caller owns: the logon, password and active-user dialogs keep
// references to them, so those objects must outlive the dialog. The project information dialog
// instead holds its own name and description, set before it runs and read after OK.
// CQtDocumentDialogs ties these together, with a dialog living for one call and a bool telling
// whether the user confirmed.
class CDBDoc;

class CLogonDlg : public CTemplateDialog {
public:
    CLogonDlg(CLogonLogic& logic, QWidget* parent = nullptr);
    bool OnInitDialog() override;
    void OnOK() override;

private:
    CLogonLogic& m_logic;
};

class CFilePasswordDlg : public CTemplateDialog {
public:
    CFilePasswordDlg(CFilePasswordLogic& logic, QWidget* parent = nullptr);
    bool OnInitDialog() override;
    void OnOK() override;

private:
    CFilePasswordLogic& m_logic;
};

class CSetPasswordDlg : public CTemplateDialog {
public:
    CSetPasswordDlg(CSetPasswordSteps& steps, QWidget* parent = nullptr);
    bool OnInitDialog() override;
    void OnOK() override;

private:
    // Shows the current prompt over an emptied edit; used at the start and after each entry that
    // does not finish the steps.
    void ShowStep();
    CSetPasswordSteps& m_steps;
};

class CActiveUsersDlg : public CTemplateDialog {
public:
    CActiveUsersDlg(CDBDoc& doc, QWidget* parent = nullptr);
    bool OnInitDialog() override;

private:
    CDBDoc& m_doc;
};

class CProjectInfoDlg : public CTemplateDialog {
public:
    explicit CProjectInfoDlg(QWidget* parent = nullptr);
    void SetName(const std::string& name) { m_name = name; }
    // CR line ends, as stored.
    void SetDescription(const std::string& text);
    // Not owned, and may be null; set it before OnInitDialog, which reads the project facts from
    // it.
    void SetDocument(CDBDoc* doc) { m_doc = doc; }
    const std::string& GetName() const { return m_name; }
    std::string GetDescription() const;
    bool OnInitDialog() override;

protected:
    void DoDataExchange(CDataExchange& dx) override;

private:
    std::string m_name;
    std::string m_description;  // LF line ends while shown
    CDBDoc* m_doc = nullptr;
};

class CQtDocumentDialogs : public IDocumentDialogs {
public:
    bool RunLogon(CDBDoc& doc, CLogonLogic& logic) override;
    bool RunEnterPassword(CDBDoc& doc, CFilePasswordLogic& logic) override;
    bool RunSetPassword(CSetPasswordSteps& steps) override;
    // Both strings go in as the starting values and are replaced when the result is true.
    bool RunProjectInfo(CDBDoc& doc, std::string& name, std::string& description) override;
    void RunActiveUsers(CDBDoc& doc) override;
};
