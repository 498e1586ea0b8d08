#include "app/DefectWrites.h"

#include "app/DBDoc.h"
#include "app/DocumentServices.h"
#include "model/Defect.h"
#include "model/DefectTable.h"
#include "model/Task.h"
#include "model/User.h"
#include "platform/UserInterface.h"
#include "store/DBEngine.h"

#include <cstdio>

std::string DefectName(const CDefect& defect)
{
    if (defect.GetNumber() != 0) {
        char text[16];
        std::snprintf(text, sizeof text, "#%u", defect.GetNumber());
        return text;
    }
    return "\"" + defect.GetSummary() + "\"";
}

std::string DefectNames(const std::vector<CDefect*>& defects)
{
    std::string names;
    for (CDefect* defect : defects)
        names += (names.empty() ? "" : ", ") + DefectName(*defect);
    return names;
}

void ReportNotWritten(const std::vector<CDefect*>& failed)
{
    if (!failed.empty())
        UI().Warning("These defects could not be written to the project file and were left as they were: " +
                     DefectNames(failed));
}

bool SaveListedDefect(CDBDoc& doc, CDefect& defect, bool postMessage)
{
    CDefectTable* table = doc.GetDefectTable();
    CDBEngine* engine = doc.GetEngine();
    if (!table)
        return false;
    bool locked = false;
    if (doc.IsSharedFile() && engine) {
        CUser* user = doc.GetCurrentUser();
        if (engine->LockRecord(kKindDefect, defect.GetId(), user ? user->GetId() : 0) != dbOK) {
            try {
                table->ReloadRecord(&defect);
            } catch (uint32_t) {
            }
            return false;
        }
        locked = true;
    }
    defect.Touch();
    // The table asks about a busy file itself, once.
    const DBStatus status = table->UpdateRecord(&defect);
    // A lock left behind (a busy file) goes at log-out, and is stale to
    // the others once this instance ends.
    if (locked)
        (void)engine->UnlockRecord(kKindDefect, defect.GetId());
    if (status != dbOK)
        return false;  // the table read the defect back from the file
    if (postMessage && doc.IsSharedFile())
        doc.PostRecordMessage(kMsgRecordChanged, kKindDefect, defect.GetId());
    return true;
}

bool DeleteListedDefect(CDBDoc& doc, CDefect& defect)
{
    CDefectTable* table = doc.GetDefectTable();
    CDBEngine* engine = doc.GetEngine();
    if (!table)
        return false;
    bool locked = false;
    if (doc.IsSharedFile() && engine) {
        CUser* user = doc.GetCurrentUser();
        if (engine->LockRecord(kKindDefect, defect.GetId(), user ? user->GetId() : 0) != dbOK)
            return false;
        locked = true;
    }
    const DBStatus status = table->DeleteRecord(&defect, true);
    if (locked)
        (void)engine->UnlockRecord(kKindDefect, defect.GetId());  // as in SaveListedDefect
    if (status != dbOK)
        return false;
    // Only now does the row go.
    doc.NotifyRecordRemoved(kKindDefect, &defect);
    if (doc.IsSharedFile())
        doc.PostRecordMessage(kMsgRecordRemoved, kKindDefect, defect.GetId());
    if (IListWindow* workbook = doc.GetListWindow(kListWorkbook))
        workbook->RemoveDefect(&defect);
    else if (CTaskTable* tasks = doc.GetTaskTable())
        tasks->RemoveDefect(&defect, nullptr);
    return true;
}
