/*
 * Edits the value list of one defect field and keeps the defects that refer to a value in step
 * with it. Callers pass 1-based positions; Rename, Move and Delete have PassAct turn the position
 * into an id and back, because catching up with the file can shift or free values, and go on with
 * the position it hands back. Add and Rename share CheckedName, which tidies a name and refuses a
 * duplicate. Delete finds uses with DefectUses, rewrites them with Reassign, and removes the value
 * only when no defect write failed.
 */
#include "app/ListSetup.h"

#include "app/DBDoc.h"
#include "app/RecordWrites.h"
#include "app/WriteGate.h"
#include "app/DocCommands.h"
#include "foundation/Strings.h"
#include "model/Defect.h"
#include "model/DefectEvent.h"
#include "model/DefectTable.h"
#include "model/FieldValue.h"
#include "model/ReportedBy.h"
#include "platform/File.h"
#include "platform/StatusBoxScope.h"
#include "platform/StringTable.h"
#include "platform/UserInterface.h"
#include "resources/CommandIds.h"
#include "store/DBEngine.h"

#include <cstdio>
#include <memory>
#include <optional>

const std::vector<ListFieldSpec>& ListFieldSpecs()
{
    // Built on the first call and kept until the program ends, so the pointers FindListFieldSpec
    // returns into it stay valid. The last two flags are mayBecomeEmpty and askReplacement: the
    // product and component lists may be emptied, and a defect that used a deleted name there is
    // set to 0 instead of to a chosen replacement.
    static const std::vector<ListFieldSpec> specs = {
        {ID_CONFIGURE_TYPES, kKindType, kDefectType, "Defect Type", "defect type", false, true},
        {ID_CONFIGURE_RESOLUTIONS, kKindResolution, kDefectResolution, "Defect Resolution", "defect resolution", false,
         true},
        {ID_CONFIGURE_PRIORITIES, kKindPriority, kDefectPriority, "Defect Priority", "defect priority", false, true},
        {ID_CONFIGURE_PRODUCTS, kKindProduct, kDefectProduct, "Product", "product", true, false},
        {ID_CONFIGURE_REPRODUCIBLE, kKindReproducible, kDefectReproduced, "Reproducible", "reproducible", false, true},
        {ID_CONFIGURE_SEVERITIES, kKindSeverity, kDefectSeverity, "Defect Severity", "defect severity", false, true},
        {ID_CONFIGURE_COMPONENTS, kKindComponent, kDefectComponent, "Component", "component", true, false},
        {ID_CONFIGURE_DISPOSITIONS, kKindDisposition, kDefectDisposition, "Disposition", "disposition", false, true},
    };
    return specs;
}

const ListFieldSpec* FindListFieldSpec(uint32_t commandId)
{
    for (const ListFieldSpec& spec : ListFieldSpecs())
        if (spec.commandId == commandId)
            return &spec;
    return nullptr;
}

bool MayConfigureListValues(CDBDoc& doc)
{
    // RefusedWhileOthersLoggedIn answers true for a refusal, hence the negation.
    return !doc.RefusedWhileOthersLoggedIn("Cannot configure field value names while other users are logged in. "
                                           "Ask all other users to log out and try again.");
}

// The spec is copied, so the caller's need not outlive this object. The table may be null: Count
// is then 0, ValueAt gives null and Add answers false.
CListSetup::CListSetup(CDBDoc& doc, const ListFieldSpec& spec)
    : m_doc(doc), m_spec(spec), m_table(doc.GetListFieldTable(spec.kind))
{
}

std::string CListSetup::Title() const
{
    return std::string("Set Up ") + m_spec.title;
}

std::string CListSetup::Instruction() const
{
    return std::string("Use this dialog to add, edit, delete or re-order the ") + m_spec.lowerName + " names.";
}

std::string CListSetup::ItemTitle(bool adding) const
{
    return std::string(adding ? "Add " : "Edit ") + m_spec.title;
}

int CListSetup::Count() const
{
    return m_table ? int(m_table->GetCount()) : 0;
}

CFieldValue* CListSetup::ValueAt(int index) const
{
    return m_table && index >= 1 && index <= Count() ? dynamic_cast<CFieldValue*>(m_table->RecordAt(uint32_t(index)))
                                                     : nullptr;
}

std::string CListSetup::NameAt(int index) const
{
    std::string name;
    if (CFieldValue* value = ValueAt(index))
        value->GetName(name);
    return name;
}

// Trimming comes before the test for empty, so a name of blanks alone is refused like no name at
// all. renaming is the value that is to get the name, or null for a new one, which leaves every
// value that is not deleted in the comparison.
std::string CListSetup::CheckedName(const std::string& typed, const CFieldValue* renaming) const
{
    // Stored as compared: without its blanks.
    std::string name = typed;
    TrimSpaces(name);
    name = ComparableName(name, CFieldValue::kMaxName);
    if (name.empty()) {
        UI().Warning("Please enter a name for this item.");
        return {};
    }
    for (int i = 1; i <= Count(); ++i) {
        CFieldValue* value = ValueAt(i);
        if (value == renaming || value->IsDeleted())
            continue;
        std::string other = NameAt(i);
        TrimSpaces(other);
        if (StringsEqual(other, name, false)) {
            UI().Warning("An item with that name already exists, please enter a unique name.");
            return {};
        }
    }
    return name;
}

bool CListSetup::Add(const std::string& typed)
{
    if (!m_table)
        return false;
    // The gate comes before the name check, so that the name is compared with the list as it
    // stands once the act has passed.
    CPermittedAct act(m_doc, kPermSetUpFields);
    if (!act.Pass({}, " The name was not added."))
        return false;
    const std::string name = CheckedName(typed, nullptr);
    if (name.empty())
        return false;
    std::unique_ptr<CFieldValue> value(dynamic_cast<CFieldValue*>(m_table->NewRecord()));
    if (!value)
        return false;
    value->SetName(name);
    // A new value goes last: with four in the list it gets order 5.
    value->SetOrder(uint32_t(Count()) + 1);
    if (const DBStatus status = m_table->AddRecord(value.get()); status != dbOK) {
        UI().Warning("The name could not be added (error #" + std::to_string(status) + ").");
        return false;
    }
    // Once stored, the record belongs to the table; on the failure return above, the unique_ptr
    // still owns it and frees it.
    value.release();
    return true;
}

int CListSetup::IndexOfId(uint32_t id) const
{
    for (int i = 1; i <= Count(); ++i)
        if (ValueAt(i)->GetId() == id)
            return i;
    return 0;
}

// index goes in as the caller saw it and comes back as the value's place after the catch-up, so a
// value pointer or position taken before this call must not be used after it. If the value stood
// at 3 and two values ahead of it went, index comes back as 1.
bool CListSetup::PassAct(CPermittedAct& act, int& index, const char* tail, bool underFileLock)
{
    const CFieldValue* chosen = ValueAt(index);
    if (!chosen)
        return false;
    // The catch-up may free or move the value: it is found again by id.
    const uint32_t id = chosen->GetId();
    if (underFileLock) {
        if (!act.Pass({}, tail))
            return false;
    } else {
        m_doc.CatchUpNow();
        if (!act.Ask({}, tail))
            return false;
    }
    index = IndexOfId(id);
    // The test for 0 must come first, since ValueAt(0) is null.
    if (!index || ValueAt(index)->IsDeleted()) {
        UI().Warning(std::string("The name was deleted by another user meanwhile.") + tail);
        return false;
    }
    return true;
}

bool CListSetup::Rename(int index, const std::string& typed)
{
    CPermittedAct act(m_doc, kPermSetUpFields);
    if (!PassAct(act, index, " The name was not changed."))
        return false;
    CFieldValue* value = ValueAt(index);
    std::string old = NameAt(index);
    std::string trimmed = typed;
    TrimSpaces(old);
    TrimSpaces(trimmed);
    // A name that compares equal to the old one ends here without a message or a write. An empty
    // one goes on to CheckedName, which tells the user.
    if (!trimmed.empty() && StringsEqual(old, trimmed, false))
        return false;
    const std::string name = CheckedName(typed, value);
    if (name.empty())
        return false;
    value->SetName(name);
    if (const DBStatus status = m_table->UpdateRecord(value); status != dbOK) {
        UI().Warning("The name could not be changed (error #" + std::to_string(status) + ").");
        return false;
    }
    return true;
}

int CListSetup::Move(int index, int delta)
{
    if (Count() < 2 || !ValueAt(index) || index + delta < 1 || index + delta > Count())
        return 0;
    CPermittedAct act(m_doc, kPermSetUpFields);
    if (!PassAct(act, index, " The order was not changed."))
        return 0;
    // Worked out again from the new index: in a list of four, a value to be moved from place 3 by
    // 1 may stand at 4 by now, and 5 is refused.
    const int to = index + delta;
    if (to < 1 || to > Count())
        return 0;
    // The new order is worked out on a copy; the table is sorted by it after.
    std::vector<CFieldValue*> order;
    for (int i = 1; i <= Count(); ++i)
        order.push_back(ValueAt(i));
    // Move(3, -1) on A, B, C gives to = 2 and the order A, C, B, stored as 1, 2, 3. Every value is
    // renumbered, not just the two swapped, so gaps in the order numbers close as well.
    std::swap(order[size_t(index - 1)], order[size_t(to - 1)]);
    int failed = 0;
    for (size_t i = 0; i < order.size(); ++i) {
        order[i]->SetOrder(uint32_t(i + 1));
        if (m_table->UpdateRecord(order[i]) != dbOK)
            ++failed;
    }
    m_table->Sort();
    if (failed)
        UI().Warning("The new order could not be stored for " + std::to_string(failed) + " names.");
    return to;
}

// Looks in the same places that Reassign rewrites; the two must stay in step, or a deleted value
// would still be referred to. With resolution 7 in the defect's own field and 3 in an older fix
// event, both 3 and 7 count as used.
bool CListSetup::DefectUses(const CDefect& defect, uint32_t valueId) const
{
    if (m_spec.kind == kKindReproducible) {
        for (int e = 1; e <= defect.GetReportedByCount(); ++e)
            if (defect.GetReportedBy(e)->GetReproducedId() == valueId)
                return true;
        return defect.GetNumericField(kDefectReproduced) == valueId;
    }
    if (defect.GetNumericField(m_spec.defectField) == valueId)
        return true;
    if (m_spec.kind != kKindResolution)
        return false;
    // Fix and close events keep their resolution; the defect's own field
    // is derived from them when it is read.
    if (defect.GetCloseResolutionId() == valueId)
        return true;
    for (uint32_t i = 1; i <= defect.GetEventCount(); ++i) {
        const CDefectEvent* event = defect.GetEvent(i);
        if (auto* fix = dynamic_cast<const CFixEvent*>(event); fix && fix->m_resolution == valueId)
            return true;
        if (auto* close = dynamic_cast<const CCloseEvent*>(event); close && close->m_resolution == valueId)
            return true;
    }
    return false;
}

// Changes only the record in memory; storing it is left to the caller. Just the references equal
// to from are replaced, so other entries and events of the defect keep their own values.
bool CListSetup::Reassign(CDefect& defect, uint32_t from, uint32_t to) const
{
    bool changed = false;
    if (m_spec.kind == kKindReproducible)
        for (int e = 1; e <= defect.GetReportedByCount(); ++e)
            if (CReportedBy* entry = defect.GetReportedBy(e); entry->GetReproducedId() == from) {
                entry->SetReproducedId(to);
                changed = true;
            }
    if (defect.GetNumericField(m_spec.defectField) == from) {
        defect.SetNumericField(m_spec.defectField, to);
        changed = true;
    }
    if (m_spec.kind == kKindResolution) {
        if (defect.GetCloseResolutionId() == from) {
            defect.SetCloseResolutionId(to);
            changed = true;
        }
        for (uint32_t i = 1; i <= defect.GetEventCount(); ++i) {
            CDefectEvent* event = defect.GetEvent(i);
            // Points into the event, so that one comparison serves fix and close events; it stays
            // null for other kinds.
            uint32_t* resolution = nullptr;
            if (auto* fix = dynamic_cast<CFixEvent*>(event))
                resolution = &fix->m_resolution;
            else if (auto* close = dynamic_cast<CCloseEvent*>(event))
                resolution = &close->m_resolution;
            if (resolution && *resolution == from) {
                *resolution = to;
                changed = true;
            }
        }
    }
    return changed;
}

bool CListSetup::Delete(int index, const ChooseReplacement& choose)
{
    CFieldValue* value = ValueAt(index);
    if (!value)
        return false;
    if (!m_spec.mayBecomeEmpty && Count() == 1) {
        UI().Warning("Sorry, this field cannot be deleted. You must leave at least one field name in the list.");
        return false;
    }
    if (UI().MessageBox("Are you sure that you want to delete the selected name? There is no undo available.",
                        MsgIcon::question, MsgButtons::okCancel) != IDOK)
        return false;
    // The defects as other users left them: each one that uses the name is
    // read again under its lock before it is re-assigned. The run may be
    // long (its status box): each defect's write takes the file lock for
    // itself rather than the act keeping it throughout.
    CPermittedAct act(m_doc, kPermSetUpFields);
    if (!PassAct(act, index, " The name was not deleted.", false))
        return false;
    // Fetched again with the index PassAct handed back, since the earlier pointer may have been
    // freed.
    value = ValueAt(index);
    const uint32_t id = value->GetId();
    CDefectTable* defects = m_doc.GetDefectTable();
    // The whole table is scanned before the first write, so a defect open in an editor stops the
    // delete while no defect has been changed yet.
    std::vector<CDefect*> all;
    bool used = false;
    for (uint32_t i = 1; defects && i <= defects->GetCount(); ++i)
        if (auto* defect = dynamic_cast<CDefect*>(defects->RecordAt(i))) {
            all.push_back(defect);
            if (!DefectUses(*defect, id))
                continue;
            used = true;
            // Its editor would write the old value back.
            if (defect->IsBeingEdited()) {
                UI().Warning("A defect that uses this name is open in an editor. Close the editor and try again.");
                return false;
            }
        }
    if (used) {
        uint32_t replacement = 0;
        if (m_spec.askReplacement) {
            std::vector<CFieldValue*> candidates;
            for (int i = 1; i <= Count(); ++i)
                if (i != index && !ValueAt(i)->IsDeleted())
                    candidates.push_back(ValueAt(i));
            if (!choose || !choose(candidates, replacement))
                return false;
        }
        int failed = 0;
        {
            CStatusBoxScope box("");
            std::vector<CDefect*> changed;
            // Held in an optional so that reset can end the delay before the notification, while
            // the status box is still up.
            std::optional<CDBRecordList::CSortLater> sortOnce(std::in_place, *defects);
            for (size_t i = 0; i < all.size(); ++i) {
                char text[80];
                std::snprintf(text, sizeof text, "Updating defect %d of %d...", int(i + 1), int(all.size()));
                box.Set(text);
                CDefect& defect = *all[i];
                if (!DefectUses(defect, id))
                    continue;
                // Without a stamp: the defect's own change time stays.
                const LockedWrite written = WriteUnderLock(
                    m_doc, *defects, kKindDefect, defect,
                    [&](CDBRecord& fresh) { return Reassign(static_cast<CDefect&>(fresh), id, replacement); },
                    false);
                if (written.outcome == WriteOutcome::written)
                    changed.push_back(&defect);
                else if (written.outcome == WriteOutcome::inUse || written.outcome == WriteOutcome::failed)
                    ++failed;  // the table has it as the file holds it
            }
            // The table sorts, and the lists hear, once at the end.
            sortOnce.reset();
            m_doc.NotifyDefectsChanged(changed);
        }
        // Defects already re-pointed keep the replacement; the name stays because those that
        // failed may still refer to it. Another try has only the defects that still use it to
        // change.
        if (failed) {
            UI().Warning(std::to_string(failed) + (failed == 1 ? " defect" : " defects") +
                         " could not be updated. The name was not deleted.");
            return false;
        }
    }
    if (const DBStatus status = m_table->DeleteRecord(value, false); status != dbOK) {
        UI().Warning("The name could not be deleted (error #" + std::to_string(status) + ").");
        return false;
    }
    // Reached only when the table has deleted the record; value must not be used after this.
    m_doc.FreeRecord(m_table, m_spec.kind, value, RecordFreeing::deletedHere);
    return true;
}
