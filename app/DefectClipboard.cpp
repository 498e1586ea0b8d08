/*
 * Looks up the requested defects first, then writes their count followed by ten fields for each,
 * with names in place of most ids. The field order is the format, so a reader has to take them in
 * the same sequence.
 */
#include "app/DefectClipboard.h"

#include "app/DBDoc.h"
#include "foundation/Streams.h"
#include "model/Defect.h"
#include "model/User.h"
#include "platform/File.h"

#include <string>

bool WriteDefectClipboardData(CFile& stream, CDBDoc& doc, const std::vector<uint32_t>& ids)
{
    // The count leads, so it counts only the defects that are written.
    std::vector<CDefect*> defects;
    for (uint32_t id : ids)
        if (auto* defect = dynamic_cast<CDefect*>(doc.FindRecord(kKindDefect, id)))
            defects.push_back(defect);
    bool ok = WriteLong(stream, uint32_t(defects.size()), true);
    for (CDefect* defect : defects) {
        // Declared inside the loop so that each defect starts with empty names; without an
        // entering user the empty string is still written and the field keeps its place.
        std::string type, priority, product, component, severity, enteredBy;
        defect->GetTypeName(type);
        defect->GetPriorityName(priority);
        defect->GetProductName(product);
        defect->GetComponentName(component);
        defect->GetSeverityName(severity);
        if (CUser* person = defect->GetEnteredByUser())
            person->GetDisplayName(enteredBy);
        // After the first refused write the && chain skips the rest.
        ok = ok && WriteLong(stream, defect->GetId(), true) && WritePString(stream, defect->GetSummary(), true) &&
             WritePString(stream, type, true) && WritePString(stream, priority, true) &&
             WritePString(stream, product, true) && WritePString(stream, component, true) &&
             WritePString(stream, defect->GetReference(), true) && WritePString(stream, severity, true) &&
             WriteLong(stream, defect->GetDateEntered(), true) && WritePString(stream, enteredBy, true);
    }
    return ok;
}
