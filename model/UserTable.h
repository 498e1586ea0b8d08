// The table of the project's persons, users and customers together,
// sorted for display, and the name comparison other tables sort persons by.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "store/TypedRecordList.h"

class CDBDocBase;
class CDBRecord;
class CItemArray;
class CUser;

// The Found and Assigned figures of one person.
struct PersonDefectCounts {
    uint32_t reported = 0;
    uint32_t assigned = 0;
};

// The Found and Assigned figures of every person id, counted as
// CUser::GetStatistics counts them, in one walk over doc's defects. Id 0
// (a person not stored yet) never gets figures.
void CountDefectsByPerson(CDBDocBase* doc, std::unordered_map<uint32_t, PersonDefectCounts>& counts);

class CUserTable : public TDBRecordList<CUser> {
public:
    // Columns of the person list.
    static constexpr uint16_t kColumnCount = 8;

    explicit CUserTable(CDBDocBase* owner);
    ~CUserTable() override;

    // Primary field, then the secondary one, or the name when there is no
    // secondary and the primary is not the name; descending flips it.
    int CompareItems(void* a, void* b) override;
    DBStatus AddRecord(CDBRecord* record) override;
    DBStatus DeleteRecord(CDBRecord* record, bool keep) override;
    CDBRecordList* SortedCopy(uint16_t field, uint16_t direction) override;
    bool GetFieldName(uint16_t column, std::string& name) override;
    uint16_t GetFieldCount() override;
    void GetFieldInfo(uint16_t column, FieldDescriptor& descriptor) override;
    // Person field ids 1..11; other ids give 0.
    int CompareField(uint16_t field, CDBRecord* a, CDBRecord* b) override;
    // The defect counts of the statistics columns are counted once per sort
    // or insertion, not per comparison.
    void Sort() override;
    void InsertSorted(void* item) override;

    // The customer editor when the browse list's first person is a
    // customer, else the user editor; nothing without a first person.
    void OpenEditor(uint16_t mode, std::unique_ptr<CItemArray> browse, uint32_t position);

    // The person's Found and Assigned figures: from the counts held while a
    // sort runs or kept, else from the person's own statistics.
    PersonDefectCounts GetCounts(const CUser* user);
    // A list window's shown table keeps the counts of its one walk for its
    // sorts and its cells, until it forgets them (at a fill or refresh).
    void KeepCounts();
    void ForgetCounts();
    // How many walks over the defects the counts took.
    uint32_t CountWalks() const { return m_walks; }

private:
    // Holds the counts of every person while a sort runs.
    class CountsScope;
    struct DocCounts;

    DocCounts* m_counts = nullptr;
    std::unique_ptr<DocCounts> m_kept;
    uint32_t m_walks = 0;
};

// By display name without regard to case; a missing person sorts first,
// two missing persons are equal.
int CompareUserNames(const CUser* a, const CUser* b);
