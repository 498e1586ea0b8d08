#include "app/Security.h"

#include "app/DBDoc.h"
#include "app/DocCommands.h"
#include "app/ProjectSettings.h"
#include "app/RecordWrites.h"
#include "app/SecurityDialogs.h"
#include "app/WriteGate.h"
#include "foundation/ByteOrder.h"
#include "foundation/Streams.h"
#include "foundation/WarningBox.h"
#include "model/User.h"
#include "model/UserGroup.h"
#include "model/UserTable.h"
#include "platform/File.h"
#include "platform/PasswordVerifier.h"
#include "platform/SecretStore.h"
#include "platform/StringTable.h"
#include "store/DBEngine.h"

#include <cstring>

namespace {
CSecurity* g_currentSecurity = nullptr;

constexpr uint32_t kStringSingleUser = 21001;
constexpr uint32_t kStringMultiUser = 21002;
constexpr uint32_t kStringLoggedInElsewhere = 21003;
constexpr uint32_t kStringStoredLoginInvalid = 22926;
constexpr uint32_t kStringGroupUnreadable = 22990;
constexpr uint32_t kStringOpenErrorNumber = 24411;

std::string FileTitle(CDBDoc* doc)
{
    std::string title;
    if (doc && doc->GetEngine())
        doc->GetEngine()->GetFilePath(title);
    return title;
}
}  // namespace

bool StoredSecurityMode(const std::vector<uint8_t>& item, uint16_t& mode)
{
    // Schema, mode, the password's length byte and its text, nothing after.
    if (item.size() < 5 || item.size() != size_t(5) + item[4])
        return false;
    const uint16_t schema = LoadBig16(item.data());
    const uint16_t stored = LoadBig16(item.data() + 2);
    if ((schema != kSecuritySchemaTyped && schema != kSecuritySchemaVerifier) || stored > 1)
        return false;
    // A single-user project whose password no text matches opens for nobody.
    const std::string password(item.begin() + 5, item.end());
    if (stored == 0 && schema == kSecuritySchemaVerifier && !password.empty() &&
        !IsAcceptedPasswordVerifier(password))
        return false;
    mode = stored;
    return true;
}

bool ReplaceStoredSecurityMode(std::vector<uint8_t>& item, uint16_t mode)
{
    uint16_t old = 0;
    if (!StoredSecurityMode(item, old))
        return false;
    StoreBig16(item.data() + 2, mode);
    return true;
}

std::vector<uint8_t> DefaultSecurityItem(uint16_t mode)
{
    // Schema, mode, an empty password (its length byte).
    std::vector<uint8_t> item(5, 0);
    StoreBig16(item.data(), kSecuritySchemaVerifier);
    StoreBig16(item.data() + 2, mode);
    return item;
}

std::string LogonRefusalText(uint16_t result)
{
    if (result == kLoginFileHeldAlone)
        return "Cannot log on: another instance of Orvantile changed the project's mode while the log-on was open. "
               "It is a single-user project, and another instance of Orvantile has it open.";
    return "Cannot log on: another instance of Orvantile kept the project file locked for too long. Try again in a "
           "moment.";
}

namespace {
// The refusal of an engine's log-on step in words; 0 for any other status.
uint16_t LogonRefusalOf(const CDBEngine& engine, uint32_t status)
{
    if (status == dbBusy)
        return engine.MetSingleUserHolder() ? kLoginFileHeldAlone : kLoginFileBusy;
    return 0;
}
}  // namespace

std::string UnusableProjectPasswordText(const std::string& fileTitle)
{
    return "The password of the project file " + fileTitle +
           " is stored in a form that Orvantile does not accept, so no password opens it. The project "
           "password has to be set again.";
}

std::string UnusableUserPasswordText(const std::string& login)
{
    return "The password of the user " + login +
           " is stored in a form that Orvantile does not accept, so no password logs in as this user. Ask "
           "the project's administrator to set the password again.";
}

CSecurity::CSecurity(CDBDoc* doc) : m_doc(doc)
{
    std::memset(m_permissions, 1, sizeof m_permissions);
    g_currentSecurity = this;
}

CSecurity::~CSecurity()
{
    if (g_currentSecurity == this)
        g_currentSecurity = nullptr;
}

CSecurity* CSecurity::GetCurrent()
{
    return g_currentSecurity;
}

void CSecurity::Read(CFile& file)
{
    uint16_t schema = 0;
    ReadShort(file, schema, false);
    if (schema != kSecuritySchemaTyped && schema != kSecuritySchemaVerifier)
        throw uint32_t(1);
    // A cut-short item must not read as single-user with no password: that
    // would open a multi-user project with every command allowed. A mode
    // other than the two is damage, not a mode.
    uint16_t mode = 0;
    std::string stored;
    if (!ReadShort(file, mode, false) || mode > 1 || !ReadPStringCut(file, 255, stored))
        throw uint32_t(1);
    m_mode = mode;
    m_readTypedPassword = false;
    if (schema == kSecuritySchemaTyped && !stored.empty()) {
        // Never kept as typed: the verifier of the lower-cased text.
        m_password = MakePasswordVerifier(FoldPasswordCase(CutText(stored, 32)));
        m_readTypedPassword = true;
    } else {
        m_password = stored;
    }
}

bool CSecurity::ImageHoldsTypedPassword(const uint8_t* data, uint32_t size)
{
    // Schema, mode, then the password's length byte.
    return size >= 5 && LoadBig16(data) == kSecuritySchemaTyped && data[4] != 0;
}

void CSecurity::Write(CFile& file) const
{
    WriteShort(file, kSecuritySchemaVerifier, false);
    WriteShort(file, m_mode, false);
    WritePString(file, m_password, false);
}

bool CSecurity::IsAllowed(uint32_t command) const
{
    if (command == 0)
        return true;
    if (m_currentUser)
        return command <= kSecurityCommandCount && m_permissions[command - 1] != 0;
    return !IsMultiUser();
}

uint8_t CSecurity::GetPermission(uint32_t command) const
{
    return command >= 1 && command <= kSecurityCommandCount ? m_permissions[command - 1] : 0;
}

void CSecurity::SetPermissionsFor(const CUser* person)
{
    std::memset(m_permissions, 1, sizeof m_permissions);
    if (!person)
        return;
    // A person another user deleted keeps the session to its end, and
    // nothing of what the person was allowed.
    if (person->IsGroupUnusable() || person->IsDeleted()) {
        std::memset(m_permissions, 0, sizeof m_permissions);
        return;
    }
    if (const CUserGroup* group = person->GetUserGroup())
        for (uint32_t n = 1; n <= kSecurityCommandCount; ++n)
            if (group->IsCommandDisabled(n))
                m_permissions[n - 1] = 0;
}

bool CSecurity::SetProjectPassword(const std::string& typed)
{
    if (typed.empty()) {
        m_password.clear();
        return true;
    }
    std::string verifier = MakePasswordVerifier(FoldPasswordCase(typed));
    if (verifier.empty())
        return false;
    m_password = std::move(verifier);
    m_readTypedPassword = false;
    return true;
}

bool CSecurity::CheckProjectPassword(const std::string& typed) const
{
    if (m_password.empty())
        return typed.empty();
    return CheckPasswordVerifier(FoldPasswordCase(typed), m_password);
}

uint16_t CSecurity::ValidateLogin(const std::string& userName, const std::string& password, CUser** person)
{
    if (!person)
        return kLoginNoResult;
    *person = nullptr;
    if (userName.empty())
        return kLoginUnknownUser;
    CUserTable* persons = m_doc ? m_doc->GetUserTable() : nullptr;
    if (!persons)
        return kLoginUnknownUser;
    // A person one can log on as goes before a namesake nobody can (the
    // administrator a switch made beside a login left unusable).
    CUser* found = nullptr;
    for (uint32_t i = 1; i <= persons->GetCount() && !(found && found->HasUsableLogin()); ++i) {
        CUser* candidate = static_cast<CUser*>(persons->RecordAt(i));
        if (!candidate || candidate->IsDeleted() || candidate->IsCustomer())
            continue;
        std::string login;
        candidate->GetLogin(login);
        if (FoldPasswordCase(login) == FoldPasswordCase(userName) && (!found || candidate->HasUsableLogin()))
            found = candidate;
    }
    if (!found)
        return kLoginUnknownUser;
    if (!found->CanLogIn())
        return kLoginWrongPassword;
    if (found->HasUnusablePassword())
        return kLoginPasswordUnusable;
    if (!found->CheckPassword(password))
        return kLoginWrongPassword;
    // The user logged in here is not logged in elsewhere.
    CDBEngine* engine = m_doc->GetEngine();
    if (found != m_currentUser && engine && engine->IsOpen()) {
        bool loggedIn = false;
        // Unread for another cause, the engine's own log-in still refuses a
        // user logged in twice; a file another instance holds is said now,
        // the log-in would only wait for it again.
        if (const uint16_t refusal = LogonRefusalOf(*engine, engine->IsUserLoggedIn(found->GetId(), loggedIn)))
            return refusal;
        if (loggedIn) {
            *person = nullptr;
            return kLoginElsewhere;
        }
    }
    *person = found;
    return kLoginValid;
}

int16_t CSecurity::LogIn(const char* userName, const char* password)
{
    if (!IsMultiUser()) {
        if (m_password.empty())
            return 0;
        if (!m_doc)
            return -1;
        if (!IsAcceptedPasswordVerifier(m_password)) {
            // Nothing typed could match: say why instead of asking.
            WarningBox(UnusableProjectPasswordText(FileTitle(m_doc)));
            return -1;
        }
        CFilePasswordLogic logic(m_password, FileTitle(m_doc));
        return DocumentDialogs().RunEnterPassword(*m_doc, logic) ? 0 : -1;
    }
    if (!IsMultiUser() || !m_doc)
        return -1;

    CUser* person = nullptr;
    bool ask = true;
    if (userName && password) {
        const uint16_t r = ValidateLogin(userName, password, &person);
        if (r == kLoginValid) {
            ask = false;
        } else if (r == kLoginPasswordUnusable) {
            WarningBox(UnusableUserPasswordText(userName));
            return -1;
        } else if (r == kLoginFileHeldAlone || r == kLoginFileBusy) {
            WarningBox(LogonRefusalText(r));
            return -1;
        } else {
            WarningBox(TableText(kStringStoredLoginInvalid));
            if (r != kLoginUnknownUser)
                return -1;
        }
    }
    if (ask) {
        CLogonLogic logic(*this, FileTitle(m_doc));
        if (!DocumentDialogs().RunLogon(*m_doc, logic) || !logic.GetPerson())
            return -1;
        person = logic.GetPerson();
    }
    if (person == m_currentUser)
        return 1;
    CDBEngine* engine = m_doc->GetEngine();
    if (m_currentUser) {
        (void)m_currentUser->StampLastLogin();  // only the statistics' "last logged in"
        if (engine)
            (void)engine->LogOut(m_currentUser->GetId());
        m_currentUser = nullptr;
        SetPermissionsFor(nullptr);
    }
    if (engine) {
        // Refuse a login the file does not take: the same user may have
        // logged in elsewhere since the check.
        if (const uint32_t s = engine->LogIn(person->GetId())) {
            if (s == dbAlreadyLoggedIn)
                WarningBox(TableText(kStringLoggedInElsewhere));
            else if (const uint16_t refusal = LogonRefusalOf(*engine, s))
                WarningBox(LogonRefusalText(refusal));
            else
                WarningBox(TableText(kStringOpenErrorNumber) + std::to_string(s));
            return -1;
        }
    }
    m_currentUser = person;
    SetPermissionsFor(person);
    if (person->IsGroupUnusable())
        WarningBox(TableText(kStringGroupUnreadable));
    return 0;
}

uint32_t CSecurity::SetCurrentUser(CUser* person)
{
    m_currentUser = person;
    SetPermissionsFor(person);
    CDBEngine* engine = m_doc ? m_doc->GetEngine() : nullptr;
    if (person && engine && engine->IsOpen())
        return engine->LogIn(person->GetId());
    return 0;
}

void CSecurity::LogOut()
{
    if (IsMultiUser() && m_currentUser && m_doc && m_doc->GetEngine())
        (void)m_doc->GetEngine()->LogOut(m_currentUser->GetId());  // a login left behind is stale once the file closes
    m_mode = 0;
    m_currentUser = nullptr;
    m_password.clear();
    SetPermissionsFor(nullptr);
}

uint32_t CSecurity::ChangePassword()
{
    if (!IsMultiUser()) {
        std::function<bool(const std::string&)> check;
        if (!m_password.empty())
            check = [this](const std::string& typed) { return CheckProjectPassword(typed); };
        CSetPasswordSteps steps(check);
        if (!DocumentDialogs().RunSetPassword(steps))
            return 0;
        const std::string old = m_password;
        if (!SetProjectPassword(steps.GetNewPassword()))
            return dbUnknownError;
        if (m_doc) {
            try {
                m_doc->SaveSecurity();
            } catch (uint32_t status) {
                m_password = old;
                return status;
            }
        }
        return 0;
    }
    if (IsMultiUser() && m_currentUser && m_doc) {
        const uint32_t personId = m_currentUser->GetId();
        std::function<bool(const std::string&)> check;
        // By id: the dialog's own events may catch up and free the person.
        check = [this, personId](const std::string& typed) {
            CUser* person = m_currentUser;
            return person && person->GetId() == personId && person->CheckPassword(typed);
        };
        if (m_currentUser->CheckPassword(""))
            check = nullptr;
        CSetPasswordSteps steps(check);
        if (!DocumentDialogs().RunSetPassword(steps))
            return 0;
        // The user's own password, as the Set Password command the user
        // may still use as the file holds it now; a refusal was told.
        CPermittedAct act(*m_doc, kPermSetPassword);
        if (!act.Pass({}, " Your password was not changed."))
            return 0;
        CUser* person = m_currentUser;
        if (!person || person->GetId() != personId)
            return dbNoRecord;
        // Onto the person as the file holds it, under its lock (an editor of
        // this program's writes its own copy later): held by another user,
        // the change would be refused as written over that user's.
        CRecordEditLock lock(*m_doc, kKindUser, person);
        if (!lock.Held() && !person->IsBeingEdited() &&
            (lock.Status() == dbRecordLocked || lock.Status() == dbNoRecord))
            return lock.Status();
        CUser::StoredPassword old = person->GetStoredPassword();
        if (!person->SetPassword(steps.GetNewPassword()))
            return dbUnknownError;
        if (CUserTable* persons = m_doc ? m_doc->GetUserTable() : nullptr) {
            // The session must not accept a password the file does not hold.
            const uint32_t s = persons->UpdateRecord(person);
            if (s)
                person->RestoreStoredPassword(std::move(old));
            return s;
        }
    }
    return 0;
}

void CSecurity::GetModeName(std::string& name) const
{
    name = TableText(IsMultiUser() ? kStringMultiUser : kStringSingleUser);
}

void CSecurity::GetCommandName(uint32_t command, std::string& name)
{
    name.clear();
    if (command >= 1 && command <= kSecurityCommandCount)
        name = TableText(kCommandNameBase + command - 1);
}

std::string DefaultAdminPassword()
{
    // A keyring that cannot be read answers as one that holds none.
    return SecretStore().Get(kSecretDefaultAdminPassword).value_or("");
}

void FillProjectAdmin(CUser& person, const std::string& password)
{
    person.SetFirstName("Project Admin");
    person.SetLastName("");
    person.SetLogin("admin");
    person.SetPassword(password);
    person.SetNotes("Administrator for this project. Responsible for managing security and backing up this project "
                    "file.");
}
