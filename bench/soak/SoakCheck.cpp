// The end of the soak: the project opened fresh, as a user opens it, and
// every acknowledged change of the logs looked for in it.
#include "bench/soak/SoakLog.h"
#include "bench/soak/SoakShared.h"

#include "app/DBDoc.h"
#include "model/Defect.h"
#include "model/DefectEvent.h"
#include "model/DefectTable.h"

#include <cstdio>
#include <map>
#include <set>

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
    for (const Line& line : lines) {
        if (line.entry == Entry::tryDelete)
            tried.insert(line.id);
        if (line.entry == Entry::deleted)
            deleted.insert(line.id);
    }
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
        if (line.entry == Entry::tryDelete)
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
        case Entry::tryDelete:
        case Entry::thrown: break;
        }
    }
    std::map<uint32_t, int> holders;
    for (uint32_t i = 1; i <= defects.GetCount(); ++i)
        if (auto* defect = dynamic_cast<CDefect*>(defects.RecordAt(i)); defect && !defect->IsDeleted()) {
            ++result.liveDefects;
            if (defect->GetNumber() != 0)
                ++holders[defect->GetNumber()];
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
