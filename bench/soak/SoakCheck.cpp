// The end of the soak: the project opened fresh, as a user opens it, and
// every acknowledged change of the logs looked for in it.
#include "bench/soak/SoakLog.h"
#include "bench/soak/SoakShared.h"

#include "app/DBDoc.h"
#include "model/Defect.h"
#include "model/DefectEvent.h"
#include "model/Attachment.h"
#include "model/AttachmentStore.h"
#include "model/DefectTable.h"
#include "model/ReportedBy.h"

#include <cstdio>
#include <map>
#include <set>
#include <string>

namespace soak {

CheckResult CheckProject(const std::string& folder, const std::string& project)
{
    CheckResult result;
    CDBDoc doc;
    if (!doc.OpenProject(project, "admin", ""))
        return result;
    result.opened = true;
    CDefectTable& defects = *doc.GetDefectTable();
    const std::vector<Line> lines = ReadLogs(folder);
    std::set<uint32_t> tried, deleted;
    // The numbers each defect was told it holds, and the defects whose
    // numbering a kill may have cut off before its acknowledgement.
    std::map<uint32_t, std::set<uint32_t>> told;
    std::set<uint32_t> unacknowledged;
    std::map<std::pair<uint32_t, uint32_t>, bool> open;  // (file, id): a try not yet answered
    for (const Line& line : lines) {
        if (line.entry == Entry::tryDelete)
            tried.insert(line.id);
        if (line.entry == Entry::deleted)
            deleted.insert(line.id);
        if (line.entry == Entry::tryNumber)
            open[{line.file, line.id}] = true;
        if (line.entry == Entry::numbered) {
            told[line.id].insert(uint32_t(std::stoul(line.token)));
            open[{line.file, line.id}] = false;
        }
    }
    for (const auto& [key, unanswered] : open)
        if (unanswered)
            unacknowledged.insert(key.second);
    auto lost = [&](const Line& line, const char* what) {
        ++result.lost;
        if (result.lost <= 20)
            std::printf("  lost: %s of defect %u by worker %u (%s)\n", what, line.id, line.worker, line.token.c_str());
    };
    for (const Line& line : lines) {
        if (line.entry == Entry::thrown) {
            if (++result.thrown <= 20)
                std::printf("  thrown: by worker %u: %s\n", line.worker, line.token.c_str());
            continue;
        }
        if (line.entry == Entry::tryDelete || line.entry == Entry::tryNumber || line.entry == Entry::numbered ||
            line.entry == Entry::imported)
            continue;
        ++result.acknowledged;
        auto* defect = dynamic_cast<CDefect*>(defects.FindById(line.id));
        // Compaction drops deleted defects: absent is right only for one
        // whose delete was at least tried.
        if (!defect) {
            if (!tried.count(line.id))
                lost(line, "the whole defect");
            continue;
        }
        switch (line.entry) {
        case Entry::added:
            break;
        case Entry::edited:
            // A later save must have started from this one.
            if (defect->GetSummary() != line.token && GenerationOf(defect->GetSummary()) <= GenerationOf(line.token))
                lost(line, "a summary");
            break;
        case Entry::event: {
            bool found = false;
            for (uint32_t e = 1; e <= defect->GetEventCount() && !found; ++e)
                if (CDefectEvent* event = defect->GetEvent(e))
                    found = event->GetNotes().GetString() == line.token;
            if (!found)
                lost(line, "an event");
            break;
        }
        case Entry::deleted:
            if (!defect->IsDeleted()) {
                ++result.deletesUndone;
                if (result.deletesUndone <= 20)
                    std::printf("  delete undone: defect %u by worker %u\n", line.id, line.worker);
            }
            break;
        case Entry::numbered:
        case Entry::imported:
        case Entry::tryNumber:
        case Entry::tryDelete:
        case Entry::thrown: break;
        }
    }
    // Import tokens: each acknowledged one is in the file (a merge may have
    // moved it to another defect), and no two live defects hold one, but
    // where a delete or merge of one of them was tried.
    std::set<std::string> inFile;
    std::map<std::string, int> liveHolders;
    for (uint32_t i = 1; i <= defects.GetCount(); ++i)
        if (auto* defect = dynamic_cast<CDefect*>(defects.RecordAt(i)))
            for (int e = 1; e <= defect->GetReportedByCount(); ++e)
                for (const std::string& token : ImportTokensIn(defect->GetReportedBy(e)->GetComments().GetString())) {
                    inFile.insert(token);
                    if (!defect->IsDeleted() && !tried.count(defect->GetId()))
                        ++liveHolders[token];
                }
    for (const Line& line : lines)
        if (line.entry == Entry::imported && !inFile.count(line.token) && !tried.count(line.id) &&
            ++result.importsLost <= 20)
            std::printf("  import lost: %s (defect %u by worker %u)\n", line.token.c_str(), line.id, line.worker);
    for (const auto& [token, count] : liveHolders)
        if (count > 1 && ++result.importsTwice <= 20)
            std::printf("  imported twice: %s held by %d live defects\n", token.c_str(), count);
    std::map<uint32_t, int> holders;
    for (uint32_t i = 1; i <= defects.GetCount(); ++i)
        if (auto* defect = dynamic_cast<CDefect*>(defects.RecordAt(i)); defect && !defect->IsDeleted()) {
            ++result.liveDefects;
            if (defect->GetNumber() != 0)
                ++holders[defect->GetNumber()];
            // A number it holds was acknowledged to it, or a numbering of
            // it was cut off unanswered.
            const auto numbers = told.find(defect->GetId());
            if (defect->GetNumber() != 0 && numbers != told.end() && !numbers->second.count(defect->GetNumber()) &&
                !unacknowledged.count(defect->GetId())) {
                if (++result.numbersLost <= 20)
                    std::printf("  number never acknowledged: defect %u holds #%u\n", defect->GetId(),
                                defect->GetNumber());
            }
            // Every attachment a worker made holds its own name.
            for (int e = 1; e <= defect->GetReportedByCount(); ++e)
                for (uint32_t k = 1; k <= defect->GetReportedBy(e)->GetAttachmentCount(); ++k) {
                    const CAttachment& attachment = *defect->GetReportedBy(e)->GetAttachment(k);
                    if (attachment.GetFileName().rfind("att-", 0) != 0)
                        continue;
                    std::vector<uint8_t> bytes;
                    const DBStatus status = ReadStoredAttachmentBytes(doc, *doc.GetEngine(), attachment, bytes);
                    if (status == dbOK && std::string(bytes.begin(), bytes.end()) == attachment.GetFileName()) {
                        ++result.attachmentsRead;
                    } else if (++result.attachmentsLost <= 20) {
                        std::printf("  attachment lost: %s of defect %u (%d)\n", attachment.GetFileName().c_str(),
                                    defect->GetId(), int(status));
                    }
                }
        }
    for (const auto& [number, count] : holders)
        if (count > 1) {
            ++result.duplicateNumbers;
            if (result.duplicateNumbers <= 20)
                std::printf("  duplicate number: #%u held by %d live defects\n", number, count);
        }
    (void)doc.CloseProject();  // nothing was edited
    return result;
}

}  // namespace soak
