#include "app/ProjectRecovery.h"

#include "app/ProjectSettings.h"
#include "app/Security.h"
#include "foundation/WarningBox.h"
#include "model/DocBase.h"
#include "platform/UserInterface.h"
#include "store/DBEngine.h"
#include "store/Recovery.h"

#include <vector>

namespace {

std::string Counted(uint32_t count, const char* what)
{
    return std::to_string(count) + " " + what + (count == 1 ? "" : "s");
}

// The security mode the copy keeps; false when it cannot be read.
bool ModeOf(const std::string& path, uint16_t& mode)
{
    CDBEngine engine;
    if (engine.Open(path) != dbOK)
        return false;
    std::vector<uint8_t> item;
    const bool read = engine.ReadRecord(kKindMisc, kMiscSecurity, item) == dbOK && StoredSecurityMode(item, mode);
    engine.Close();
    return read;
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
    uint16_t mode = 0;
    if (copy.persons == 0 && ModeOf(copy.path, mode) && mode != 0) {
        if (ui.MessageBox("The recovered project is a multi-user project, but none of its users could be "
                          "recovered: nobody could log on to it, and its defects could not be reached.\n"
                          "Make the recovered project a single-user project?",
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
