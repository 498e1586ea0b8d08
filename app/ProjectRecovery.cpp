#include "app/ProjectRecovery.h"

#include "app/ProjectInfo.h"
#include "app/ProjectSettings.h"
#include "app/Security.h"
#include "foundation/WarningBox.h"
#include "model/DocBase.h"
#include "model/User.h"
#include "model/UserGroup.h"
#include "platform/File.h"
#include "platform/UserInterface.h"
#include "store/DBEngine.h"
#include "store/Recovery.h"

#include <memory>
#include <set>
#include <vector>

namespace {

std::string Counted(uint32_t count, const char* what)
{
    return std::to_string(count) + " " + what + (count == 1 ? "" : "s");
}

// Whether anybody could work in the copy as a multi-user project.
enum class Logons { someone, nobody, noGroup };

// What the copy holds that decides whether it can be opened and used.
struct CopyState {
    bool security = false;     // 'misc' item 1 is there
    uint16_t mode = 0;         // its mode, when it reads
    bool modeRead = false;
    bool projectInfo = false;  // 'misc' item 2 is there
    Logons logons = Logons::nobody;
};

bool HasItem(CDBEngine& engine, uint32_t id, std::vector<uint8_t>& item)
{
    return engine.ReadRecord(kKindMisc, id, item) != dbNoRecord;
}

// Somebody can log on (CUser::HasUsableLogin) and is refused nothing for
// want of a group (none, or one that was recovered and reads).
Logons WhoCanLogOn(CDBEngine& engine)
{
    std::set<uint32_t> groups;
    uint32_t count = 0;
    if (engine.GetRecordCount(kKindUserGroup, count) == dbOK)
        for (uint32_t i = 1; i <= count; ++i) {
            std::vector<uint8_t> data;
            uint32_t id = 0;
            if (engine.ReadRecordAt(kKindUserGroup, i, data, id) != dbOK)
                continue;
            try {
                const CUserGroup group(data.data(), uint32_t(data.size()), nullptr);
                if (!group.IsDamaged())
                    groups.insert(id);
            } catch (...) {
                // An image that does not read is no group anybody can use.
            }
        }
    Logons logons = Logons::nobody;
    count = 0;
    if (engine.GetRecordCount(kKindUser, count) != dbOK)
        return logons;
    for (uint32_t i = 1; i <= count; ++i) {
        std::vector<uint8_t> data;
        uint32_t id = 0;
        if (engine.ReadRecordAt(kKindUser, i, data, id) != dbOK)
            continue;
        try {
            const CUser person(data.data(), uint32_t(data.size()), nullptr);
            if (!person.HasUsableLogin())
                continue;
            if (person.GetUserGroupId() == 0 || groups.count(person.GetUserGroupId()))
                return Logons::someone;
            logons = Logons::noGroup;
        } catch (...) {
            // Nobody logs on as a person whose image does not read.
        }
    }
    return logons;
}

bool ReadCopyState(const std::string& path, CopyState& state)
{
    CDBEngine engine;
    if (engine.Open(path) != dbOK)
        return false;
    std::vector<uint8_t> item;
    state.security = HasItem(engine, kMiscSecurity, item);
    state.modeRead = state.security && StoredSecurityMode(item, state.mode);
    state.projectInfo = HasItem(engine, kMiscProjectInfo, item);
    state.logons = WhoCanLogOn(engine);
    engine.Close();
    return true;
}

// Single-user security on a file opened without locking; 0 or the status.
uint32_t MakeSingleUser(const std::string& path)
{
    CDBEngine engine;
    uint32_t status = engine.Open(path);
    std::vector<uint8_t> item;
    if (status == dbOK)
        status = engine.ReadRecord(kKindMisc, kMiscSecurity, item);
    if (status == dbOK && !ReplaceStoredSecurityMode(item, 0))
        status = dbFileError;
    if (status == dbOK)
        status = engine.SetLockingEnabled(0);
    if (status == dbOK)
        status = engine.UpdateRecord(kKindMisc, kMiscSecurity, item);
    engine.Close();
    return status;
}

// Writes the settings items an open cannot do without, with their
// defaults: the security (multi-user when somebody can log on, else
// single-user without a password) and the project information. 0 or the
// status.
uint32_t RebuildSettings(const std::string& path, const CopyState& state, uint16_t mode)
{
    CDBEngine engine;
    uint32_t status = engine.Open(path);
    if (status == dbOK && !state.projectInfo) {
        CProjectInfo info(nullptr);
        CMemFile file;
        info.Write(file);
        status = engine.WriteRecord(kKindMisc, file.Bytes().data(), uint32_t(file.Bytes().size()), kMiscProjectInfo,
                                    dbWriteKeep);
    }
    if (status == dbOK && !state.security) {
        const std::vector<uint8_t> item = DefaultSecurityItem(mode);
        if (mode == 0)
            status = engine.SetLockingEnabled(0);
        if (status == dbOK)
            status = engine.WriteRecord(kKindMisc, item.data(), uint32_t(item.size()), kMiscSecurity, dbWriteKeep);
    }
    engine.Close();
    return status;
}

std::string RebuiltText(const CopyState& state, uint16_t mode)
{
    std::string lost;
    if (!state.security)
        lost = mode ? "its security settings (it is a multi-user project now; its users log on as before)"
                    : "its security settings (it is a single-user project now, without a password)";
    if (!state.projectInfo)
        lost += std::string(lost.empty() ? "" : " and ") +
                "its project information (name, description, where attachments are stored, default assignments)";
    std::string text = "Some settings of the recovered project could not be recovered and were set to their "
                       "defaults: " + lost + ".";
    if (!state.projectInfo)
        text += "\nIf the project kept its attachments in a directory, choose that directory again with File > "
                "Project Admin > Attachment Settings.";
    return text;
}

}  // namespace

std::string RecoverProject(const std::string& damagedPath)
{
    CRecoveredFile copy;
    const int32_t result = RecoverProjectFile(damagedPath, &copy);
    if (result != 0) {
        ReportRecoveryResult(result);
        return {};
    }
    IUserInterface& ui = UI();
    (void)ui.MessageBox("The project file was recovered into \"" + copy.path + "\": " +
                            Counted(copy.defects, "defect record") + ", " + Counted(copy.persons, "person record") +
                            " and " + Counted(copy.others, "other record") + ".",
                        MsgIcon::information, MsgButtons::ok);  // OK is its only answer
    CopyState state;
    if (!ReadCopyState(copy.path, state)) {
        WarningBox("The recovered project cannot be opened: it could not be read back.");
        return {};
    }
    // Without its settings the copy would not open: they get their
    // defaults, which is said.
    uint16_t mode = state.mode;
    if (!state.security || !state.projectInfo) {
        if (!state.security)
            mode = state.logons == Logons::someone ? 1 : 0;
        if (const uint32_t status = RebuildSettings(copy.path, state, mode)) {
            WarningBox("The settings of the recovered project could not be rebuilt (error #" +
                       std::to_string(status) + "), so it cannot be opened.");
            return {};
        }
        (void)ui.MessageBox(RebuiltText(state, mode), MsgIcon::information, MsgButtons::ok);  // OK only
    } else if (!state.modeRead) {
        mode = 0;  // the open says what is wrong with the item
    }
    // A shared copy nobody can work in (no user, customers are none; or
    // every user refused every command, their groups lost) is offered as a
    // single-user project.
    if (mode != 0 && state.logons != Logons::someone) {
        const std::string why =
            state.logons == Logons::nobody
                ? "none of its users could be recovered: nobody could log on to it, and its defects could not be "
                  "reached."
                : "none of its users' groups could be recovered: every command would be refused to them until an "
                  "administrator repaired the groups, and nobody could.";
        if (ui.MessageBox("The recovered project is a multi-user project, but " + why +
                              "\nMake the recovered project a single-user project?",
                          MsgIcon::question, MsgButtons::yesNo) != IDYES)
            return {};
        if (const uint32_t status = MakeSingleUser(copy.path)) {
            WarningBox("The recovered project could not be made a single-user project (error #" +
                       std::to_string(status) + ").");
            return {};
        }
    }
    if (ui.MessageBox("Open the recovered project now?", MsgIcon::question, MsgButtons::yesNo) != IDYES)
        return {};
    return copy.path;
}
