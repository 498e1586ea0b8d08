#include "app/Compaction.h"

#include "app/CommandText.h"
#include "app/DBDoc.h"
#include "app/ImportClaims.h"
#include "foundation/WarningBox.h"
#include "model/User.h"
#include "platform/StringTable.h"
#include "platform/UserInterface.h"
#include "store/DBEngine.h"
#include "store/DBRecord.h"
#include "store/DBRecordList.h"
#include "store/DBStatus.h"
#include "store/FourCC.h"

#include <iterator>
#include <utility>
#include <vector>

namespace {
constexpr uint32_t kStringCompactRefused = 22922;
constexpr uint32_t kStringCompacted = 22924;
}  // namespace

uint32_t CompactProject(CDBDoc& doc)
{
    CDBEngine* engine = doc.GetEngine();
    if (!engine || !engine->IsOpen())
        return dbNoFile;
    if (doc.RefusedWhileOthersLoggedIn(TableText(kStringCompactRefused)))
        return dbBusy;
    // Asked before the deleted records are purged: the copy would be
    // refused anyway, and a refused command changes nothing.
    if (doc.IsOpenElsewhere()) {
        WarningBox("Cannot compact the project file while another instance of Orvantile has it open. Ask the others "
                   "to close the project and try again.");
        return dbBusy;
    }
    UI().SetStatusText("Performing housekeeping...");
    // A claim cut short may name the id a later defect took; once that
    // defect is purged, the claim would pass for one whose own defect was
    // stored and deleted since. Such claims go first.
    if (const DBStatus st = CImportClaims(*engine).ForgetCut()) {
        WarningBox(FormatInt("Error %d occured while removing deleted records. The project file was not compacted.",
                             st));
        UI().SetStatusText("The project file was not compacted.");
        return st;
    }
    bool removed = false;
    for (uint32_t kind : {kKindDefect, kKindUser, kKindUserGroup, kKindTestConfig, kKindFilter, kKindReport,
                          kKindTask}) {
        CDBRecordList* table = doc.GetTable(kind);
        if (!table)
            continue;
        for (uint32_t i = table->GetCount(); i >= 1; --i) {
            CDBRecord* record = table->RecordAt(i);
            // The login's own person stays while it lasts (another user may
            // have deleted it).
            if (!record || !record->IsDeleted() || record == doc.GetCurrentUser())
                continue;
            if (const DBStatus st = table->DeleteRecord(record, false)) {
                doc.RedrawListWindows();
                WarningBox(FormatInt("Error %d occured while removing deleted records. The project file was not "
                                     "compacted.",
                                     st));
                UI().SetStatusText("The project file was not compacted.");
                return st;
            }
            doc.FreeRecord(table, kind, record, RecordFreeing::compaction);
            removed = true;
        }
    }
    // The lists lost the freed records' rows one by one; with nothing
    // freed they show what they showed, and a refill would cost a sort.
    if (removed)
        doc.RedrawListWindows();
    UI().SetStatusText("Compacting...");
    if (const uint32_t r = engine->CompactProjectFile()) {
        WarningBox(FormatInt("Error %d occured while compacting the file.", r));
        UI().SetStatusText("The project file was not compacted.");
        return r;
    }
    // The images lie elsewhere in the new file. Only a record read from
    // the image that was copied takes its new place: memory may be older
    // than the copy (another user's change or delete not heard yet, or
    // made while the deleted records were purged). The others are read
    // again from the new file, or freed, and their windows told, as for
    // another user's change; then what others added is taken in.
    std::vector<uint32_t> kinds = {kKindDefect, kKindUser,   kKindUserGroup, kKindTestConfig,
                                   kKindFilter, kKindReport, kKindTask};
    kinds.insert(kinds.end(), std::begin(kListFieldKinds), std::end(kListFieldKinds));
    std::vector<std::pair<uint32_t, std::vector<uint32_t>>> stale;
    for (uint32_t kind : kinds)
        if (CDBRecordList* table = doc.GetTable(kind)) {
            std::vector<uint32_t> ids;
            table->TakeStoredPlaces(engine->TakeMovedImages(kind), ids);
            if (!ids.empty())
                stale.emplace_back(kind, std::move(ids));
        }
    uint32_t failure = 0;
    for (const auto& [kind, ids] : stale)
        for (uint32_t id : ids) {
            try {
                doc.OnRecordChangedMessage(kind, id);
            } catch (uint32_t st) {
                if (!failure)
                    failure = st ? st : uint32_t(dbUnknownError);
            }
        }
    doc.CatchUpAfterRewrite();
    if (failure) {
        // Kept out of place, such a record is refused by every save until
        // it is read.
        WarningBox(FormatInt("The project file was compacted, but its records could not be read again (error %d). "
                             "Please close the project and open it again.",
                             int(failure)));
        return failure;
    }
    if (engine->RenameLeftUnflushed())
        WarningBox("The project file was compacted, but the system could not confirm that the folder holding it "
                   "was written to disk. Until it is, a power loss could bring back the file as it was before.");
    else
        UI().MessageBox(TableText(kStringCompacted), MsgIcon::information, MsgButtons::ok);
    UI().SetStatusText("Ready");
    return 0;
}

