#include "app/DefectPreload.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "model/Defect.h"
#include "model/DefectTable.h"
#include "model/DocBase.h"
#include "platform/FileSystem.h"
#include "platform/ThreadHeap.h"
#include "store/Checksum.h"
#include "store/DBEngine.h"

namespace {

CDefectPreload* g_preload = nullptr;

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

CDefectPreload::CDefectPreload(std::string path, unsigned builders, bool growHeaps)
    : m_path(std::move(path)),
      // Beside the window system's start: one core is left to it.
      m_builders(builders ? builders : std::clamp(std::thread::hardware_concurrency(), 2u, 4u) - 1),
      m_fewPerBuilder(builders != 0),
      m_growHeaps(growHeaps),
      m_owner(std::make_unique<COwner>())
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
    m_held.reset();
}

void CDefectPreload::Run()
{
    try {
        m_ready = Read();
    } catch (...) {
        m_ready = false;
    }
    if (!m_ready) {
        m_defects.clear();
        m_held.reset();
    }
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_done = true;
    m_doneSignal.notify_all();
}

bool CDefectPreload::Read()
{
    // Nothing here waits or tells: a file another program holds, a file
    // moved meanwhile or damage is left to the open, which waits and tells.
    CDBEngine engine;
    engine.SetLookOnly(true);
    if (engine.Open(m_path) != dbOK)
        return false;
    CDBEngine::FileState before;
    bool whole = !engine.IsCutShort() && engine.BeginExclusive(kKindDefect) == dbOK &&
                 engine.GetFileState(before) == dbOK && before.atPath;
    uint32_t count = 0, entries = 0;
    whole = whole && engine.GetRecordCount(kKindDefect, count) == dbOK &&
            engine.GetIndexCount(kKindDefect, entries) == dbOK && count <= entries;
    if (whole) {
        try {
            m_held = FileSystem().Open(m_path, CDiskFile::readOnly);
            whole = m_held->Identity() == before.identity;
        } catch (const CFileException&) {
            whole = false;
        }
    }
    if (whole) {
        m_defects.resize(count);
        m_sums.assign(count, 0);
        // Each builder reads a stretch of the positions through an engine of
        // its own (readers of the file this one holds), so that neither the
        // reading nor the building waits for another builder.
        const uint32_t builders =
            std::max(1u, std::min(m_builders, m_fewPerBuilder ? count : count / kLeastEach));
        // What a builder's defects take, about: half as much again as their
        // images (an edited file holds old images too: more).
        const size_t heapEach = m_growHeaps ? size_t(before.length / 2 * 3 / builders) : 0;
        std::vector<std::unique_ptr<CDBEngine>> readers;
        for (uint32_t b = 1; b < builders; ++b) {
            auto reader = std::make_unique<CDBEngine>();
            if (reader->OpenReaderOf(engine) != dbOK)
                break;  // the builders there are take the rest
            readers.push_back(std::move(reader));
        }
        const uint32_t parts = uint32_t(readers.size()) + 1;
        auto from = [&](uint32_t part) { return uint32_t(uint64_t(count) * part / parts) + 1; };
        std::vector<std::thread> others;
        for (uint32_t part = 1; part < parts; ++part) {
            try {
                others.emplace_back([this, &readers, part, &from, heapEach] {
                    Build(*readers[part - 1], from(part), from(part + 1) - 1, heapEach);
                });
            } catch (const std::system_error&) {
                m_failed = true;  // its stretch would stay unread
                break;
            }
        }
        if (!m_failed)
            Build(engine, from(0), from(1) - 1, heapEach);
        for (std::thread& t : others)
            t.join();
        readers.clear();
        m_highest = m_highestSeen;
        // Nothing the hold keeps out, as a copy over it in place, changed it meanwhile.
        whole = !m_failed && !m_stop && engine.GetTableState(kKindDefect, m_entry, m_index) == dbOK &&
                engine.GetFileState(m_file) == dbOK && m_file == before;
        if (whole)
            m_fileOrder = CDBEngine::FileOrderOf(m_index);
    }
    engine.EndExclusive();
    engine.Close();
    return whole;
}

void CDefectPreload::Build(CDBEngine& engine, uint32_t first, uint32_t last, size_t heap)
{
    // Whatever asks this thread for the open project gets the stand-in.
    CDBDocBase::SetCurrentForThisThread(m_owner.get());
    const CThreadHeapReserve reserve(heap);
    uint32_t highest = 0;
    try {
        for (uint32_t position = first; position <= last && !m_stop && !m_failed; ++position) {
            const uint8_t* data = nullptr;
            uint32_t size = 0, id = 0, at = 0;
            std::unique_ptr<CDefect> defect;
            if (engine.ReadRecordInPlaceAt(kKindDefect, position, data, size, id, &at, &m_sums[position - 1]) == dbOK)
                defect = CDefect::FromImageQuietly(data, size, m_owner.get());
            if (!defect) {
                m_failed = true;
                break;
            }
            defect->SetId(id);
            // A file without record headers keeps no checksum: the bytes give it.
            defect->SetStoredAt(at, engine.HasRecordHeaders() ? m_sums[position - 1]
                                                              : ComputeRecordChecksum(data, size));
            highest = std::max(highest, defect->GetNumber());
            m_defects[position - 1] = std::move(defect);
        }
    } catch (...) {
        m_failed = true;
    }
    uint32_t seen = m_highestSeen;
    while (highest > seen && !m_highestSeen.compare_exchange_weak(seen, highest)) {
    }
    CDBDocBase::SetCurrentForThisThread(nullptr);
}

bool CDefectPreload::TakeInto(CDBEngine& engine, CDefectTable& table, CDBDocBase& doc)
{
    Wait();
    if (m_taken || !m_ready || table.GetCount() != 0)
        return false;
    m_taken = true;
    std::vector<std::unique_ptr<CDefect>> defects = std::move(m_defects);
    m_defects.clear();
    const std::unique_ptr<CDiskFile> held = std::move(m_held);  // until compared
    // Held alone, the table cannot change while it is compared.
    if (engine.BeginExclusive(kKindDefect) != dbOK)
        return false;
    CDBEngine::FileState file;
    dbfmt::DirEntry entry;
    std::vector<dbfmt::IndexEntry> index;
    bool same = engine.GetFileState(file) == dbOK && file == m_file &&
                engine.GetTableState(kKindDefect, entry, index) == dbOK && entry == m_entry && index == m_index;
    // A copy written in place, edited in step with this file, keeps all of
    // the above: its images' bytes differ, and so do their checksums. A
    // shared file draws no opening word either, so without record headers
    // nothing tells the copy apart.
    std::vector<uint16_t> sums;
    if (same && engine.HasRecordHeaders())
        same = engine.GetImageChecksums(kKindDefect, sums, &m_fileOrder) == dbOK && sums == m_sums;
    else if (same && engine.IsLockingEnabled())
        same = false;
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
        for (size_t i = 0; i < defects.size(); ++i) {
            if (derive)
                defects[i]->MoveToDocument(&doc);
            else
                defects[i]->SetOwnerOfAll(&doc);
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
