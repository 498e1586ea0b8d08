// The logic of the login and password dialogs, apart from their windows:
// each window shows the prompt, hands the typed texts to OnOK and closes
// when told. The dialogs themselves are reached through IDocumentDialogs.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class CDBDoc;
class CSecurity;
class CUser;

// "Logon": user name and password.
class CLogonLogic {
public:
    CLogonLogic(CSecurity& security, const std::string& fileTitle);
    std::string WelcomeText() const;  // "Welcome to Orvantile"
    std::string PromptText() const;
    // True: close with OK (GetPerson is the validated person). False: the
    // message was shown; empty both edits and focus the user name.
    bool OnOK(const std::string& userName, const std::string& password);
    CUser* GetPerson() const { return m_person; }
    // After a false OnOK: no log-on can be had (said), close as cancelled.
    bool GivenUp() const { return m_givenUp; }

private:
    CSecurity& m_security;
    std::string m_title;
    CUser* m_person = nullptr;
    bool m_givenUp = false;
};

// "Enter Password": the project password of a single-user project.
class CFilePasswordLogic {
public:
    CFilePasswordLogic(std::string verifier, const std::string& fileTitle);
    std::string PromptText() const;
    // True: close with OK. False: "Password incorrect" was shown; empty
    // the edit.
    bool OnOK(const std::string& typed);

private:
    std::string m_verifier;
    std::string m_title;
};

// "Set Password": old password (when there is one), new, new again.
class CSetPasswordSteps {
public:
    // checkOld: whether a typed (lower-cased) text is the current password;
    // none when there is no current password (the steps start at 2).
    explicit CSetPasswordSteps(std::function<bool(const std::string&)> checkOld);
    int GetStep() const { return m_step; }
    std::string PromptText() const;  // string 20100 + step - 1
    // True: close with OK and GetNewPassword. False: stay (the edit is
    // emptied and the prompt shown again).
    bool OnOK(const std::string& typed);
    // Lower-cased; empty removes the password.
    const std::string& GetNewPassword() const { return m_newPassword; }

private:
    std::function<bool(const std::string&)> m_checkOld;
    int m_step = 1;
    std::string m_newPassword;
};

// "Active Users": one line per login of the open file, the person's
// display name or an empty line.
std::vector<std::string> ActiveUserLines(CDBDoc& doc);

// The dialogs of the document's logic; the windows layer installs the real
// ones. The default cancels every dialog.
class IDocumentDialogs {
public:
    virtual ~IDocumentDialogs() = default;
    virtual bool RunLogon(CDBDoc& doc, CLogonLogic& logic) { return false; }
    virtual bool RunEnterPassword(CDBDoc& doc, CFilePasswordLogic& logic) { return false; }
    virtual bool RunSetPassword(CSetPasswordSteps& steps) { return false; }
    // name and description in, the edited texts out (CR line ends).
    virtual bool RunProjectInfo(CDBDoc& doc, std::string& name, std::string& description) { return false; }
    virtual void RunActiveUsers(CDBDoc& doc) {}
};

IDocumentDialogs& DocumentDialogs();
void SetDocumentDialogs(IDocumentDialogs* dialogs);  // nullptr restores the default
