#include "app/DefectSearch.h"

#include "app/DBDoc.h"
#include "foundation/Strings.h"
#include "model/Defect.h"
#include "model/DefectTable.h"
#include "model/ModelServices.h"
#include "model/User.h"

std::vector<CDefect*> VisibleDefects(CDBDoc& doc, const std::vector<CDefect*>& list)
{
    CUser* user = doc.GetCurrentUser();
    const uint32_t userId = user ? user->GetId() : 0;
    const bool ownOnly = user && user->IsOwnDefectsOnly();
    const CFilterBase* filter = user ? user->GetGroupFilter() : nullptr;
    if (filter)
        filter->PrepareForUse();
    std::vector<CDefect*> visible;
    for (CDefect* defect : list) {
        if (!defect || defect->IsDeleted())
            continue;
        if (ownOnly && defect->GetFoundById() != userId)
            continue;
        if (filter && !filter->Matches(*defect, userId))
            continue;
        visible.push_back(defect);
    }
    return visible;
}

std::vector<CDefect*> AllDefects(CDBDoc& doc)
{
    std::vector<CDefect*> all;
    if (CDefectTable* table = doc.GetDefectTable())
        for (uint32_t i = 1; i <= table->GetCount(); ++i)
            all.push_back(dynamic_cast<CDefect*>(table->RecordAt(i)));
    return all;
}

CDefect* FindDefectByNumber(CDBDoc& doc, uint32_t number)
{
    for (CDefect* defect : AllDefects(doc))
        if (defect && defect->GetNumber() == number) {
            const std::vector<CDefect*> visible = VisibleDefects(doc, {defect});
            return visible.empty() ? nullptr : defect;
        }
    return nullptr;
}

std::vector<CDefect*> FindDefects(CDBDoc& doc, const std::vector<CDefect*>& searched, const std::string& text,
                                  int field)
{
    std::vector<CDefect*> found;
    for (CDefect* defect : VisibleDefects(doc, searched)) {
        const bool match = field == 2 ? defect->FindReporterText(text)
                                      : ContainsText(defect->GetSummary(), text, false);
        if (match)
            found.push_back(defect);
    }
    return found;
}
