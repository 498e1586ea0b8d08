// Setting up the values of one list field: adding, renaming, re-ordering
// and deleting them, where a delete re-assigns the defects that use the
// value. The Set Up dialog is a view over this.
#pragma once

#include "store/DBStatus.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class CDBDoc;
class CPermittedAct;
class CFieldValue;
class CFieldValueTable;

struct ListFieldSpec {
    uint32_t commandId;
    uint32_t kind;
    uint16_t defectField;
    const char* title;      // "Defect Type"
    const char* lowerName;  // "defect type"
    bool mayBecomeEmpty;
    bool askReplacement;
};

// The eight lists of the Configure commands; none for another command.
const ListFieldSpec* FindListFieldSpec(uint32_t commandId);
const std::vector<ListFieldSpec>& ListFieldSpecs();

// Refused (with its message) in a shared project while anybody else is
// logged in.
bool MayConfigureListValues(CDBDoc& doc);

class CListSetup {
public:
    // The replacement of a value being deleted, chosen among candidates
    // (the list without it); false when the user cancelled.
    using ChooseReplacement = std::function<bool(const std::vector<CFieldValue*>& candidates, uint32_t& chosen)>;

    CListSetup(CDBDoc& doc, const ListFieldSpec& spec);

    const ListFieldSpec& Spec() const { return m_spec; }
    CFieldValueTable* Table() const { return m_table; }
    std::string Title() const;        // "Set Up Defect Type"
    std::string Instruction() const;  // "Use this dialog to ... defect type names."
    std::string ItemTitle(bool adding) const;  // "Add Defect Type", "Edit Defect Type"
    int Count() const;
    // 1-based, in the list's order.
    CFieldValue* ValueAt(int index) const;
    std::string NameAt(int index) const;

    // Each answers whether the list changed; refusals were told.
    bool Add(const std::string& typed);
    bool Rename(int index, const std::string& typed);
    // The value's new 1-based place, or 0 when nothing moved.
    int Move(int index, int delta);
    bool Delete(int index, const ChooseReplacement& choose);

private:
    int IndexOfId(uint32_t id) const;
    // The act's gate for the value at index, found again by id once the
    // file is caught up with (index: its place then); false when refused or
    // the value went (told). underFileLock false: the catch-up and the
    // question without the act keeping the file lock.
    bool PassAct(CPermittedAct& act, int& index, const char* tail, bool underFileLock = true);
    // The name to store, or empty after telling the user why not.
    std::string CheckedName(const std::string& typed, const CFieldValue* renaming) const;
    bool DefectUses(const class CDefect& defect, uint32_t valueId) const;
    // Re-points one defect; true when it changed.
    bool Reassign(CDefect& defect, uint32_t from, uint32_t to) const;

    CDBDoc& m_doc;
    ListFieldSpec m_spec;
    CFieldValueTable* m_table;
};
