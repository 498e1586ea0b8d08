#include "app/ModeSwitch.h"

#include "app/CommandText.h"
#include "app/DBDoc.h"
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

}  // namespace

bool SwitchProjectMode(CDBDoc& doc, uint16_t mode)
{
    CDBEngine* engine = doc.GetEngine();
    CSecurity* security = doc.GetSecurity();
    if (!engine || !security)
        return false;
    if (doc.RefusedWhileOthersLoggedIn("Cannot change to single user until all other users log out."))
        return false;
    const uint16_t oldMode = security->GetSecurityMode();
    const uint16_t oldLocking = engine->IsLockingEnabled();
    uint32_t status = engine->SetLockingEnabled(mode);
    if (!status) {
        security->SetSecurityMode(mode);
        try {
            doc.SaveSecurity();
        } catch (uint32_t s) {
            status = s ? s : dbUnknownError;
        }
    }
    if (status) {
        security->SetSecurityMode(oldMode);
        if (engine->SetLockingEnabled(oldLocking) != dbOK) {
            WarningBox(FormatInt("Error %d occured while changing the project's mode, and the project file's access "
                                 "type could not be set back. Close the project and open it again.",
                                 status));
            return false;
        }
        WarningBox(FormatInt("Error %d occured while changing the project's mode.", status));
        return false;
    }
    if (mode == 0)
        return true;

    // Someone must be able to log in, and nobody should be left without a
    // group (a groupless user is denied nothing).
    CUserTable* persons = doc.GetUserTable();
    CUserGroupTable* groups = doc.GetUserGroupTable();
    std::vector<CUser*> logins;
    for (uint32_t i = 1; i <= persons->GetCount(); ++i) {
        auto* person = dynamic_cast<CUser*>(persons->RecordAt(i));
        std::string login;
        if (person && !person->IsDeleted())
            person->GetLogin(login);
        if (!login.empty())
            logins.push_back(person);
    }
    std::vector<CUser*> toGroup;
    if (logins.empty()) {
        auto* admin = static_cast<CUser*>(persons->NewRecord());
        if (!admin)
            throw uint32_t(kStatusNilP);
        FillProjectAdmin(*admin);
        if (const DBStatus st = persons->AddRecord(admin)) {
            delete admin;
            WarningBox(FormatInt("Error %d occured while adding the project administrator.", st));
            return true;
        }
        toGroup.push_back(admin);
    } else {
        for (CUser* person : logins)
            if (person->GetUserGroupId() == 0 || !doc.FindRecord(kKindUserGroup, person->GetUserGroupId()))
                toGroup.push_back(person);
        if (!toGroup.empty() &&
            !UI().AskYesNo(FormatInt("%d users with a login name belong to no user group, and a user without a "
                                     "group is denied no command. Put them into the \"Administration\" group?",
                                     static_cast<long long>(toGroup.size()))))
            toGroup.clear();
    }
    if (toGroup.empty())
        return true;
    CUserGroup* group = nullptr;
    for (uint32_t i = 1; i <= groups->GetCount() && !group; ++i) {
        auto* g = dynamic_cast<CUserGroup*>(groups->RecordAt(i));
        std::string name;
        if (g && !g->IsDeleted())
            g->GetName(name);
        if (g && CompareNoCaseText(name, "Administration") == 0)
            group = g;
    }
    if (!group) {
        group = static_cast<CUserGroup*>(groups->NewRecord());
        group->SetName("Administration");
        group->SetDescription("Project file administration");
        if (const DBStatus st = groups->AddRecord(group)) {
            delete group;
            WarningBox(FormatInt("Error %d occured while adding the administration group.", st));
            return true;
        }
    }
    for (CUser* person : toGroup) {
        uint32_t st = group->AddMember(person->GetId());
        if (st <= 1000)
            st = 0;
        person->SetUserGroupId(group->GetId());
        if (!st)
            st = persons->UpdateRecord(person);
        if (st) {
            WarningBox(FormatInt("Error %d occured while adding a user to the administration group.", st));
            break;
        }
    }
    return true;
}

