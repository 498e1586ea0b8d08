/*
 * Keeps tasks and the table that mixes two sorts of them: reminders with their own data, and
 * entries that stand for a defect. An entry with a defect set takes summary, priority, assigned
 * user and detail output from that defect each time it is asked, so it holds no copy that could
 * grow old. The table's defect methods add and drop such entries as a defect's assignment,
 * deletion or visibility changes, and they drop them through DropEntry, which tells the document
 * before the memory goes. Write and Read carry a task's own fields but not its defect link.
 * OpenEditor sorts the chosen entries into separate browse lists for the task and defect editors.
 */
#include "model/Task.h"

#include <memory>
#include <new>

#include "foundation/Compare.h"
#include "foundation/Dates.h"
#include "foundation/ItemArray.h"
#include "foundation/Status.h"
#include "foundation/Streams.h"
#include "foundation/Strings.h"
#include "foundation/Utf8.h"
#include "model/Defect.h"
#include "model/DefectTable.h"
#include "model/DefectVisibility.h"
#include "model/DocBase.h"
#include "model/FieldValue.h"
#include "model/ModelServices.h"
#include "model/User.h"
#include "model/UserTable.h"
#include "platform/File.h"
#include "platform/StringTable.h"

namespace {

constexpr uint16_t kColumnFlags = 129;
// In the order of the field ids, which start at 1, so id 1 is found at index 0.
const char* const kColumnNames[CTaskRecord::kFieldCount] = {
    "Status", "Type", "Priority", "Summary", "Due By", "Date Entered", "Assigned to",
};

// Gives null when the list has no item at the index. The cast is unchecked, so the list must hold
// CTaskRecord pointers.
CTaskRecord* EntryAt(CItemArray& list, uint32_t index)
{
    void* item = nullptr;
    return list.GetAt(index, &item) ? static_cast<CTaskRecord*>(item) : nullptr;
}

// Positions count from 1. Adding C, then B, then A with this leaves A, B, C, which is why its
// callers walk their source backwards.
void PutFirst(CItemArray& list, void* item)
{
    list.InsertItemsAt(1, 1, &item, 0);
}

}  // namespace

// ---- CTaskRecord ----------------------------------------------------------------

CTaskRecord::CTaskRecord(CDBDocBase* owner) : CDBRecord(owner)
{
    InitFields();
}

// The defaults are set before reading because Read leaves the task alone when it refuses an image.
// Bad data therefore gives a new open task, not an exception or members without a value.
CTaskRecord::CTaskRecord(const uint8_t* data, uint32_t size, CDBDocBase* owner) : CDBRecord(owner)
{
    InitFields();
    if (!data)
        return;
    CMemFile file(data, size);
    Read(file);
}

CTaskRecord::~CTaskRecord() = default;

void CTaskRecord::InitFields()
{
    m_status = kTaskStatusOpen;
    // Kind 0 lies outside 1 to 3, so it has an empty text in the list.
    m_kind = 0;
    m_priority = 1;
    m_summary.clear();
    m_description.Empty();
    // This value means that there is no due date; the due column then shows the needed version and
    // sorts by it.
    m_dueDate = 0xFFFFFFFF;
    // The time of creation, which Read replaces with the stored one.
    m_dateEntered = GetCurrentDateTime();
    m_versionNeeded.clear();
    m_assigned = 0;
    m_reserved = 0;
    m_scope = kTaskScopeAssignee;
    // The link is not part of the stored image, so a task read from bytes has no defect until
    // SetDefect is called.
    m_defect = nullptr;
}

// The owner if there is one, else the current document. The result can still be null, so callers
// test it.
CDBDocBase* CTaskRecord::Doc() const
{
    return m_owner ? m_owner : CDBDocBase::GetCurrent();
}

// Copies through the stored image, so the clone of a defect entry loses its link and is a plain
// task with the entry's own fields. The result is null when the image cannot be saved or memory
// runs out while the copy is built.
std::unique_ptr<CTaskRecord> CTaskRecord::Clone() const
{
    std::vector<uint8_t> image;
    if (!SaveToBuffer(image))
        return nullptr;
    try {
        return std::make_unique<CTaskRecord>(image.data(), uint32_t(image.size()), m_owner);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

// The order and the last argument of each call must match the corresponding call in Read. A status
// thrown as uint32_t is caught here and does not reach the caller.
void CTaskRecord::Write(CFile& file) const
{
    try {
        WriteShort(file, kVersion, true);
        WriteByte(file, m_deleted, false);
        WriteShort(file, m_kind, true);
        WriteShort(file, m_status, true);
        WriteLong(file, m_priority, true);
        WritePString(file, m_summary, true);
        WritePString(file, m_versionNeeded, true);
        WriteLong(file, m_dueDate, true);
        WriteLong(file, m_dateEntered, true);
        WriteLong(file, m_assigned, true);
        WriteLong(file, m_reserved, true);
        WriteShort(file, m_scope, true);
        // The text pointer may be null, and a string view must not be built from null with a
        // length, so an empty literal stands in.
        WriteCountedString(
            file, std::string_view(m_description.GetText() ? m_description.GetText() : "", m_description.GetLength()),
            true);
    } catch (uint32_t) {
        // Ends the image early.
    }
}

// Collects everything in locals and assigns the members at the end. Failure is silent: the caller
// gets no result and finds the task unchanged.
void CTaskRecord::Read(CFile& file)
{
    try {
        uint16_t version = 0;
        // Exactly one version is accepted; an older or newer image is ignored.
        if (!ReadShort(file, version, true) || version != kVersion)
            return;
        uint8_t deleted = 0;
        // Once one read fails, the && chain skips all later ones, so a single test after the last
        // field is enough.
        bool whole = ReadByte(file, deleted, false);
        uint16_t kind = 0;
        uint16_t status = 0;
        uint32_t priority = 0;
        // Room for 255 bytes and the closing zero, the most a one-byte length can announce.
        char summary[256];
        char versionNeeded[256];
        uint32_t due = 0;
        uint32_t entered = 0;
        uint32_t assigned = 0;
        uint32_t reserved = 0;
        uint16_t scope = 0;
        whole = whole && ReadShort(file, kind, true);
        whole = whole && ReadShort(file, status, true);
        whole = whole && ReadLong(file, priority, true);
        whole = whole && ReadPString(file, summary, 255, true);
        // The program never stores a longer one; an odd image is cut.
        whole = whole && ReadPString(file, versionNeeded, 255, true);
        whole = whole && ReadLong(file, due, true);
        whole = whole && ReadLong(file, entered, true);
        whole = whole && ReadLong(file, assigned, true);
        whole = whole && ReadLong(file, reserved, true);
        whole = whole && ReadShort(file, scope, true);
        if (!whole)
            return;
        // Read into a local as well, since a status thrown at this point must not leave the task
        // with half its fields replaced.
        CLongText description;
        description.Read(&file);
        // Only a whole image replaces the task.
        m_deleted = deleted;
        m_kind = kind;
        m_status = status;
        m_priority = priority;
        m_summary = summary;
        m_versionNeeded = Utf8Cut(versionNeeded, kVersionNeededMax);
        m_dueDate = due;
        m_dateEntered = entered;
        m_assigned = assigned;
        m_reserved = reserved;
        m_scope = scope;
        m_description = description;
    } catch (uint32_t) {
        // The task keeps what it held.
    }
}

bool CTaskRecord::SaveToBuffer(std::vector<uint8_t>& image) const
{
    return WriteToImage(image);
}

// Sets the task's own text, which GetSummary shows only while no defect is linked.
void CTaskRecord::SetSummary(std::string_view text)
{
    m_summary = Utf8Cut(text, kSummaryMax);
}

// A linked defect with number 42 and summary "Crash on save" gives "#42 - Crash on save".
// CompareField sorts the summary column by this same text.
void CTaskRecord::GetSummary(std::string& text) const
{
    if (!m_defect) {
        text = m_summary;
        return;
    }
    std::string number;
    m_defect->GetFieldText(kDefectNumber, number, nullptr);
    text = "#" + number + " - " + m_defect->GetSummary();
}

void CTaskRecord::SetVersionNeeded(std::string_view text)
{
    m_versionNeeded = Utf8Cut(text, kVersionNeededMax);
}

// The three texts have consecutive ids in the string table: status 1 takes the base id and status
// 3 the base plus 2. Any other value gives an empty text.
void CTaskRecord::GetStatusText(std::string& text) const
{
    text = m_status >= 1 && m_status <= 3 ? TableText(kTaskStatusTextBase + m_status - 1) : std::string();
}

// Works like the status text, with its own base id and kinds 1 to 3.
void CTaskRecord::GetKindText(std::string& text) const
{
    text = m_kind >= 1 && m_kind <= 3 ? TableText(kTaskKindTextBase + m_kind - 1) : std::string();
}

// Asks the defect each time, so a changed defect priority shows without any update to the entry.
uint32_t CTaskRecord::GetPriorityId() const
{
    return m_defect ? m_defect->GetPriorityId() : m_priority;
}

// Falls back to the "not set" text when there is no document or the id finds no record, as with a
// priority that no longer exists.
void CTaskRecord::GetPriorityName(std::string& text) const
{
    text.clear();
    CDBDocBase* doc = Doc();
    CDBRecord* value = doc ? doc->FindRecord(kKindPriority, GetPriorityId()) : nullptr;
    if (value)
        value->GetName(text);
    else
        text = TableText(kStringNotSet);
}

// Gives null for assigned id 0, which means nobody, for a missing document, and for an id that
// does not lead to a user record.
CUser* CTaskRecord::GetAssignedUser() const
{
    if (m_defect)
        return m_defect->GetAssignedUser();
    CDBDocBase* doc = Doc();
    if (!doc || m_assigned == 0)
        return nullptr;
    return dynamic_cast<CUser*>(doc->FindRecord(kKindUser, m_assigned));
}

bool CTaskRecord::GetFieldText(uint16_t field, std::string& text, CLongText*) const
{
    text.clear();
    switch (field) {
    case kFieldStatus:
        GetStatusText(text);
        return true;
    case kFieldType:
        GetKindText(text);
        return true;
    case kFieldPriority:
        GetPriorityName(text);
        return true;
    case kFieldSummary:
        GetSummary(text);
        return true;
    case kFieldDueBy:
        // The column serves two fields: a due date wins, and the needed version is shown only when
        // no date is set.
        text = m_dueDate != 0xFFFFFFFF ? DateText(m_dueDate) : m_versionNeeded;
        return true;
    case kFieldDateEntered:
        text = DateText(m_dateEntered);
        return true;
    case kFieldAssignedTo:
        // With nobody assigned the text stays empty from the clear above, and the result is still
        // true because the field exists.
        if (const CUser* person = GetAssignedUser())
            person->GetDisplayName(text);
        return true;
    default:
        return false;
    }
}

// A defect entry is written entirely by its defect. For a reminder, tabs separate the values
// within a line and CRLF ends it.
void CTaskRecord::WriteDetailText(CFile& file) const
{
    if (m_defect) {
        m_defect->WriteDetailText(file);
        return;
    }
    std::string priority;
    GetPriorityName(priority);
    std::string status;
    GetStatusText(status);
    PutText(file, "To Do: ");
    PutText(file, m_summary);
    PutText(file, "\r\n");
    PutText(file, "Priority: ");
    PutText(file, priority);
    PutText(file, "\t");
    PutText(file, "Date Entered: ");
    PutText(file, DateText(m_dateEntered));
    PutText(file, "\r\n");
    PutText(file, "Status: ");
    PutText(file, status);
    PutText(file, "\t");
    PutText(file, "Date Needed: ");
    PutText(file, DateText(m_dueDate));
    PutText(file, "\t");
    PutText(file, "Version Needed: ");
    PutText(file, m_versionNeeded);
    PutText(file, "\r\n");
    PutText(file, "Description: ");
    if (m_description.GetLength() != 0) {
        // Converts a copy, so the description itself keeps its line ends.
        std::string description = m_description.GetString();
        ConvertCRToCRLF(description);
        PutText(file, description);
        PutText(file, "\r\n");
    }
    // Ends the "Description: " line when there is no text; after a description, which has ended
    // its own line, it leaves a blank line before whatever follows.
    PutText(file, "\r\n");
}

void CTaskRecord::DrawDetail(CPageContext& page, CItemArray& items, int32_t& y) const
{
    if (m_defect) {
        m_defect->DrawDetail(page, items, y);
        return;
    }
    const uint16_t h = page.GetLineHeight();
    // One and a half lines in whole numbers: h = 12 gives 18, and h = 13 gives 19.
    const int32_t row = h + h / 2;
    // Captures y by reference, so every call draws at the row reached so far. The value is placed
    // after the previous item, so the label has to go first.
    auto cell = [&](const char* label, int32_t x, const std::string& value) {
        page.AddTextItem(items, label, CPageContext::kStyleLabel, x, y, h);
        page.AddTextItem(items, value, CPageContext::kStyleValue, CPageContext::kAfterPrevious, y, h);
    };
    std::string priority;
    GetPriorityName(priority);
    std::string status;
    GetStatusText(status);

    cell("To Do: ", 0, m_summary);
    y += row;
    cell("Priority: ", 0, priority);
    // The same x is used in the next row, which keeps the second column aligned.
    cell("Date Entered: ", 3960, DateText(m_dateEntered));
    y += row;
    cell("Status: ", 0, status);
    cell("Date Needed: ", 3960, DateText(m_dueDate));
    cell("Version Needed: ", 7920, m_versionNeeded);
    y += row;
    page.AddTextItem(items, "Description: ", CPageContext::kStyleLabel, 0, y, h);
    y += h;
    if (m_description.GetLength() != 0) {
        page.AddTextBlockItem(items, m_description, true, CPageContext::kStyleValue, 0, y, h);
        y += h;
    }
}

// ---- temporary ids ------------------------------------------------------------------

uint32_t NextTemporaryTaskId()
{
    // Counts down from the top: the first call gives 0xFFFFFFFE, the next 0xFFFFFFFD. The counter
    // is shared by all tables, so entries made for different documents get different ids too.
    static uint32_t s_next = 0xFFFFFFFF;
    return --s_next;
}

// ---- CTaskTable ---------------------------------------------------------------------

CTaskTable::CTaskTable(CDBDocBase* owner) : TDBRecordList(kKindTask, owner)
{
    // Sorting by type at first keeps tasks of one kind together.
    m_primaryField = CTaskRecord::kFieldType;
}

CTaskTable::~CTaskTable() = default;

CDBDocBase* CTaskTable::Doc() const
{
    return m_owner ? m_owner : CDBDocBase::GetCurrent();
}

// The type also serves as the fallback field. Entries must be CDBRecord pointers, as the cast from
// the untyped item is unchecked.
int CTaskTable::CompareItems(void* a, void* b)
{
    return CompareWithFallback(static_cast<CDBRecord*>(a), static_cast<CDBRecord*>(b), CTaskRecord::kFieldType);
}

uint16_t CTaskTable::GetFieldCount()
{
    return CTaskRecord::kFieldCount;
}

void CTaskTable::GetFieldInfo(uint16_t field, FieldDescriptor& descriptor)
{
    descriptor = FieldDescriptor{};
    if (field < 1 || field > CTaskRecord::kFieldCount)
        return;
    descriptor.name = kColumnNames[field - 1];
    descriptor.flags = kColumnFlags;
    descriptor.field = field;
}

// Gives the ascending order. Null or a record of another class compares as equal, and so does an
// unknown field.
int CTaskTable::CompareField(uint16_t field, CDBRecord* a, CDBRecord* b)
{
    auto* x = dynamic_cast<CTaskRecord*>(a);
    auto* y = dynamic_cast<CTaskRecord*>(b);
    if (!x || !y)
        return 0;
    switch (field) {
    case CTaskRecord::kFieldStatus:
        // Compared as signed 16-bit numbers, so a stored 0xFFFF counts as -1 and comes before 0.
        return CompareInts(int16_t(x->GetStatus()), int16_t(y->GetStatus()));
    case CTaskRecord::kFieldType:
        return CompareInts(int16_t(x->GetKind()), int16_t(y->GetKind()));
    case CTaskRecord::kFieldPriority: {
        CDBDocBase* doc = Doc();
        if (!doc)
            return 0;
        // Uses the order of the priority records, not their names or ids. An id that finds no
        // record is passed on as null.
        return CompareFieldValuesByOrder(doc->FindRecord(kKindPriority, x->GetPriorityId()),
                                         doc->FindRecord(kKindPriority, y->GetPriorityId()));
    }
    case CTaskRecord::kFieldSummary: {
        // By the text the column shows, so defect entries sort among the
        // reminders by their "#number - summary".
        std::string sx;
        std::string sy;
        x->GetSummary(sx);
        y->GetSummary(sy);
        return CompareStrings(sx, sy);
    }
    case CTaskRecord::kFieldDueBy: {
        const bool hasX = x->GetDueDate() != 0xFFFFFFFF;
        const bool hasY = y->GetDueDate() != 0xFFFFFFFF;
        // A task without a date comes before one with a date. Two without dates go by their needed
        // version, and only two real dates are compared as numbers.
        if (hasX != hasY)
            return hasX ? 1 : -1;
        if (!hasX)
            return CompareStrings(x->GetVersionNeeded(), y->GetVersionNeeded());
        return CompareInts(int32_t(x->GetDueDate()), int32_t(y->GetDueDate()));
    }
    case CTaskRecord::kFieldDateEntered:
        return CompareInts(int32_t(x->GetDateEntered()), int32_t(y->GetDateEntered()));
    case CTaskRecord::kFieldAssignedTo: {
        CDBDocBase* doc = Doc();
        // Assigned id 0 and an id that does not lead to a user both become null for
        // CompareUserNames.
        auto person = [doc](const CTaskRecord* task) -> const CUser* {
            if (!doc || task->GetAssignedId() == 0)
                return nullptr;
            return dynamic_cast<const CUser*>(doc->FindRecord(kKindUser, task->GetAssignedId()));
        };
        return CompareUserNames(person(x), person(y));
    }
    default:
        return 0;
    }
}

// A null person means the document's current user. That can be missing too, so callers test the
// result.
CUser* CTaskTable::ResolvePerson(CUser* person) const
{
    if (person)
        return person;
    CDBDocBase* doc = Doc();
    return doc ? doc->GetCurrentUser() : nullptr;
}

// Looks for the same defect object, not an equal number. Null must be refused first, because
// reminders have no defect and the first of them would match.
CTaskRecord* CTaskTable::FindDefectEntry(const CDefect* defect)
{
    if (!defect)
        return nullptr;
    for (uint32_t i = 1; i <= GetCount(); ++i) {
        auto* entry = static_cast<CTaskRecord*>(RecordAt(i));
        if (entry && entry->GetDefect() == defect)
            return entry;
    }
    return nullptr;
}

// Takes an entry out of the table and frees it, so the caller's pointer is dead afterwards. The
// order matters: the removal notice, then the list, then the freeing notice, and the delete last,
// so the entry still exists while others react to it.
void CTaskTable::DropEntry(CTaskRecord* entry)
{
    // The windows let go of the entry before it is freed.
    if (CDBDocBase* doc = Doc())
        doc->NotifyRecordRemoved(kKindTask, entry);
    // Looked up after the notice, so a position changed by that call is not used. An entry that is
    // not in the list is still freed.
    const uint32_t index = IndexOf(entry);
    if (index >= 1 && index <= GetCount())
        RemoveItemsAt(1, index);
    if (CDBDocBase* doc = Doc())
        doc->NotifyFreeingRecord(entry);
    delete entry;
}

bool CTaskTable::MayListDefects() const
{
    CDBDocBase* doc = Doc();
    return doc && doc->IsAllowed(kCommandViewDefects);
}

// The test for a single defect, used by AddDefect and UpdateDefect. RebuildDefectTasks applies the
// same conditions in its loop, so a new condition belongs in both places.
bool CTaskTable::IsListedDefect(const CDefect& defect, const CUser& person) const
{
    return !defect.IsDeleted() && defect.GetAssignedToId() == person.GetId() && MayListDefects() &&
           UserMaySeeDefect(&person, defect);
}

// Drops all defect entries and makes them anew from the defect table; reminders stay. Pointers to
// old entries are no longer valid afterwards.
void CTaskTable::RebuildDefectTasks(CUser* person)
{
    // Runs backwards because DropEntry removes the item, which would shift the next one under a
    // forward index.
    for (uint32_t i = GetCount(); i >= 1; --i) {
        auto* entry = static_cast<CTaskRecord*>(RecordAt(i));
        if (entry && entry->IsDefectEntry())
            DropEntry(entry);
    }
    person = ResolvePerson(person);
    CDBDocBase* doc = Doc();
    CDBRecordList* defects = doc ? doc->GetTable(kKindDefect) : nullptr;
    // The old entries are already gone here, so a user who may not view defects is left with
    // reminders only.
    if (!person || !defects || !MayListDefects())
        return;
    const uint32_t me = person->GetId();
    // Set up once for the person and reused for every defect in the loop.
    const CDefectVisibility visible(person);
    for (uint32_t i = 1; i <= defects->GetCount(); ++i) {
        auto* defect = dynamic_cast<CDefect*>(defects->RecordAt(i));
        if (!defect || defect->IsDeleted() || defect->GetAssignedToId() != me || !visible.Passes(*defect))
            continue;
        auto* entry = new (std::nothrow) CTaskRecord(m_owner);
        // When memory runs out this defect is left out and the loop goes on.
        if (!entry)
            continue;
        // Kind and defect must be set before InsertSorted, since the comparison reads type,
        // priority and summary through them.
        entry->SetKind(kTaskKindDefect);
        entry->SetDefect(defect);
        entry->SetId(NextTemporaryTaskId());
        InsertSorted(entry);
    }
    Sort();
}

// Does nothing when the defect already has an entry, so repeated calls leave a single one.
void CTaskTable::AddDefect(CDefect* defect, CUser* person)
{
    person = ResolvePerson(person);
    if (!person || !defect || !IsListedDefect(*defect, *person))
        return;
    if (FindDefectEntry(defect))
        return;
    auto* entry = new (std::nothrow) CTaskRecord(m_owner);
    if (!entry)
        return;
    entry->SetKind(kTaskKindDefect);
    entry->SetDefect(defect);
    entry->SetId(NextTemporaryTaskId());
    InsertSorted(entry);
}

// Compares what should be listed with what is: a defect reassigned to somebody else loses its
// entry, and one newly assigned to this person gains one. An entry that stays needs no new data,
// as it reads from the defect.
void CTaskTable::UpdateDefect(CDefect* defect, CUser* person)
{
    person = ResolvePerson(person);
    if (!person || !defect)
        return;
    CTaskRecord* entry = FindDefectEntry(defect);
    const bool mine = IsListedDefect(*defect, *person);
    if (!mine && entry)
        DropEntry(entry);
    else if (mine && !entry)
        AddDefect(defect, person);
}

void CTaskTable::RemoveDefect(CDefect* defect, CUser* person)
{
    // Whoever the defect is assigned to now, an entry must not outlive it.
    person = ResolvePerson(person);
    if (!person || !defect)
        return;
    // Frees the entry only; the defect is left to its owner.
    if (CTaskRecord* entry = FindDefectEntry(defect))
        DropEntry(entry);
}

// With one entry chosen, the editor can browse through all the user's entries of that sort and
// starts at the chosen one. With several, it gets just those. The chosen list is freed on return,
// while the browse lists pass to the editor.
void CTaskTable::OpenEditor(uint16_t mode, std::unique_ptr<CItemArray> chosen)
{
    CDBDocBase* doc = Doc();
    if (!doc || !chosen || chosen->GetCount() == 0)
        return;

    // Browse lists that share the workbook's records.
    auto defects = std::make_unique<CDefectTable>(doc);
    // Both lists only borrow their records. If they owned them, closing the editor would delete
    // records that the document's tables still hold.
    defects->SetOwnsRecords(false);
    auto tasks = std::make_unique<CTaskTable>(doc);
    tasks->SetOwnsRecords(false);
    const CUser* me = doc->GetCurrentUser();
    // Without a current user this is 0, the id of a task assigned to nobody.
    const uint32_t meId = me ? me->GetId() : 0;
    auto isMyReminder = [meId](const CTaskRecord* task) {
        return !task->IsDefectEntry() && task->GetAssignedId() == meId && !task->IsDeleted();
    };
    const CDefectVisibility visible(doc);
    // Repeats the deleted and visibility tests because a defect may have changed since its entry
    // was made. The defect is touched only after IsDefectEntry has confirmed it.
    auto hasLiveDefect = [&visible](const CTaskRecord* task) {
        return task->IsDefectEntry() && !task->GetDefect()->IsDeleted() && visible.Passes(*task->GetDefect());
    };

    // One start serves both lists. A single choice fills only one of them, and a choice of several
    // leaves the start at 1.
    uint32_t start = 1;
    if (chosen->GetCount() == 1) {
        CTaskRecord* one = EntryAt(*chosen, 1);
        if (!one)
            return;
        // Walking from the end and putting each first keeps the workbook's order.
        if (one->IsDefectEntry()) {
            for (uint32_t i = GetCount(); i >= 1; --i) {
                auto* entry = static_cast<CTaskRecord*>(RecordAt(i));
                if (entry && hasLiveDefect(entry))
                    PutFirst(*defects, entry->GetDefect());
            }
            // The position can differ from the one in the workbook, since reminders and filtered
            // defects are not in this list. If the chosen defect was itself filtered out, browsing
            // starts at the first one.
            start = defects->IndexOf(one->GetDefect());
            if (start < 1 || start > defects->GetCount())
                start = 1;
        } else {
            for (uint32_t i = GetCount(); i >= 1; --i) {
                auto* entry = static_cast<CTaskRecord*>(RecordAt(i));
                if (entry && entry->GetKind() == kTaskKindReminder && isMyReminder(entry))
                    PutFirst(*tasks, entry);
            }
            start = tasks->IndexOf(one);
            if (start < 1 || start > tasks->GetCount()) {
                // A task the user may see but that is not one of theirs:
                // show that task, not somebody else's.
                tasks->RemoveItemsAt(tasks->GetCount(), 1);
                // A deleted task is not put in, which leaves the list empty so that no editor
                // opens.
                if (!one->IsDeleted())
                    PutFirst(*tasks, one);
                start = 1;
            }
        }
    } else {
        // Entries that fail the tests are left out without a message. A mixed choice can fill both
        // lists.
        for (uint32_t i = chosen->GetCount(); i >= 1; --i) {
            CTaskRecord* entry = EntryAt(*chosen, i);
            if (!entry)
                continue;
            if (entry->IsDefectEntry()) {
                if (hasLiveDefect(entry))
                    PutFirst(*defects, entry->GetDefect());
            } else if (isMyReminder(entry)) {
                PutFirst(*tasks, entry);
            }
        }
    }

    // An empty list opens nothing; when both have items, two editors open, the task editor first.
    if (tasks->GetCount() > 0)
        EditorService().OpenEditor(EditorKind::Task, *doc, mode, std::move(tasks), start);
    if (defects->GetCount() > 0)
        EditorService().OpenEditor(EditorKind::Defect, *doc, mode, std::move(defects), start);
}
