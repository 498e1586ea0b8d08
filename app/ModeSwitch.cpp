#include "app/ModeSwitch.h"

#include "app/CommandText.h"
#include "app/DBDoc.h"
#include "app/DocCommands.h"
#include "app/Security.h"
#include "foundation/Status.h"
#include "foundation/WarningBox.h"
#include "model/User.h"
#include "model/UserGroup.h"
#include "model/UserTable.h"
#include "platform/UserInterface.h"
#include "store/DBEngine.h"
#include "store/DBStatus.h"
#include "store/FourCC.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

namespace {

int CompareNoCaseText(const std::string& a, const std::string& b)
{
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const int ca = std::tolower(static_cast<unsigned char>(a[i]));
        const int cb = std::tolower(static_cast<unsigned char>(b[i]));
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

CUserGroup* FindAdministrationGroup(CUserGroupTable& groups)
{
    for (uint32_t i = 1; i <= groups.GetCount(); ++i) {
        auto* g = dynamic_cast<CUserGroup*>(groups.RecordAt(i));
        std::string name;
        if (g && !g->IsDeleted())
            g->GetName(name);
        if (g && CompareNoCaseText(name, "Administration") == 0)
            return g;
    }
    return nullptr;
}

// The administrator a project without logins gets before it is shared, and
// what making it wrote, so that a switch that fails takes it all back.
class CProjectAdmin {
public:
    explicit CProjectAdmin(CDBDoc& doc) : m_doc(doc) {}

    // The person, in the "Administration" group (found or made); 0 or the
    // status of the write that failed, with everything written taken back.
    uint32_t Add()
    {
        CUserTable& persons = *m_doc.GetUserTable();
        CUserGroupTable& groups = *m_doc.GetUserGroupTable();
        auto* admin = static_cast<CUser*>(persons.NewRecord());
        if (!admin)
            throw uint32_t(kStatusNilP);
        // Read once: a second read of a locked keyring would ask again, and
        // could answer otherwise than the first.
        m_password = DefaultAdminPassword();
        FillProjectAdmin(*admin, m_password);
        if (const DBStatus st = persons.AddRecord(admin)) {
            delete admin;
            return st;
        }
        m_admin = admin;
        m_group = FindAdministrationGroup(groups);
        if (!m_group) {
            auto* group = static_cast<CUserGroup*>(groups.NewRecord());
            group->SetName("Administration");
            group->SetDescription("Project file administration");
            if (const DBStatus st = groups.AddRecord(group)) {
                delete group;
                TakeBack();
                return st;
            }
            m_group = group;
            m_groupMade = true;
        }
        // AddMember stores the group (an answer up to 1000 is a position).
        if (const uint32_t st = m_group->AddMember(admin->GetId()); st > 1000) {
            TakeBack();
            return st;
        }
        m_member = true;
        admin->SetUserGroupId(m_group->GetId());
        if (const DBStatus st = persons.UpdateRecord(admin)) {
            TakeBack();
            return st;
        }
        return 0;
    }

    // What Add wrote goes again, the records as a delete here frees them.
    // A delete that fails leaves a person or group nobody refers to.
    void TakeBack()
    {
        if (m_groupMade) {
            Remove(*m_doc.GetUserGroupTable(), kKindUserGroup, m_group);
        } else if (m_member && m_group->RemoveMember(m_admin->GetId())) {
            // Left listing a person who is gone, the group still works.
            (void)m_doc.GetUserGroupTable()->UpdateRecord(m_group);
        }
        if (m_admin)
            Remove(*m_doc.GetUserTable(), kKindUser, m_admin);
        m_admin = nullptr;
        m_group = nullptr;
        m_groupMade = m_member = false;
    }

    bool Made() const { return m_admin != nullptr; }
    // The password the administrator was made with.
    const std::string& Password() const { return m_password; }

private:
    void Remove(CDBRecordList& table, uint32_t kind, CDBRecord* record)
    {
        if (table.DeleteRecord(record, false) == dbOK)
            m_doc.FreeRecord(nullptr, kind, record, RecordFreeing::deletedHere);
    }

    CDBDoc& m_doc;
    CUser* m_admin = nullptr;
    CUserGroup* m_group = nullptr;
    bool m_groupMade = false;
    bool m_member = false;
    std::string m_password;
};

// The persons who can log on (HasUsableLogin) and belong to no group that
// exists; someone tells whether any of them can log on and work (no group,
// or one that reads). A customer's login, or one whose password no text
// matches, lets nobody in.
std::vector<CUser*> GrouplessLogins(CDBDoc& doc, bool& someone)
{
    CUserTable* persons = doc.GetUserTable();
    std::vector<CUser*> groupless;
    someone = false;
    for (uint32_t i = 1; i <= persons->GetCount(); ++i) {
        auto* person = dynamic_cast<CUser*>(persons->RecordAt(i));
        if (!person || !person->HasUsableLogin())
            continue;
        if (!person->IsGroupUnusable())
            someone = true;
        if (person->GetUserGroupId() == 0 || !doc.FindRecord(kKindUserGroup, person->GetUserGroupId()))
            groupless.push_back(person);
    }
    return groupless;
}

// Puts the persons into the "Administration" group (made when missing);
// a failure is said and leaves the rest groupless, which denies them
// nothing and locks nobody out.
void GroupAsAdministrators(CDBDoc& doc, const std::vector<CUser*>& persons)
{
    CUserGroupTable* groups = doc.GetUserGroupTable();
    CUserGroup* group = FindAdministrationGroup(*groups);
    if (!group) {
        group = static_cast<CUserGroup*>(groups->NewRecord());
        group->SetName("Administration");
        group->SetDescription("Project file administration");
        if (const DBStatus st = groups->AddRecord(group)) {
            delete group;
            WarningBox(FormatInt("Error %d occured while adding the administration group.", st));
            return;
        }
    }
    for (CUser* person : persons) {
        uint32_t st = group->AddMember(person->GetId());
        if (st <= 1000)
            st = 0;
        if (!st) {
            person->SetUserGroupId(group->GetId());
            st = doc.GetUserTable()->UpdateRecord(person);
        }
        if (st) {
            WarningBox(FormatInt("Error %d occured while adding a user to the administration group.", st));
            return;
        }
    }
}

std::string AccessTypeFailureText(uint32_t status)
{
    return FormatInt("Error %d occured while setting the project file's access type. The project is a single-user "
                     "project now; the next open of the project sets the access type to match.",
                     status);
}

const char kOpenElsewhereText[] =
    "Cannot change to single user while another instance of Orvantile has the project open. Ask the others to "
    "close the project and try again.";

// Going single-user takes the project from everybody else: asked against
// the file as it is now (a change of this user's rights that was not heard
// yet counts). Whoever else has the file open, logged in or not, is met
// when the switch takes the file alone: that instance would go on as if
// the file were shared.
bool MaySwitchToSingleUser(CDBDoc& doc)
{
    doc.CatchUpNow();
    if (!doc.IsAllowed(kPermToggleMode)) {
        std::string name;
        doc.GetCommandName(kPermToggleMode, name);
        WarningBox("You do not have permission to use \"" + name + "\".");
        return false;
    }
    return !doc.RefusedWhileOthersLoggedIn("Cannot change to single user until all other users log out.");
}

// The user who switched goes on logged in: as the administrator the switch
// made, else as whoever the log-on box is answered with; a cancel is told
// how to log in later, since nothing is offered to nobody.
void LogInAfterGoingShared(CDBDoc& doc, const CProjectAdmin& admin)
{
    // A login kept from before the project was made single-user in this
    // run goes on while the file still lists it, and its person as one
    // who can log on: a person deleted or whose login was taken away meanwhile
    // is not let back in by the switch.
    if (CUser* kept = doc.GetCurrentUser()) {
        std::vector<uint32_t> ids;
        const bool listed = doc.GetEngine()->GetLoggedInUsers(&ids) == dbOK &&
                            std::find(ids.begin(), ids.end(), kept->GetId()) != ids.end();
        CDBRecordList::StoredState state = CDBRecordList::StoredState::same;
        const bool usable = doc.ReadRecordAgain(kKindUser, kept, state) == dbOK &&
                            state != CDBRecordList::StoredState::gone && kept->HasUsableLogin() &&
                            !kept->IsCustomer();
        if (listed && usable)
            return;
        if (listed)
            (void)doc.GetEngine()->LogOut(kept->GetId());  // left behind, the entry is stale once the file closes
        (void)doc.GetSecurity()->SetCurrentUser(nullptr);  // nobody: nothing asked of the engine
    }
    // As the administrator the switch made, with the password it was made with.
    const bool adminMade = admin.Made();
    if (LogInAsCommand(doc, adminMade ? "admin" : nullptr, adminMade ? admin.Password().c_str() : nullptr))
        return;
    UI().MessageBox("The project is a multi-user project now, and nobody is logged in. Choose File > Log In User to "
                    "log in.",
                    MsgIcon::information, MsgButtons::ok);
}

}  // namespace

bool SwitchProjectMode(CDBDoc& doc, uint16_t mode)
{
    CDBEngine* engine = doc.GetEngine();
    CSecurity* security = doc.GetSecurity();
    if (!engine || !security)
        return false;
    if (mode == 0 && !MaySwitchToSingleUser(doc))
        return false;
    // Held alone to its end, so that no instance opens the file meanwhile
    // and finds it shared in one look and single-user in the next.
    struct Alone {
        CDBEngine* engine = nullptr;
        ~Alone()
        {
            if (engine)
                engine->ShareFileAgain();
        }
    } alone;
    if (mode == 0) {
        if (!engine->TakeFileAlone()) {
            WarningBox(kOpenElsewhereText);
            return false;
        }
        alone.engine = engine;
    }
    const uint16_t oldMode = security->GetSecurityMode();
    const uint16_t oldLocking = engine->IsLockingEnabled();

    // Going shared, someone must be able to log in before the mode says
    // that everybody must: the administrator is stored first.
    CProjectAdmin admin(doc);
    std::vector<CUser*> toGroup;
    if (mode != 0) {
        bool someone = false;
        toGroup = GrouplessLogins(doc, someone);
        if (!someone) {
            if (const uint32_t st = admin.Add()) {
                WarningBox(FormatInt("Error %d occured while adding the project administrator. The project stays a "
                                     "single-user project.",
                                     st));
                return false;
            }
        }
        if (!toGroup.empty() &&
            !UI().AskYesNo(FormatInt("%d users with a login name belong to no user group, and a user without a "
                                     "group is denied no command. Put them into the \"Administration\" group?",
                                     static_cast<long long>(toGroup.size()))))
            toGroup.clear();
    }

    // The security item's mode commits the switch. Locking is on whenever
    // either of them says shared: going shared it is switched on before
    // the mode, going single-user after it, so that a file cut short
    // between the two opens as single-user with locking, which works.
    auto setLocking = [&](uint16_t flag) -> uint32_t { return engine->SetLockingEnabled(flag); };
    auto saveMode = [&](uint16_t value) -> uint32_t {
        security->SetSecurityMode(value);
        try {
            doc.SaveSecurity();
            return 0;
        } catch (uint32_t s) {
            security->SetSecurityMode(oldMode);
            return s ? s : uint32_t(dbUnknownError);
        }
    };
    uint32_t status = 0;
    if (mode != 0) {
        status = setLocking(1);
        if (!status)
            status = saveMode(mode);
    } else {
        status = saveMode(mode);
        if (!status) {
            // The file lock taken while still shared stays held once the
            // file is single-user, as an open of a single-user file holds
            // it: no other instance opens the file meanwhile. Not taken, the
            // switch goes on as before.
            const bool held = engine->Lock(true) == dbOK;
            if (const uint32_t st = setLocking(0)) {
                // Single-user with the file still shared works, and no other
                // instance opens it so (the open sets its access type while
                // alone, or refuses); the engine goes on as the file says.
                (void)setLocking(oldLocking);  // a second failure leaves what the next open reads
                if (held)
                    (void)engine->Unlock(false);  // still shared: the lock goes as after any operation
                WarningBox(AccessTypeFailureText(st));
            }
            doc.ForgetAssignedCount();
            return true;
        }
    }
    if (status) {
        const bool lockingBack = setLocking(oldLocking) == dbOK;
        admin.TakeBack();
        const std::string stays =
            oldMode ? " The project stays a multi-user project." : " The project stays a single-user project.";
        if (!lockingBack) {
            WarningBox(FormatInt("Error %d occured while changing the project's mode, and the project file's access "
                                 "type could not be set back.",
                                 status) +
                       stays + " The next open of the project sets the access type to match.");
            return false;
        }
        WarningBox(FormatInt("Error %d occured while changing the project's mode.", status) + stays);
        return false;
    }
    if (!toGroup.empty())
        GroupAsAdministrators(doc, toGroup);
    // The file lock the single-user open kept goes with the switch, as after
    // any operation of a shared file: others open and log on at once.
    (void)engine->Unlock(false);  // nothing written under it waits for a flush
    doc.StartLookingForChanges();
    LogInAfterGoingShared(doc, admin);
    return true;
}

uint32_t MatchAccessTypeToMode(CDBEngine& engine, uint16_t mode)
{
    const uint16_t wanted = mode != 0 ? 1 : 0;
    if (engine.IsLockingEnabled() == wanted)
        return 0;
    if (wanted == 1) {
        // A failed write leaves the file and the engine single-user, which
        // the open's mismatch warning then says. Shared, the file lock the
        // single-user open took goes as after any operation.
        if (engine.SetLockingEnabled(1) == dbOK)
            (void)engine.Unlock(false);  // nothing written under it waits for a flush
        return 0;
    }
    // Others opening the file at this moment want it alone too: one of
    // them gets it.
    if (!engine.TakeFileAloneAmongOpeners(kDBSingleUserWaitTicks))
        return kOpenSingleUserInUse;
    // The file lock taken while still shared stays held once the file is
    // single-user, as an open of a single-user file holds it.
    if (engine.Lock(true) == dbOK) {
        if (const uint32_t st = engine.SetLockingEnabled(0)) {
            // Still shared, as the file says, and so is the engine: the lock
            // goes as after any operation.
            (void)engine.Unlock(false);  // nothing written under it waits for a flush
            WarningBox(AccessTypeFailureText(st));
        }
    }
    engine.ShareFileAgain();
    return 0;
}
