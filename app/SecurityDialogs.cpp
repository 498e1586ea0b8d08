/*
 * Decides what each login and password dialog says and whether an OK closes it, while the windows
 * themselves sit behind one replaceable dialogs object. A true from OnOK ends the dialog; a false
 * keeps it open after a message or a move to the next step. Logon hands the typed texts to the
 * security object, whereas the file password is compared here with a copied verifier.
 */
#include "app/SecurityDialogs.h"

#include "app/DBDoc.h"
#include "app/Security.h"
#include "foundation/WarningBox.h"
#include "model/User.h"
#include "platform/PasswordVerifier.h"
#include "platform/StringTable.h"
#include "store/DBEngine.h"

namespace {
constexpr uint32_t kStringPasswordIncorrect = 1000;
constexpr uint32_t kStringPasswordsDiffer = 1001;
constexpr uint32_t kStringLoginInvalid = 21000;
constexpr uint32_t kStringLoggedInElsewhere = 21003;
constexpr uint32_t kStringSetPasswordPrompt = 20100;

IDocumentDialogs g_defaultDialogs;
// Never null, so callers need no check. The installed object is not owned here and must outlive
// its use or be replaced first.
IDocumentDialogs* g_dialogs = &g_defaultDialogs;
}  // namespace

IDocumentDialogs& DocumentDialogs()
{
    return *g_dialogs;
}

void SetDocumentDialogs(IDocumentDialogs* dialogs)
{
    g_dialogs = dialogs ? dialogs : &g_defaultDialogs;
}

// ---- Logon

CLogonLogic::CLogonLogic(CSecurity& security, const std::string& fileTitle)
    : m_security(security), m_title(fileTitle)
{
}

std::string CLogonLogic::WelcomeText() const
{
    return "Welcome to Orvantile";
}

std::string CLogonLogic::PromptText() const
{
    return "Please enter your user name and password for the file: " + m_title;
}

bool CLogonLogic::OnOK(const std::string& userName, const std::string& password)
{
    // One logic object serves repeated tries, so nothing from an earlier try may survive a
    // refusal.
    m_person = nullptr;
    m_givenUp = false;
    CUser* person = nullptr;
    const uint16_t result = m_security.ValidateLogin(userName, password, &person);
    switch (result) {
    case kLoginValid:
        m_person = person;
        return true;
    case kLoginElsewhere:
        WarningBox(TableText(kStringLoggedInElsewhere));
        return false;
    case kLoginPasswordUnusable:
        WarningBox(UnusableUserPasswordText(userName));
        return false;
    case kLoginFileHeldAlone:
    case kLoginFileBusy:
        WarningBox(LogonRefusalText(result));
        // No name typed next gets in while that instance has the file.
        m_givenUp = result == kLoginFileHeldAlone;
        return false;
    // An unknown user and a wrong password share one message, which does not reveal whether the
    // login exists.
    default:
        WarningBox(TableText(kStringLoginInvalid));
        return false;
    }
}

// ---- Enter Password

CFilePasswordLogic::CFilePasswordLogic(std::string verifier, const std::string& fileTitle)
    : m_verifier(std::move(verifier)), m_title(fileTitle)
{
}

std::string CFilePasswordLogic::PromptText() const
{
    return "The file " + m_title + " is password protected. Please enter the password below.";
}

bool CFilePasswordLogic::OnOK(const std::string& typed)
{
    // The verifier was made from folded text, so "Secret" and "secret" both match.
    if (CheckPasswordVerifier(FoldPasswordCase(typed), m_verifier))
        return true;
    WarningBox(TableText(kStringPasswordIncorrect));
    return false;
}

// ---- Set Password

CSetPasswordSteps::CSetPasswordSteps(std::function<bool(const std::string&)> checkOld)
    : m_checkOld(std::move(checkOld)), m_step(m_checkOld ? 1 : 2)
{
}

std::string CSetPasswordSteps::PromptText() const
{
    // Without a current password the steps start at 2, so the prompts are strings 20101 and then
    // 20102.
    return TableText(kStringSetPasswordPrompt + uint32_t(m_step) - 1);
}

bool CSetPasswordSteps::OnOK(const std::string& typed)
{
    const std::string text = FoldPasswordCase(typed);
    switch (m_step) {
    case 1:
        if (m_checkOld && m_checkOld(text))
            m_step = 2;
        else
            WarningBox(TableText(kStringPasswordIncorrect));
        // Even a correct old password returns false, because true would close the dialog before a
        // new one is typed.
        return false;
    case 2:
        m_newPassword = text;
        // An empty text removes the password and needs no repeat.
        if (text.empty())
            return true;
        m_step = 3;
        return false;
    default:
        if (text == m_newPassword)
            return true;
        WarningBox(TableText(kStringPasswordsDiffer));
        // Back to step 2, not 1: the old password was already proven.
        m_newPassword.clear();
        m_step = 2;
        return false;
    }
}

// ---- Active Users

std::vector<std::string> ActiveUserLines(CDBDoc& doc)
{
    std::vector<std::string> lines;
    CDBEngine* engine = doc.GetEngine();
    if (!doc.GetUserTable() || !engine || !engine->IsOpen())
        return lines;
    std::vector<uint32_t> ids;
    if (engine->GetLoggedInUsers(&ids) != 0)
        return lines;
    for (uint32_t id : ids) {
        std::string name;
        // An id without a user record still adds an empty line, keeping one line per login.
        if (CDBRecord* person = doc.FindRecord(kKindUser, id))
            static_cast<CUser*>(person)->GetDisplayName(name);
        lines.push_back(name);
    }
    return lines;
}
