#include "app/ProjectRecovery.h"

#include "app/ProjectInfo.h"
#include "app/ProjectSettings.h"
#include "app/Security.h"
#include "foundation/ByteOrder.h"
#include "foundation/WarningBox.h"
#include "model/DocBase.h"
#include "model/User.h"
#include "model/UserGroup.h"
#include "platform/File.h"
#include "platform/FileSystem.h"
#include "platform/UserInterface.h"
#include "store/DBEngine.h"
#include "store/FileFormat.h"
#include "store/Recovery.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace {

std::string Counted(uint32_t count, const char* what)
{
    return std::to_string(count) + " " + what + (count == 1 ? "" : "s");
}

// Whether anybody could work in the copy as a multi-user project.
enum class Logons { someone, nobody, noGroup };

// What the copy holds that decides whether it can be opened and used. An
// item that is there but does not read counts as lost: it is rebuilt.
struct CopyState {
    bool security = false;     // 'misc' item 1 reads
    uint16_t mode = 0;         // its mode, when it reads
    bool password = false;     // it holds a project password
    bool projectInfo = false;  // 'misc' item 2 reads
    Logons logons = Logons::nobody;
    std::vector<std::string> logins;  // of the users who can log on and work
};

bool HasItem(CDBEngine& engine, uint32_t id, std::vector<uint8_t>& item)
{
    return engine.ReadRecord(kKindMisc, id, item) != dbNoRecord;
}

// Somebody can log on (CUser::HasUsableLogin) and is refused nothing for
// want of a group (none, or one that was recovered and reads).
Logons WhoCanLogOn(CDBEngine& engine, std::vector<std::string>& logins)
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
            if (person.GetUserGroupId() == 0 || groups.count(person.GetUserGroupId())) {
                std::string login;
                person.GetLogin(login);
                logins.push_back(login);
                logons = Logons::someone;
            } else if (logons == Logons::nobody) {
                logons = Logons::noGroup;
            }
        } catch (...) {
            // Nobody logs on as a person whose image does not read.
        }
    }
    return logons;
}

// Item 2 reads when the open would take it; a newer level is a newer
// program's, which the open names, and stays.
bool ProjectInfoReads(const std::vector<uint8_t>& item)
{
    if (item.size() >= 2 && int16_t(LoadBig16(item.data())) > kProjectInfoSchema)
        return true;
    try {
        CProjectInfo info(nullptr);
        CMemFile file{std::vector<uint8_t>(item)};
        info.Read(file);
        return true;
    } catch (...) {
        return false;
    }
}

bool ReadCopyState(const std::string& path, CopyState& state)
{
    CDBEngine engine;
    if (engine.Open(path) != dbOK)
        return false;
    std::vector<uint8_t> item;
    state.security = HasItem(engine, kMiscSecurity, item) && StoredSecurityMode(item, state.mode);
    state.password = state.security && item.size() > 5;
    state.projectInfo = HasItem(engine, kMiscProjectInfo, item) && ProjectInfoReads(item);
    state.logons = WhoCanLogOn(engine, state.logins);
    engine.Close();
    return true;
}

// The access type in the damaged file's header, when the header reads. A
// project this program made single-user says 0 there, whatever became of
// its security item.
std::optional<uint16_t> DamagedAccessType(const std::string& path)
{
    try {
        const std::unique_ptr<CDiskFile> file = FileSystem().Open(path, CDiskFile::readOnly);
        uint8_t peek[8] = {};
        if (file && file->ReadAt(0, peek, sizeof peek) == sizeof peek && LoadBig32(peek) == dbfmt::kMagic)
            return LoadBig16(peek + 6);
    } catch (...) {
        // A header that cannot be read tells nothing.
    }
    return std::nullopt;
}

// The copy's access type as its mode says; 0 or the status.
uint32_t SetCopyAccessType(const std::string& path, uint16_t mode)
{
    CDBEngine engine;
    uint32_t status = engine.Open(path);
    if (status == dbOK)
        status = engine.SetLockingEnabled(mode ? 1 : 0);
    engine.Close();
    return status;
}

// Single-user security on a file opened without locking; 0 or the status.
// A project password no text matches goes (passwordKept then false).
uint32_t MakeSingleUser(const std::string& path, bool& passwordKept)
{
    CDBEngine engine;
    uint32_t status = engine.Open(path);
    std::vector<uint8_t> item;
    if (status == dbOK)
        status = engine.ReadRecord(kKindMisc, kMiscSecurity, item);
    if (status == dbOK && !ReplaceStoredSecurityMode(item, 0))
        status = dbFileError;
    if (uint16_t mode = 0; status == dbOK && !StoredSecurityMode(item, mode)) {
        item = DefaultSecurityItem(0);
        passwordKept = false;
    }
    if (status == dbOK)
        status = engine.SetLockingEnabled(0);
    if (status == dbOK)
        status = engine.UpdateRecord(kKindMisc, kMiscSecurity, item);
    engine.Close();
    return status;
}

// Writes the settings items an open cannot do without, lost or unreadable,
// with their defaults: the security in the mode given, without a password,
// and the project information. 0 or the status.
uint32_t RebuildSettings(const std::string& path, const CopyState& state, uint16_t mode)
{
    CDBEngine engine;
    uint32_t status = engine.Open(path);
    if (status == dbOK && !state.projectInfo) {
        CProjectInfo info(nullptr);
        CMemFile file;
        info.Write(file);
        status = engine.WriteRecord(kKindMisc, file.Bytes().data(), uint32_t(file.Bytes().size()), kMiscProjectInfo,
                                    dbWriteReplace);
    }
    if (status == dbOK && !state.security) {
        const std::vector<uint8_t> item = DefaultSecurityItem(mode);
        if (mode == 0)
            status = engine.SetLockingEnabled(0);
        if (status == dbOK)
            status = engine.WriteRecord(kKindMisc, item.data(), uint32_t(item.size()), kMiscSecurity, dbWriteReplace);
    }
    engine.Close();
    return status;
}

std::string RebuiltText(const CopyState& state, uint16_t mode, bool wasSingleUser)
{
    std::string lost;
    if (!state.security)
        lost = mode ? "its security settings (it is a multi-user project now)"
               : wasSingleUser ? "its security settings (it is a single-user project, as it was, now without a "
                                 "password)"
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

// The mode the copy opens in and who can open it, said before it is offered.
std::string ModeText(const CopyState& state, uint16_t mode, bool passwordKept)
{
    if (mode == 0)
        return passwordKept ? "The recovered project is a single-user project: it opens with its project password."
                            : "The recovered project is a single-user project: it opens without a log-on.";
    constexpr size_t kNamed = 10;
    std::vector<std::string> logins = state.logins;
    std::sort(logins.begin(), logins.end());
    std::string names;
    for (size_t i = 0; i < logins.size() && i < kNamed; ++i)
        names += (i ? ", " : "") + logins[i];
    if (logins.size() > kNamed)
        names += " and " + std::to_string(logins.size() - kNamed) + " more";
    return "The recovered project is a multi-user project: opening it needs a log-on as one of these users: " +
           names + ".";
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
    // defaults, which is said. A project that was single-user stays so.
    uint16_t mode = state.mode;
    if (!state.security || !state.projectInfo) {
        const std::optional<uint16_t> access = DamagedAccessType(damagedPath);
        const bool wasSingleUser = access && *access == 0;
        if (!state.security)
            mode = state.logons == Logons::someone && !wasSingleUser ? 1 : 0;
        if (const uint32_t status = RebuildSettings(copy.path, state, mode)) {
            WarningBox("The settings of the recovered project could not be rebuilt (error #" +
                       std::to_string(status) + "), so it cannot be opened.");
            return {};
        }
        (void)ui.MessageBox(RebuiltText(state, mode, wasSingleUser), MsgIcon::information,
                            MsgButtons::ok);  // OK only
    }
    // A shared copy nobody can work in (no user, customers are none; or
    // every user refused every command, their groups lost) is offered as a
    // single-user project.
    bool passwordKept = state.security && state.password;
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
        if (const uint32_t status = MakeSingleUser(copy.path, passwordKept)) {
            WarningBox("The recovered project could not be made a single-user project (error #" +
                       std::to_string(status) + ").");
            return {};
        }
        mode = 0;
    } else if (mode == 0) {
        // The copy is written shared; the open sets it from the mode when
        // this fails.
        (void)SetCopyAccessType(copy.path, 0);
    }
    if (ui.MessageBox(ModeText(state, mode, passwordKept) + "\nOpen the recovered project now?", MsgIcon::question,
                      MsgButtons::yesNo) != IDYES)
        return {};
    return copy.path;
}
