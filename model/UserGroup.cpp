/*
 * Keeps a named set of people together with the commands denied to them and limits on the defects
 * they see, and turns it into a stored image, details for text, page and HTML, and table columns.
 * Read fills the group from an image and Write produces the same layout at the newest version. A
 * group that could not be read whole is marked damaged: it then yields no image and no clone, and
 * IsCommandDisabled denies it every known command. Lookups of people, filters and command names go
 * through the owning document, or the current one when the group has no owner. The table class at
 * the end names, compares and edits groups by field id.
 */
#include "model/UserGroup.h"

#include <algorithm>
#include <new>

#include "foundation/Compare.h"
#include "foundation/ItemArray.h"
#include "foundation/LongText.h"
#include "foundation/PersistentArray.h"
#include "foundation/Status.h"
#include "foundation/Streams.h"
#include "foundation/Strings.h"
#include "foundation/Utf8.h"
#include "model/DocBase.h"
#include "model/HtmlEscape.h"
#include "model/ModelServices.h"
#include "model/SystemConfig.h"
#include "model/User.h"
#include "platform/File.h"
#include "platform/StringTable.h"

namespace {

const char kNL[] = "\r\n";
constexpr uint32_t kIdSize = 4;

// Indexed by field id minus 1, so the order here must follow the field ids and there must be an
// entry for each id up to kFieldCount.
const char* const kColumnNames[] = {"Name", "Description", "Users in Popups?"};

// Copies a list into a vector so that callers can use the standard algorithms. List positions
// start at 1, hence the loop bounds; vector index i therefore stands for list position i + 1.
std::vector<uint32_t> Ids(const CPersistentArray& list)
{
    std::vector<uint32_t> ids;
    ids.reserve(list.GetCount());
    for (uint32_t i = 1; i <= list.GetCount(); ++i) {
        uint32_t id = 0;
        const_cast<CPersistentArray&>(list).GetAt(i, &id);
        ids.push_back(id);
    }
    return ids;
}

// Item size, count, then the ids, the layout ReadIdList expects. An empty list still writes its 8
// header bytes, so the fields after it stay in place.
void WriteIdList(CFile& file, const CPersistentArray& list)
{
    WriteLong(file, kIdSize, true);
    const std::vector<uint32_t> ids = Ids(list);
    WriteLong(file, uint32_t(ids.size()), true);
    for (uint32_t id : ids)
        WriteLong(file, id, true);
}

// The stored list: u32 item size (not used), u32 count, count ids. Throws
// kStatusVersion when the image ends inside it.
std::unique_ptr<CPersistentArray> ReadIdList(CFile& file)
{
    uint32_t itemSize = 0;
    uint32_t count = 0;
    // The count is checked before Reserve so that a corrupt image cannot ask for a huge
    // allocation. The product needs 64 bits: a count of 0x40000001 times 4 would wrap to 4 in 32
    // bits and pass the check.
    if (!ReadLong(file, itemSize, true) || !ReadLong(file, count, true) || uint64_t(count) * 4 > file.BytesLeft())
        ThrowStatus(kStatusVersion);
    auto list = std::make_unique<CPersistentArray>(kIdSize);
    list->Reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t id = 0;
        if (!ReadLong(file, id, true))
            ThrowStatus(kStatusVersion);
        // Adds one id at the end, which keeps the stored order.
        list->InsertItemsAt(1, kLastPosition, &id, kIdSize);
    }
    return list;
}

std::unique_ptr<CPersistentArray> MakeIdList(const std::vector<uint32_t>& ids)
{
    auto list = std::make_unique<CPersistentArray>(kIdSize);
    list->Reserve(uint32_t(ids.size()));
    for (uint32_t id : ids)
        list->InsertItemsAt(1, kLastPosition, &id, kIdSize);
    return list;
}

// Names laid out perColumn to a line for the plain text: two blanks, ", "
// between names, each further line starting with CR LF and two blanks.
std::string JoinInLines(const std::vector<std::string>& names, size_t perLine)
{
    std::string text = "  ";
    for (size_t i = 0; i < names.size(); ++i) {
        if (i > 0)
            text += i % perLine == 0 ? std::string(kNL) + "  " : std::string(", ");
        text += names[i];
    }
    return text;
}

}  // namespace

// Both lists exist from here on, so the methods can dereference them without a null test. Code
// that replaces a list must put another one in its place.
CUserGroup::CUserGroup(CDBDocBase* owner)
    : CDBRecord(owner),
      m_members(std::make_unique<CPersistentArray>(kIdSize)),
      m_disabled(std::make_unique<CPersistentArray>(kIdSize))
{
}

// Delegates first so that the lists and defaults are set before Read. Null data counts as an empty
// image, in which no version can be read, so the group ends up damaged.
CUserGroup::CUserGroup(const uint8_t* data, uint32_t size, CDBDocBase* owner) : CUserGroup(owner)
{
    CMemFile file(data, data ? size : 0);
    Read(file);
}

CUserGroup::~CUserGroup() = default;

// Goes through the stored image, so the copy holds what Write stores and shares no list with this
// group. The result belongs to the caller; it is null for a damaged group or when memory for the
// new object runs out.
CUserGroup* CUserGroup::Clone() const
{
    std::vector<uint8_t> image;
    if (!SaveToBuffer(image))
        return nullptr;
    try {
        return new CUserGroup(image.data(), uint32_t(image.size()), m_owner);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

// ---- Stored form ----

void CUserGroup::Write(CFile& file) const
{
    if (m_damaged)
        return;
    try {
        // The order and widths from here on are the file format and must match Read. A new field
        // goes at the end, with a higher kVersion and a version test in Read.
        WriteShort(file, kVersion, true);
        WriteByte(file, m_deleted, false);
        WritePString(file, m_name, true);
        WritePString(file, m_description, true);
        WritePString(file, m_notes, true);
        WriteIdList(file, *m_members);
        WriteIdList(file, *m_disabled);
        WriteShort(file, m_includeInPopups, true);
        WriteLong(file, m_filterId, true);
        WriteShort(file, m_ownDefectsOnly, true);
    } catch (uint32_t) {
        // Ends the image early.
    }
}

// Versions add fields: 257 the deleted byte, 258 the popup word, 259 the filter id and the
// own-defects word. A field that the image's version lacks keeps the value it had before the call.
// Failures do not leave this method; they show only in m_damaged.
void CUserGroup::Read(CFile& file)
{
    m_damaged = false;
    try {
        uint16_t version = 0;
        if (!ReadShort(file, version, true) || version < kOldestVersion || version > kVersion) {
            // Its commands cannot be known: the group denies them all.
            m_members = std::make_unique<CPersistentArray>(kIdSize);
            m_disabled = std::make_unique<CPersistentArray>(kIdSize);
            m_damaged = true;
            return;
        }
        bool whole = true;
        if (version >= 257) {
            uint8_t deleted = 0;
            if (ReadByte(file, deleted, true))
                m_deleted = deleted;
            else
                whole = false;
        }
        // The read stands left of && so that it runs even after an earlier failure. Swapped, a
        // false whole would skip the read and the later fields would be taken from the wrong
        // place.
        whole = ReadPStringText(file, m_name, kNameMax, true) && whole;
        whole = ReadPStringText(file, m_description, kTextMax, true) && whole;
        whole = ReadPStringText(file, m_notes, kTextMax, true) && whole;
        // The old lists go only once their replacements exist.
        m_members = ReadIdList(file);
        // If this list cannot be read, the exception leaves the new members beside the old
        // disabled commands. The handler below marks the group damaged, so this mix is never
        // written back.
        m_disabled = ReadIdList(file);
        uint16_t value16 = 0;
        uint32_t value32 = 0;
        if (version >= 258) {
            if (ReadShort(file, value16, true))
                m_includeInPopups = value16;
            else
                whole = false;
        }
        if (version >= 259) {
            if (ReadLong(file, value32, true))
                m_filterId = value32;
            else
                whole = false;
            if (ReadShort(file, value16, true))
                m_ownDefectsOnly = value16;
            else
                whole = false;
        }
        m_damaged = !whole;
    } catch (...) {
        m_damaged = true;
    }
}

// Refuses before touching the buffer, so a caller can tell a damaged group from one with an image;
// Write alone would just produce no bytes.
bool CUserGroup::SaveToBuffer(std::vector<uint8_t>& image) const
{
    if (m_damaged)
        return false;
    return WriteToImage(image);
}

// ---- Fields ----

void CUserGroup::SetName(std::string_view text)
{
    // Cut to the same limit that Read uses for this field; the two must change together.
    m_name = Utf8Cut(text, kNameMax);
}

void CUserGroup::SetDescription(std::string_view text)
{
    m_description = Utf8Cut(text, kTextMax);
}

void CUserGroup::SetNotes(std::string_view text)
{
    m_notes = Utf8Cut(text, kTextMax);
}

std::vector<uint32_t> CUserGroup::GetMembers() const
{
    return Ids(*m_members);
}

bool CUserGroup::IsMember(uint32_t personId) const
{
    const std::vector<uint32_t> ids = GetMembers();
    return std::find(ids.begin(), ids.end(), personId) != ids.end();
}

// For a person already in the group the result is the one-based position: with members 7, 9, 4,
// adding 9 returns 2 and stores nothing. A new id goes to the front of the list, and the whole
// group is then rewritten through the group table, whose status is returned.
uint32_t CUserGroup::AddMember(uint32_t personId)
{
    const std::vector<uint32_t> ids = GetMembers();
    const auto found = std::find(ids.begin(), ids.end(), personId);
    if (found != ids.end())
        return uint32_t(found - ids.begin()) + 1;
    if (m_damaged)
        return kStatusVersion;
    m_members->InsertItemsAt(1, 1, &personId, kIdSize);
    CDBDocBase* doc = m_owner ? m_owner : CDBDocBase::GetCurrent();
    CDBRecordList* table = doc ? doc->GetTable(kKindUserGroup) : nullptr;
    if (!table)
        return dbNoTable;
    return table->UpdateRecord(this);
}

// Changes the group in memory only; unlike AddMember it does not rewrite the record, so the caller
// has to. False means the person was not a member.
bool CUserGroup::RemoveMember(uint32_t personId)
{
    const std::vector<uint32_t> ids = GetMembers();
    const auto found = std::find(ids.begin(), ids.end(), personId);
    if (found == ids.end())
        return false;
    // The first argument is how many to remove, the second the one-based position, hence the + 1.
    m_members->RemoveItemsAt(1, uint32_t(found - ids.begin()) + 1);
    return true;
}

void CUserGroup::RemoveAllMembers()
{
    m_members->RemoveItemsAt(m_members->GetCount(), 1);
}

// Replaces the whole list in memory, keeping the given order and any duplicates. The new list is
// built before the old one is released, so a failed allocation leaves the members unchanged.
void CUserGroup::SetMembers(const std::vector<uint32_t>& personIds)
{
    m_members = MakeIdList(personIds);
}

std::vector<uint32_t> CUserGroup::GetDisabledCommands() const
{
    return Ids(*m_disabled);
}

void CUserGroup::SetDisabledCommands(const std::vector<uint32_t>& commands)
{
    m_disabled = MakeIdList(commands);
}

bool CUserGroup::IsCommandDisabled(uint32_t command) const
{
    // The lists of a damaged group cannot be relied on, so each known command counts as disabled.
    // Numbers outside 1..kCommandCount are still reported as not disabled.
    if (m_damaged)
        return command >= 1 && command <= kCommandCount;
    const std::vector<uint32_t> ids = GetDisabledCommands();
    return std::find(ids.begin(), ids.end(), command) != ids.end();
}

// Null means that the group sets no filter, which happens only for id 0. A nonzero id always gives
// a filter to apply, also when there is no document to look it up in.
const CFilterBase* CUserGroup::GetFilter() const
{
    if (m_filterId == 0)
        return nullptr;
    CDBDocBase* doc = m_owner ? m_owner : CDBDocBase::GetCurrent();
    const auto* filter = doc ? dynamic_cast<const CFilterBase*>(doc->FindRecord(kKindFilter, m_filterId)) : nullptr;
    // Fail closed: members of a group whose filter is gone see no defect
    // rather than every defect.
    if (!filter || filter->IsDeleted())
        return &CFilterBase::MatchesNothing();
    return filter;
}

bool CUserGroup::GetFieldText(uint16_t field, std::string& text, CLongText*) const
{
    text.clear();
    switch (field) {
    case kFieldName:
        text = m_name;
        return true;
    case kFieldDescription:
        text = m_description;
        return true;
    case kFieldPopups:
        text = TableText(m_includeInPopups ? kStringYes : kStringNo);
        return true;
    default:
        return false;
    }
}

// ---- Details ----

std::vector<std::string> CUserGroup::MemberNames() const
{
    std::vector<std::string> names;
    CDBDocBase* doc = m_owner ? m_owner : CDBDocBase::GetCurrent();
    if (!doc)
        return names;
    for (uint32_t id : GetMembers()) {
        if (const auto* user = dynamic_cast<const CUser*>(doc->FindRecord(kKindUser, id))) {
            std::string name;
            user->GetDisplayName(name);
            names.push_back(name);
        }
    }
    return names;
}

// Command lists appear only in a multi-user document whose current rights include the security
// tab. True also guarantees a document, which is why the detail writers dereference doc without
// testing it again.
bool CUserGroup::ShowsCommands() const
{
    CDBDocBase* doc = m_owner ? m_owner : CDBDocBase::GetCurrent();
    return doc && doc->IsMultiUser() && doc->IsAllowed(kCommandSeeSecurityTab);
}

namespace {

struct CommandNames {
    std::vector<std::string> enabled;
    std::vector<std::string> disabled;
};

// Enabled commands are those of 1..kCommandCount not in the disabled list, in number order;
// disabled ones keep their stored order. With 3 and 1 disabled, the enabled names start at command
// 2 and the disabled ones read 3, then 1.
CommandNames SplitCommands(CDBDocBase& doc, const CUserGroup& group)
{
    CommandNames names;
    const std::vector<uint32_t> disabled = group.GetDisabledCommands();
    for (uint32_t n = 1; n <= kCommandCount; ++n) {
        if (std::find(disabled.begin(), disabled.end(), n) == disabled.end()) {
            std::string name;
            doc.GetCommandName(n, name);
            names.enabled.push_back(name);
        }
    }
    for (uint32_t n : disabled) {
        std::string name;
        doc.GetCommandName(n, name);
        // An id this program does not know (a later version's command)
        // is shown by its number, never as a blank.
        names.disabled.push_back(name.empty() ? "Unknown command " + std::to_string(n) : name);
    }
    return names;
}

}  // namespace

void CUserGroup::WriteDetailText(CFile& file) const
{
    PutText(file, "Name: ");
    PutText(file, m_name);
    PutText(file, kNL);
    PutText(file, "Description: ");
    PutText(file, m_description);
    PutText(file, kNL);
    PutText(file, "Notes: ");
    if (!m_notes.empty()) {
        // Line ends are converted in a copy, so the stored notes keep their own form.
        std::string notes = m_notes;
        ConvertCRToCRLF(notes);
        PutText(file, notes);
        PutText(file, kNL);
    }
    PutText(file, kNL);

    PutText(file, "Users in Group: ");
    PutText(file, kNL);
    const std::vector<std::string> members = MemberNames();
    // Without this test an empty group would get a line of two blanks.
    if (!members.empty())
        PutText(file, JoinInLines(members, 3));
    PutText(file, kNL);

    if (ShowsCommands()) {
        CDBDocBase* doc = m_owner ? m_owner : CDBDocBase::GetCurrent();
        const CommandNames commands = SplitCommands(*doc, *this);
        PutText(file, "Enabled Commands: ");
        PutText(file, kNL);
        PutText(file, JoinInLines(commands.enabled, 4));
        PutText(file, kNL);
        PutText(file, "Disabled Commands: ");
        PutText(file, kNL);
        if (commands.disabled.empty())
            PutText(file, "  " + TableText(kStringNone));
        else
            PutText(file, JoinInLines(commands.disabled, 4));
        PutText(file, kNL);
    }
}

void CUserGroup::DrawDetail(CPageContext& page, CItemArray& items, int32_t& y) const
{
    constexpr int32_t kAfter = CPageContext::kAfterPrevious;
    const uint16_t h = page.GetLineHeight();
    auto label = [&](const char* text) { page.AddTextItem(items, text, CPageContext::kStyleLabel, 0, y, h); };
    auto value = [&](const std::string& text, int32_t x) {
        page.AddTextItem(items, text, CPageContext::kStyleValue, x, y, h);
    };
    // Names in columns, y advancing after each full line and after the last.
    auto columns = [&](const std::vector<std::string>& names, const std::vector<int32_t>& xs) {
        for (size_t i = 0; i < names.size(); ++i) {
            value(names[i], xs[i % xs.size()]);
            // Both conditions share one step, so a full last line advances y just once: with three
            // columns, three names take one line and four take two. No names leave y where it was.
            if (i % xs.size() == xs.size() - 1 || i + 1 == names.size())
                y += h;
        }
    };

    label("Name: ");
    value(m_name, kAfter);
    y += h;
    label("Description: ");
    value(m_description, kAfter);
    y += h;
    label("Notes: ");
    y += h;
    if (!m_notes.empty())
        page.AddOwnedTextBlockItem(items, std::make_unique<CLongText>(m_notes.c_str()), true,
                                   CPageContext::kStyleValue, 0, y, h);
    else
        value(TableText(kStringNone), 0);
    y += h;

    label("Users in Group: ");
    y += h;
    columns(MemberNames(), {0, 3920, 7840});

    if (ShowsCommands()) {
        CDBDocBase* doc = m_owner ? m_owner : CDBDocBase::GetCurrent();
        const CommandNames commands = SplitCommands(*doc, *this);
        const std::vector<int32_t> xs = {0, 2160, 4320, 6480};
        label("Enabled Commands: ");
        y += h;
        columns(commands.enabled, xs);
        label("Disabled Commands: ");
        y += h;
        if (commands.disabled.empty()) {
            value(TableText(kStringNone), 0);
            y += h;
        } else {
            columns(commands.disabled, xs);
        }
    }
}

void CUserGroup::WriteDetailHtml(CFile& file) const
{
    // Inserts the value as it stands, because callers also pass the &nbsp; entity. Text from the
    // record must go through HtmlEscaped first, as joined does for each name.
    auto row = [&](const std::string& label, const std::string& value) {
        PutText(file, "<TR BGCOLOR=#FFFFFF><TD COLSPAN=2><B>" + label + "</B> " + value + "</TD></TR>\n");
    };
    auto joined = [](const std::vector<std::string>& names) {
        std::string text;
        for (const std::string& name : names)
            text += (text.empty() ? "" : ", ") + HtmlEscaped(name);
        return text.empty() ? std::string("&nbsp;") : text;
    };
    PutText(file, "<TABLE BORDER=0 CELLSPACING=0 CELLPADDING=4 WIDTH=100%>\n");
    row("Name:", HtmlEscaped(m_name));
    row("Description:", HtmlEscaped(m_description));
    row("Notes:", m_notes.empty() ? std::string("&nbsp;") : HtmlEscaped(m_notes));
    row("Users in Group:", joined(MemberNames()));
    if (ShowsCommands()) {
        CDBDocBase* doc = m_owner ? m_owner : CDBDocBase::GetCurrent();
        const CommandNames commands = SplitCommands(*doc, *this);
        row("Enabled Commands:", joined(commands.enabled));
        row("Disabled Commands:",
            commands.disabled.empty() ? HtmlEscaped(TableText(kStringNone)) : joined(commands.disabled));
    }
    PutText(file, "</TABLE>\n");
}

// ---- Editors ----

void CUserGroup::OpenEditor(uint16_t mode)
{
    CDBDocBase* doc = m_owner ? m_owner : CDBDocBase::GetCurrent();
    if (!doc)
        return;
    // The browse list holds just this group, so the editor opens at position 1 with no neighbours
    // to step to.
    EditorService().OpenEditor(EditorKind::UserGroup, *doc, mode, BrowseList({this}), 1);
}

void CUserGroup::OpenEditWindow()
{
    OpenEditor(kEditorModeEdit);
}

void CUserGroup::OpenViewWindow()
{
    OpenEditor(kEditorModeView);
}

// ---- Table ----

CUserGroupTable::CUserGroupTable(CDBDocBase* owner) : TDBRecordList(kKindUserGroup, owner)
{
    m_primaryField = CUserGroup::kFieldName;
}

CUserGroupTable::~CUserGroupTable() = default;

// The untyped pointers must come from CDBRecord pointers; the static casts check nothing.
int CUserGroupTable::CompareItems(void* a, void* b)
{
    return CompareWithFallback(static_cast<CDBRecord*>(a), static_cast<CDBRecord*>(b), CUserGroup::kFieldName);
}

bool CUserGroupTable::GetFieldName(uint16_t field, std::string& name)
{
    if (field < 1 || field > CUserGroup::kFieldCount) {
        name.clear();
        return false;
    }
    name = kColumnNames[field - 1];
    return true;
}

uint16_t CUserGroupTable::GetFieldCount()
{
    return CUserGroup::kFieldCount;
}

void CUserGroupTable::GetFieldInfo(uint16_t field, FieldDescriptor& descriptor)
{
    // Cleared first, so an unknown field leaves an empty descriptor rather than the values of an
    // earlier call.
    descriptor = FieldDescriptor{};
    if (field < 1 || field > CUserGroup::kFieldCount)
        return;
    descriptor.name = kColumnNames[field - 1];
    descriptor.flags = 129;
    descriptor.field = field;
}

int CUserGroupTable::CompareField(uint16_t field, CDBRecord* a, CDBRecord* b)
{
    auto* x = dynamic_cast<CUserGroup*>(a);
    auto* y = dynamic_cast<CUserGroup*>(b);
    // Null or a record of another kind compares as equal, as does an unknown field.
    if (!x || !y)
        return 0;
    std::string p;
    std::string q;
    switch (field) {
    case CUserGroup::kFieldName:
    case CUserGroup::kFieldDescription:
        x->GetFieldText(field, p, nullptr);
        y->GetFieldText(field, q, nullptr);
        return CompareStrings(p, q);
    case CUserGroup::kFieldPopups:
        // The popup word is stored unnormalised, so it is reduced to 0 or 1 first; words 1 and 5
        // both mean yes and compare as equal.
        return CompareBools(x->GetIncludeInPopups() ? 1 : 0, y->GetIncludeInPopups() ? 1 : 0);
    default:
        return 0;
    }
}

// Takes over the browse list and passes it on to the editor. A table without an owner opens
// nothing; there is no fallback to the current document here, and the list is released on return.
void CUserGroupTable::OpenGroupEditor(uint16_t mode, std::unique_ptr<CItemArray> browse, uint32_t position)
{
    if (!m_owner) {
        return;
    }
    EditorService().OpenEditor(EditorKind::UserGroup, *m_owner, mode, std::move(browse), position);
}
