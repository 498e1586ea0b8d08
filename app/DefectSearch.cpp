/*
 * Applies one visibility rule wherever defects are listed, looked up, searched or browsed. The
 * rule has two parts: the document's View Defects permission and the limits that come with the
 * current user. Lists build a CDefectVisibility once and test each defect with it, while
 * MaySeeDefect answers for a single defect. The lookup by number and the text search both pass
 * through VisibleDefects, so they leave out deleted defects as well.
 */
#include "app/DefectSearch.h"

#include "app/DBDoc.h"
#include "app/DefectWrites.h"
#include "app/DocCommands.h"
#include "foundation/ItemArray.h"
#include "foundation/Strings.h"
#include "model/Defect.h"
#include "model/DefectTable.h"
#include "model/DefectVisibility.h"
#include "model/ModelServices.h"
#include "model/User.h"
#include "platform/UserInterface.h"

bool MaySeeDefect(CDBDoc& doc, const CDefect& defect)
{
    return doc.IsAllowed(kPermViewDefects) && UserMaySeeDefect(doc.GetCurrentUser(), defect);
}

std::vector<CDefect*> VisibleDefects(CDBDoc& doc, const std::vector<CDefect*>& list)
{
    std::vector<CDefect*> visible;
    if (!doc.IsAllowed(kPermViewDefects))
        return visible;
    const CDefectVisibility rule(doc.GetCurrentUser());
    for (CDefect* defect : list)
        if (defect && !defect->IsDeleted() && rule.Passes(*defect))
            visible.push_back(defect);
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
            // The one-element list puts the match through the deleted and visibility tests, so a
            // hidden defect gives null just as an unknown number does.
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
        // Only 2 selects the reporter texts; any other field value searches the summary.
        const bool match = field == 2 ? defect->FindReporterText(text)
                                      : ContainsText(defect->GetSummary(), text, false);
        if (match)
            found.push_back(defect);
    }
    return found;
}

std::unique_ptr<CItemArray> VisibleBrowseList(CDBDoc& doc, std::unique_ptr<CItemArray> browse, uint32_t& index)
{
    if (!browse || !doc.IsAllowed(kPermViewDefects))
        return nullptr;
    const CDefectVisibility rule(doc.GetCurrentUser());
    if (!rule.LimitsAny())
        return browse;
    uint32_t before = 0;  // left out ahead of index
    // Runs from the end so that a removal does not shift the positions still to be visited. With
    // index 4 and hidden defects at 2 and 5, removing 5 changes nothing, removing 2 makes before
    // 1, and index ends as 3.
    for (uint32_t i = browse->GetCount(); i >= 1; --i) {
        void* item = nullptr;
        browse->GetAt(i, &item);
        auto* defect = dynamic_cast<CDefect*>(static_cast<CDBRecord*>(item));
        if (defect && rule.Passes(*defect))
            continue;
        // The defect being browsed is itself hidden: the list is freed and index keeps its old
        // value, as it is adjusted only after the loop.
        if (i == index)
            return nullptr;
        browse->RemoveItemsAt(1, i);
        if (i < index)
            ++before;
    }
    index -= before;
    return browse->GetCount() ? std::move(browse) : nullptr;
}

std::string HiddenDefectsText(CDBDoc& doc, const std::vector<CDefect*>& hidden)
{
    if (!doc.IsAllowed(kPermViewDefects)) {
        std::string name;
        doc.GetCommandName(kPermViewDefects, name);
        return "You do not have permission to use \"" + name + "\".";
    }
    if (hidden.empty())
        return "The defect is not among those your user group lets you see.";
    return (hidden.size() == 1 ? "This defect is not among those your user group lets you see: "
                               : "These defects are not among those your user group lets you see: ") +
           DefectNames(hidden);
}

std::vector<CDefect*> DropHiddenDefects(CDBDoc& doc, std::vector<CDefect*> defects, const char* what)
{
    std::vector<CDefect*> hidden;
    std::erase_if(defects, [&](CDefect* defect) {
        // Null entries stay in the list and are not reported as hidden.
        if (!defect || MaySeeDefect(doc, *defect))
            return false;
        hidden.push_back(defect);
        return true;
    });
    if (!hidden.empty())
        UI().Warning(HiddenDefectsText(doc, hidden) + "\n\n" + what);
    return defects;
}
