#include "app/DefectPreload.h"

#include <chrono>
#include <utility>

#include "model/Defect.h"
#include "model/ReportedBy.h"
#include "model/DefectTable.h"
#include "model/DocBase.h"
#include "platform/FileSystem.h"
#include "store/DBEngine.h"

namespace {

CDefectPreload* g_preload = nullptr;

std::optional<FileIdentity> IdentityOf(const std::string& path)
{
    try {
        return FileSystem().Identity(path);
    } catch (const CFileException&) {
        return std::nullopt;
    }
}

}  // namespace

// What the defects built on the thread answer to until a document takes
// them: no records, no persons, no logged-in person, single-user, so that
// nothing of the open project is read from the thread.
class CDefectPreload::COwner : public CDBDocBase {
public:
    CDBRecordList* GetTable(uint32_t) override { return nullptr; }
    CDBRecord* FindRecord(uint32_t, uint32_t) override { return nullptr; }
    void GetRecordName(uint32_t, uint32_t, std::string& name) override { name.clear(); }
    uint16_t GetLastNameFirst() override { return 0; }
    void GetAttachmentFolder(std::string& path) override { path.clear(); }
    bool GetAttachmentsInProjectFile() override { return true; }
    DBStatus IncrementCounter(uint32_t, uint32_t, uint32_t& value) override
    {
        value = 0;
        return dbNoTable;
    }
    void NotifyRecordRemoved(uint32_t, CDBRecord*) override {}
    void OnCompactProject() override {}
    uint16_t GetSecurityMode() override { return kSecuritySingleUser; }
    CUser* GetCurrentUser() override { return nullptr; }
    bool IsAllowed(uint32_t) override { return false; }
    void GetCommandName(uint32_t, std::string& name) override { name.clear(); }
};

CDefectPreload::CDefectPreload(std::string path) : m_path(std::move(path)), m_owner(std::make_unique<COwner>())
{
    try {
        m_thread = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
        // No thread: the open loads the defects itself.
        m_done = true;
    }
}

CDefectPreload::~CDefectPreload()
{
    m_stop = true;
    Wait();
    if (g_preload == this)
        g_preload = nullptr;
}

void CDefectPreload::Wait()
{
    if (m_thread.joinable())
        m_thread.join();
}

bool CDefectPreload::WaitFor(uint32_t ms)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_doneSignal.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_done; });
}

void CDefectPreload::Discard()
{
    Wait();
    m_taken = true;
    m_defects.clear();
    m_holdsRecords.clear();
}

void CDefectPreload::Run()
{
    // Whatever asks the thread for the open project gets the stand-in.
    CDBDocBase::SetCurrentForThisThread(m_owner.get());
    try {
        m_ready = Read();
    } catch (...) {
        m_ready = false;
    }
    if (!m_ready) {
        m_defects.clear();
        m_holdsRecords.clear();
    }
    CDBDocBase::SetCurrentForThisThread(nullptr);
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_done = true;
    m_doneSignal.notify_all();
}

bool CDefectPreload::Read()
{
    // A file another program holds is left to the open, which waits for it
    // and tells the user: this thread never waits for a lock it sees taken.
    if (FileSystem().Open(m_path, CDiskFile::readOnly)->IsByteLockedByOther(dbfmt::kLockByteBase + dbfmt::kFileLockByte))
        return false;
    CDBEngine engine;
    if (engine.Open(m_path) != dbOK)
        return false;
    bool whole = !engine.IsCutShort() && engine.BeginExclusive(kKindDefect) == dbOK;
    uint32_t count = 0, entries = 0;
    whole = whole && engine.GetRecordCount(kKindDefect, count) == dbOK &&
            engine.GetIndexCount(kKindDefect, entries) == dbOK && count <= entries;
    if (whole) {
        m_identity = IdentityOf(m_path);
        m_defects.reserve(count);
        m_holdsRecords.reserve(count);
        for (uint32_t position = 1; whole && position <= count && !m_stop; ++position) {
            const uint8_t* data = nullptr;
            uint32_t size = 0, id = 0;
            std::unique_ptr<CDefect> defect;
            if (engine.ReadRecordInPlaceAt(kKindDefect, position, data, size, id) == dbOK)
                defect = CDefect::FromImageQuietly(data, size, m_owner.get());
            whole = defect != nullptr;
            if (whole) {
                defect->SetId(id);
                // Most defects hold no record of their own that answers to
                // the owner too: they are handed over by their owner alone.
                bool holds = false;
                for (int16_t e = 1; e <= defect->GetReportedByCount() && !holds; ++e)
                    holds = defect->GetReportedBy(e) && defect->GetReportedBy(e)->GetCustomConfig();
                m_holdsRecords.push_back(holds ? 1 : 0);
                m_defects.push_back(std::move(defect));
            }
        }
        whole = whole && !m_stop && m_identity && engine.GetTableState(kKindDefect, m_entry, m_index) == dbOK;
        engine.EndExclusive();
    }
    engine.Close();
    return whole;
}

bool CDefectPreload::TakeInto(const std::string& path, CDBEngine& engine, CDefectTable& table, CDBDocBase& doc)
{
    Wait();
    if (m_taken || !m_ready || table.GetCount() != 0)
        return false;
    m_taken = true;
    std::vector<std::unique_ptr<CDefect>> defects = std::move(m_defects);
    m_defects.clear();
    // Held alone, the table cannot change while it is compared.
    if (engine.BeginExclusive(kKindDefect) != dbOK)
        return false;
    dbfmt::DirEntry entry;
    std::vector<dbfmt::IndexEntry> index;
    const bool same = IdentityOf(path) == m_identity &&
                      engine.GetTableState(kKindDefect, entry, index) == dbOK && entry == m_entry && index == m_index;
    engine.EndExclusive();
    if (!same)
        return false;
    if (!defects.empty()) {
        // One growth for all, then each slot takes its defect.
        void* first = defects.front().get();
        if (table.InsertItemsAt(uint32_t(defects.size()), kLastPosition, &first, 0) == 0)
            return false;
        // Only a logged-in person's project derives a workflow field from
        // the document ("assigned to me").
        const bool derive = doc.IsMultiUser();
        constexpr size_t kAhead = 16;
        for (size_t i = 0; i < defects.size(); ++i) {
            if (i + kAhead < defects.size())
                __builtin_prefetch(defects[i + kAhead].get(), 1);
            if (derive || m_holdsRecords[i])
                defects[i]->MoveToDocument(&doc);
            else
                defects[i]->SetOwner(&doc);
            table.SetItemAt(uint32_t(i) + 1, defects[i].release());
        }
    }
    m_tookOver = true;
    return true;
}

CDefectPreload* DefectPreload()
{
    return g_preload;
}

void SetDefectPreload(CDefectPreload* preload)
{
    g_preload = preload;
}
