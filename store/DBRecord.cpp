/*
 * Gives every record kind its default behaviour and keeps the state they share: id, marks, time
 * stamps, stored place and the windows showing the record. Loading and saving pass through the
 * virtual Read and Write, which do nothing here, so a kind supplies its own. Each way of changing
 * the id first goes through NoteIdChange, whose global count tells a table's FindById to rebuild
 * its index. The windows sit in one tagged word that is empty, a single window or an owned list.
 */
#include "store/DBRecord.h"

#include "foundation/Dates.h"
#include "platform/File.h"

#include <atomic>

namespace {
const char kNameNotSet[] = "--Not Set--";

std::atomic<uint64_t> g_idChanges{0};
// The mark of a window list that is one window held in place.
constexpr uintptr_t kOneWindow = 1;
}  // namespace

uint64_t CDBRecord::GetIdChangeCount()
{
    return g_idChanges.load(std::memory_order_relaxed);
}

// Records no index has seen cannot make one stale: loading and numbering
// new records stays free of index rebuilds.
void CDBRecord::NoteIdChange(uint32_t id) const
{
    // An indexed record going from id 5 to 7 raises the count; setting 5 again does not.
    if (m_idIndexed && id != m_id)
        g_idChanges.fetch_add(1, std::memory_order_relaxed);
}

CDBRecord::CDBRecord(CDBDocBase* owner) : m_owner(owner) {}

// The windows, editor, editing mark and index mark are left at their defaults, since no index
// holds the copy yet.
CDBRecord::CDBRecord(const CDBRecord& other)
    : CBroadcaster(other),
      m_new(other.m_new),
      m_deleted(other.m_deleted),
      m_id(other.m_id),
      m_created(other.m_created),
      m_timeStamp(other.m_timeStamp),
      m_owner(other.m_owner),
      m_changed(other.m_changed),
      m_storedSum(other.m_storedSum),
      m_storedAt(other.m_storedAt)
{
}

CDBRecord& CDBRecord::operator=(const CDBRecord& other)
{
    if (this == &other)
        return *this;
    CBroadcaster::operator=(other);
    // Must come before m_id is overwritten, because it compares the new id with the old one. The
    // target keeps its own windows, editor and index mark.
    NoteIdChange(other.m_id);
    m_id = other.m_id;
    m_owner = other.m_owner;
    m_new = other.m_new;
    m_created = other.m_created;
    m_timeStamp = other.m_timeStamp;
    m_deleted = other.m_deleted;
    m_changed = other.m_changed;
    m_storedSum = other.m_storedSum;
    m_storedAt = other.m_storedAt;
    return *this;
}

CDBRecord::~CDBRecord()
{
    if (m_windows != 0 && !(m_windows & kOneWindow))
        delete reinterpret_cast<CRecordList*>(m_windows);
}

void CDBRecord::Write(CFile&) const {}

void CDBRecord::Read(CFile&) {}

void CDBRecord::SetId(uint32_t id)
{
    NoteIdChange(id);
    m_id = id;
}

bool CDBRecord::GetFieldText(uint16_t, std::string&, CLongText*) const
{
    return false;
}

CRecordList& CDBRecord::WindowList()
{
    if (m_windows != 0 && !(m_windows & kOneWindow))
        return *reinterpret_cast<CRecordList*>(m_windows);
    auto list = std::make_unique<CRecordList>();
    // m_windows still holds the tagged pointer here, so if the insert throws, the record keeps its
    // window and the list is freed.
    if (m_windows & kOneWindow)
        list->InsertSorted(reinterpret_cast<void*>(m_windows & ~kOneWindow));
    m_windows = reinterpret_cast<uintptr_t>(list.release());
    return *reinterpret_cast<CRecordList*>(m_windows);
}

CRecordList& CDBRecord::GetWindowList()
{
    return WindowList();
}

void CDBRecord::RemoveWindow(CRecordListFrame* window)
{
    if (m_windows == (reinterpret_cast<uintptr_t>(window) | kOneWindow))
        m_windows = 0;
    else if (m_windows != 0 && !(m_windows & kOneWindow))
        reinterpret_cast<CRecordList*>(m_windows)->RemoveById(window);
}

void CDBRecord::AddWindow(CRecordListFrame* window)
{
    const auto at = reinterpret_cast<uintptr_t>(window);
    // A window at 0x1000 is held as 0x1001; a second one moves both into a list. A null or odd
    // pointer cannot carry the tag and goes to the list.
    if (m_windows == 0 && window && !(at & kOneWindow))
        m_windows = at | kOneWindow;
    else
        WindowList().InsertSorted(window);
}

bool CDBRecord::SaveToBuffer(std::vector<uint8_t>&) const
{
    // The table's add and rewrite turn this false into dbUnknownError and store nothing.
    return false;
}

bool CDBRecord::WriteToImage(std::vector<uint8_t>& image) const
{
    try {
        CMemFile file;
        Write(file);
        image = file.Detach();
        return true;
    } catch (...) {
        return false;
    }
}

void CDBRecord::OpenEditWindow() {}

void CDBRecord::OpenViewWindow() {}

void CDBRecord::OnUpdated() {}

void CDBRecord::OnDeleted() {}

void CDBRecord::GetName(std::string& name) const
{
    name = kNameNotSet;
}

void CDBRecord::DrawDetail(CPageContext&, CItemArray&, int32_t&) const {}

void CDBRecord::WriteDetailText(CFile&) const {}

void CDBRecord::WriteDetailHtml(CFile&) const {}

void CDBRecord::ReadFrom(CFile& file)
{
    Read(file);
}

uint16_t CDBRecord::ResolveTemplateVariable(uint32_t, uint32_t, CLongText&) const
{
    return 0;
}

void CDBRecord::Touch()
{
    m_timeStamp = GetCurrentDateTime();
}

void CDBRecord::FormatTimeStamp(std::string& text) const
{
    std::string date;
    std::string time;
    FormatDate(m_timeStamp, false, date);
    FormatTime(m_timeStamp, false, time);
    text = date + " " + time;
}
