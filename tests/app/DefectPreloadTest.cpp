// The defects read beside the program's start: the open takes them only
// when its file still holds what the thread read, and then they are the
// open's own defects, as its own load makes them; anything else leaves the
// defects to the open's own load, which tells what it tells without one.
#include "tests/app/OpenTestSupport.h"

#include "app/Counters.h"
#include "app/DefectPreload.h"
#include "app/DefectWrites.h"
#include "model/Defect.h"
#include "model/DefectEvent.h"
#include "model/DefectTable.h"
#include "model/ReportedBy.h"
#include "model/SystemConfig.h"
#include "model/User.h"
#include "platform/FileSystem.h"
#include "tests/support/FileBytes.h"
#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <thread>

namespace {

struct Seen {
    uint32_t id;
    uint32_t storedAt;  // the image a later write must find unchanged
    std::vector<uint8_t> image;
    bool assignedToMe;
    bool ownedByDoc;
    bool configOwnedByDoc;
    bool operator==(const Seen&) const = default;
};

// Files whose reads on a thread other than the test's and the read's own
// let the hook run once, right after the first one that covers the offset:
// a builder past the first, reading through a file of its own.
class CAfterBuilderRead : public IFileSystem {
public:
    CAfterBuilderRead(std::string path, uint64_t offset, std::function<void()> hook)
        : m_path(std::move(path)), m_offset(offset), m_hook(std::move(hook))
    {
    }
    std::unique_ptr<CDiskFile> Open(const std::string& path, CDiskFile::OpenMode mode) override
    {
        if (path == m_path && std::this_thread::get_id() != m_test) {
            std::thread::id none;
            m_reading.compare_exchange_strong(none, std::this_thread::get_id());
        }
        return std::make_unique<CWatchedFile>(path, mode, path == m_path ? this : nullptr);
    }
    bool Ran() const { return m_ran; }

private:
    class CWatchedFile : public CDiskFile {
    public:
        CWatchedFile(const std::string& path, OpenMode mode, CAfterBuilderRead* owner)
            : CDiskFile(path, mode), m_owner(owner)
        {
        }
        uint64_t ReadAt(uint64_t offset, void* buffer, uint64_t n) override
        {
            const uint64_t got = CDiskFile::ReadAt(offset, buffer, n);
            if (m_owner)
                m_owner->AfterRead(offset, got);
            return got;
        }

    private:
        CAfterBuilderRead* m_owner;
    };

    void AfterRead(uint64_t offset, uint64_t got)
    {
        const std::thread::id me = std::this_thread::get_id();
        if (me == m_test || me == m_reading.load() || offset > m_offset || offset + got <= m_offset)
            return;
        if (!m_ran.exchange(true))
            m_hook();
    }

    const std::string m_path;
    const uint64_t m_offset;
    const std::function<void()> m_hook;
    const std::thread::id m_test = std::this_thread::get_id();
    std::atomic<std::thread::id> m_reading{};
    std::atomic<bool> m_ran{false};
};

// Files that count the reads the test's thread makes while the open loads
// its defects (from its status "Loading defects..." to the next one): all
// of them, and those made while that thread holds the file alone (an
// exclusive slot taken).
class CCountedLoadReads : public IFileSystem, public CRecordingUserInterface {
public:
    std::unique_ptr<CDiskFile> Open(const std::string& path, CDiskFile::OpenMode mode) override
    {
        return std::make_unique<CCountedFile>(path, mode, *this);
    }
    void SetStatusText(const std::string& text) override
    {
        CRecordingUserInterface::SetStatusText(text);
        m_loading = text == "Loading defects...";
    }
    uint32_t reads = 0;
    uint32_t readsHeldAlone = 0;

private:
    class CCountedFile : public CDiskFile {
    public:
        CCountedFile(const std::string& path, OpenMode mode, CCountedLoadReads& owner)
            : CDiskFile(path, mode), m_owner(owner)
        {
        }
        uint64_t ReadAt(uint64_t offset, void* buffer, uint64_t n) override
        {
            if (std::this_thread::get_id() == m_owner.m_test && m_owner.m_loading) {
                ++m_owner.reads;
                if (m_slotsHeld > 0)
                    ++m_owner.readsHeldAlone;
            }
            return CDiskFile::ReadAt(offset, buffer, n);
        }
        bool TryLockByte(uint64_t offset, bool exclusive) override
        {
            const bool took = CDiskFile::TryLockByte(offset, exclusive);
            if (took && IsSlot(offset))
                ++m_slotsHeld;
            return took;
        }
        void UnlockByte(uint64_t offset) override
        {
            if (IsSlot(offset))
                --m_slotsHeld;
            CDiskFile::UnlockByte(offset);
        }

    private:
        static bool IsSlot(uint64_t offset)
        {
            return offset >= dbfmt::kLockByteBase + dbfmt::kExclusiveFirstByte &&
                   offset < dbfmt::kLockByteBase + dbfmt::kExclusiveFirstByte + dbfmt::kExclusiveSlots;
        }
        CCountedLoadReads& m_owner;
        int m_slotsHeld = 0;
    };

    const std::thread::id m_test = std::this_thread::get_id();
    bool m_loading = false;
};

// Files whose flushes do nothing: for making a test's project quickly.
class CUnflushedFiles : public IFileSystem {
public:
    std::unique_ptr<CDiskFile> Open(const std::string& path, CDiskFile::OpenMode mode) override
    {
        return std::make_unique<CUnflushedFile>(path, mode);
    }

private:
    class CUnflushedFile : public CDiskFile {
    public:
        using CDiskFile::CDiskFile;
        void Sync() override {}
        void StartWriteback(uint64_t, uint64_t) override {}
    };
};

class DefectPreloadTest : public ProjectTest {
protected:
    // A project of the mode with defects of every kind of content: events,
    // entries with and without a configuration of their own, assignments
    // to the administrator among them.
    std::string MakeDefects(uint16_t mode, const std::string& name)
    {
        const std::string path = dir.File(name);
        doc = std::make_unique<CDBDoc>();
        EXPECT_TRUE(doc->NewProject(path, mode));
        const uint32_t me = doc->GetCurrentUser() ? doc->GetCurrentUser()->GetId() : 0;
        CDefectTable* table = doc->GetDefectTable();
        for (uint32_t i = 1; i <= 40; ++i) {
            auto* d = static_cast<CDefect*>(table->NewRecord());
            d->SetSummary("Defect " + std::to_string(i));
            auto entry = std::make_unique<CReportedBy>();
            entry->SetComments(i % 5 ? "steps" : "");
            if (i % 7 == 0) {
                auto config = std::make_unique<CSystemConfig>(doc.get());
                config->SetName("Own machine " + std::to_string(i));
                entry->SetConfigKind(kConfigCustom);
                entry->SetCustomConfig(std::move(config));
            }
            d->AddReportedBy(std::move(entry));
            d->CopyFromFirstReport();
            if (i % 3 == 0)
                d->AddEvent(std::make_unique<CAssignEvent>(i % 2 ? me : 99, 1000 + i, nullptr));
            if (i % 4 == 0)
                d->SetReference("REF-" + std::to_string(i));
            if (i % 2 == 0)
                d->SetNumber(100 - i);  // the highest in the first stretch
            EXPECT_EQ(table->AddRecord(d), dbOK);
        }
        EXPECT_TRUE(doc->CloseProject());
        doc.reset();
        // The numbers set above are the counter's from the first open on.
        (void)Open(path);
        return path;
    }

    // A project of the mode with defects of a few kilobytes each, whose
    // images span many read-ahead windows, and a copy of it with every
    // defect saved once more in random order, as a project that has lived
    // has them: its images in no order of the index.
    std::pair<std::string, std::string> MakeFreshAndEdited(uint16_t mode, const std::string& name, uint32_t count)
    {
        const std::string path = dir.File(name);
        const std::string edited = dir.File("edited-" + name);
        CUnflushedFiles unflushed;
        CServiceGuard<IFileSystem> filesGuard{SetFileSystem, &unflushed};
        {
            CDBDoc d;
            EXPECT_TRUE(d.NewProject(path, mode));
            EXPECT_TRUE(d.CloseProject());
        }
        {
            CDBEngine e;
            EXPECT_EQ(e.Open(path), 0u);
            EXPECT_EQ(e.Lock(true), 0u);
            for (uint32_t i = 1; i <= count; ++i) {
                CDefect d(nullptr);
                d.SetSummary("Defect " + std::to_string(i));
                d.SetNumber(i);
                auto entry = std::make_unique<CReportedBy>();
                entry->SetComments(std::string(8000, char('a' + i % 26)));
                d.AddReportedBy(std::move(entry));
                std::vector<uint8_t> image;
                EXPECT_TRUE(d.SaveToBuffer(image));
                uint32_t id = 0;
                EXPECT_EQ(e.AddRecord(kKindDefect, image, id), 0u);
            }
            EXPECT_EQ(WriteCounter(e, kKindMisc, kMiscLastDefectNumber, count, 0), 0u);
            EXPECT_EQ(e.Unlock(true), 0u);
        }
        // Whatever a first open writes is written before the copy.
        (void)Open(path);
        std::filesystem::copy_file(path, edited);
        {
            CDBEngine e;
            EXPECT_EQ(e.Open(edited), 0u);
            EXPECT_EQ(e.Lock(true), 0u);
            std::vector<uint32_t> ids;
            EXPECT_EQ(e.GetRecordIds(kKindDefect, 1, 0xFFFFFFFFu, ids), 0u);
            std::mt19937 random(5);
            std::shuffle(ids.begin(), ids.end(), random);
            for (const uint32_t id : ids) {
                std::vector<uint8_t> image;
                EXPECT_EQ(e.ReadRecord(kKindDefect, id, image), 0u);
                EXPECT_EQ(e.UpdateRecord(kKindDefect, id, image), 0u);
            }
            EXPECT_EQ(e.Unlock(true), 0u);
        }
        return {path, edited};
    }

    // What the open holds of each defect.
    std::vector<Seen> Open(const std::string& path)
    {
        highest = 0;
        doc = std::make_unique<CDBDoc>();
        EXPECT_TRUE(doc->OpenProject(path, "admin", ""));
        std::vector<Seen> seen;
        CDefectTable* table = doc->GetDefectTable();
        for (uint32_t i = 1; i <= table->GetCount(); ++i) {
            auto* d = static_cast<CDefect*>(table->RecordAt(i));
            Seen s{d->GetId(), d->GetStoredAt(), {}, d->IsAssignedToMe(), d->GetOwner() == doc.get(), true};
            highest = std::max(highest, d->GetNumber());
            EXPECT_TRUE(d->SaveToBuffer(s.image));
            for (int16_t e = 1; e <= d->GetReportedByCount(); ++e)
                if (const CSystemConfig* config = d->GetReportedBy(e)->GetCustomConfig())
                    s.configOwnedByDoc = s.configOwnedByDoc && config->GetOwner() == doc.get();
            seen.push_back(std::move(s));
        }
        EXPECT_TRUE(doc->CloseProject());
        doc.reset();
        return seen;
    }

    // An open with a read of the file beside it by builders threads,
    // started as the program starts one; taken tells whether the open took
    // the read's defects.
    std::vector<Seen> OpenWithPreload(const std::string& preloaded, const std::string& path, bool& taken,
                                      const std::function<void()>& meanwhile = {}, unsigned builders = 0)
    {
        CDefectPreload preload(preloaded, builders);
        CServiceGuard<CDefectPreload> preloadGuard{SetDefectPreload, &preload};
        if (meanwhile) {
            preload.Wait();
            meanwhile();
        }
        std::vector<Seen> seen = Open(path);
        taken = preload.WasTaken();
        if (taken)
            EXPECT_EQ(preload.HighestNumber(), highest);
        return seen;
    }

    // Another program's update of the defect's summary.
    static void UpdateSummary(const std::string& path, uint32_t id, const std::string& summary)
    {
        CDBEngine e;
        ASSERT_EQ(e.Open(path), 0u);
        std::vector<uint8_t> image;
        ASSERT_EQ(e.ReadRecord(kKindDefect, id, image), 0u);
        CDefect d(image.data(), uint32_t(image.size()), nullptr);
        d.SetSummary(summary);
        ASSERT_TRUE(d.SaveToBuffer(image));
        ASSERT_EQ(e.UpdateRecord(kKindDefect, id, image), 0u);
    }

    // The program's own save of another priority for the defect.
    static void SetPriority(const std::string& path, uint32_t id, uint32_t priority)
    {
        CDBDoc d;
        ASSERT_TRUE(d.OpenProject(path, "admin", ""));
        auto* defect = static_cast<CDefect*>(d.FindRecord(kKindDefect, id));
        ASSERT_NE(defect, nullptr);
        const LockedWrite written = WriteListedDefect(d, *defect, [&](CDefect& fresh) {
            fresh.SetPriorityId(priority);
            return true;
        });
        EXPECT_EQ(written.outcome, WriteOutcome::written);
        EXPECT_TRUE(d.CloseProject());
    }

    uint32_t highest = 0;  // the highest defect number the last open held
};

TEST_F(DefectPreloadTest, TheOpenTakesTheDefectsReadBesideItAsItsOwn)
{
    for (uint16_t mode : {0, 1}) {
        SCOPED_TRACE(mode);
        const std::string path = MakeDefects(mode, "p" + std::to_string(mode) + ".ovr");
        const std::vector<Seen> plain = Open(path);
        ASSERT_EQ(plain.size(), 40u);
        EXPECT_TRUE(std::any_of(plain.begin(), plain.end(), [](const Seen& s) { return s.assignedToMe; }) ==
                    (mode == 1));
        // One builder, several (each a stretch, through an engine of its
        // own), and several that finish before the open names itself.
        for (unsigned builders : {1u, 3u}) {
            for (bool before : {false, true}) {
                SCOPED_TRACE(testing::Message() << builders << " builders, done before the open: " << before);
                bool taken = false;
                EXPECT_EQ(OpenWithPreload(path, path, taken, before ? std::function<void()>([] {}) : nullptr,
                                          builders),
                          plain);
                EXPECT_TRUE(taken);
                EXPECT_GT(highest, 0u);
            }
        }
    }
}

TEST_F(DefectPreloadTest, AFileChangedOrAnotherOneLeavesTheDefectsToTheOpen)
{
    const std::string path = MakeDefects(1, "p.ovr");
    const std::string second = MakeDefects(0, "q.ovr");
    struct Case {
        const char* what;
        std::function<void()> change;  // after the read, before the open
    } cases[] = {
        {"a defect updated by another program", [&] { UpdateSummary(path, 5, "Changed meanwhile"); }},
        {"a defect added by another program",
         [&] {
             CDBEngine e;
             ASSERT_EQ(e.Open(path), 0u);
             CDefect d(nullptr);
             d.SetSummary("Added meanwhile");
             std::vector<uint8_t> image;
             ASSERT_TRUE(d.SaveToBuffer(image));
             uint32_t id = 0;
             ASSERT_EQ(e.AddRecord(kKindDefect, image, id), 0u);
         }},
        {"a defect deleted by another program",
         [&] {
             CDBEngine e;
             ASSERT_EQ(e.Open(path), 0u);
             ASSERT_EQ(e.DeleteRecord(kKindDefect, 7), 0u);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bool taken = true;
        const std::vector<Seen> preloaded = OpenWithPreload(path, path, taken, c.change);
        EXPECT_FALSE(taken);
        EXPECT_EQ(preloaded, Open(path));
    }
    // A read of one file does nothing to the open of another.
    bool taken = true;
    EXPECT_EQ(OpenWithPreload(path, second, taken), Open(second));
    EXPECT_FALSE(taken);
}

// A file whose defect table reads as it did, though its bytes are another
// file's now, and a file held alone by another instance while one is
// renamed over it: the open shows what a plain open shows, and the read
// neither waits nor tells anything off the main thread.
TEST_F(DefectPreloadTest, AFileReplacedUnderTheReadIsLoadedAsAPlainOpenShowsIt)
{
    enum Road { copiedInPlace, renamedOver };
    enum Edit { summary, priority };
    struct Case {
        const char* what;
        uint16_t mode;
        Road road;
        bool heldAlone;  // by another instance while the read starts, until the copy is in
        Edit edit = summary;
    } cases[] = {
        // Only the header's opening word tells these two files apart.
        {"a copy edited in step copied over it in place", 0, copiedInPlace, false},
        // Nothing but the file itself does.
        {"a copy edited in step renamed over it", 1, renamedOver, false},
        {"a copy renamed over it while another instance holds it alone", 1, renamedOver, true},
        // A shared file draws no opening word: only the bytes of one image
        // differ (same length, header and index).
        {"a shared copy given another priority in step copied over it in place", 1, copiedInPlace, false,
         priority},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = MakeDefects(c.mode, "r" + std::to_string(++n) + ".ovr");
        const std::string copy = path + ".copy";
        std::filesystem::copy_file(path, copy);
        if (c.edit == priority) {
            SetPriority(path, 5, 1);
            SetPriority(copy, 5, 2);
            ASSERT_EQ(std::filesystem::file_size(path), std::filesystem::file_size(copy));
        } else {
            UpdateSummary(path, 5, "Edited: here");
            UpdateSummary(copy, 5, "Edited: copy");
        }
        const auto replace = [&] {
            if (c.road == renamedOver) {
                std::filesystem::rename(copy, path);
                return;
            }
            std::vector<char> bytes;
            {
                std::ifstream in(copy, std::ios::binary);
                bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            }
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out.write(bytes.data(), std::streamsize(bytes.size()));
        };
        std::unique_ptr<CDiskFile> holder;
        if (c.heldAlone) {
            holder = FileSystem().Open(path, CDiskFile::readWriteShared);
            ASSERT_TRUE(holder->TryLockByte(dbfmt::kLockByteBase + dbfmt::kOpenLockByte, true));
        }
        ui.Clear();
        bool taken = true;
        std::vector<Seen> seen;
        {
            CDefectPreload preload(path);
            CServiceGuard<CDefectPreload> preloadGuard{SetDefectPreload, &preload};
            // Set while the read runs, as the program's start sets it.
            SetUserInterface(&ui);
            // The holder lets go a while after the read began.
            std::thread peer([&] {
                if (holder)
                    std::this_thread::sleep_for(std::chrono::milliseconds(400));
                else
                    preload.Wait();
                replace();
                holder.reset();
            });
            peer.join();
            seen = Open(path);
            taken = preload.WasTaken();
        }
        EXPECT_FALSE(taken);
        EXPECT_EQ(ui.offThreadCalls, 0u);
        const std::vector<Seen> plain = Open(path);
        EXPECT_EQ(seen, plain);
    }
}

// The read of a shared file nobody is logged in to leaves its messages,
// which an open purges.
TEST_F(DefectPreloadTest, TheReadChangesNothingInTheFile)
{
    const std::string path = MakeDefects(1, "m.ovr");
    {
        CDBEngine e;
        ASSERT_EQ(e.Open(path), 0u);
        uint32_t id = 0;
        ASSERT_EQ(e.AddRecord(dbfmt::kMessagesKind, std::vector<uint8_t>(40, 'm'), id), 0u);
    }
    const std::vector<uint8_t> before = ReadFileBytes(path);
    {
        CDefectPreload preload(path, 3);
        preload.Wait();
        EXPECT_EQ(ReadFileBytes(path), before);
    }
    CDBEngine e;
    ASSERT_EQ(e.Open(path), 0u);
    EXPECT_NE(ReadFileBytes(path), before);
}

TEST_F(DefectPreloadTest, ADamagedDefectIsToldByTheOpenOnceAsWithoutTheRead)
{
    const std::string path = MakeDefects(0, "p.ovr");
    // A byte of the last defect's text spoiled: its checksum fails.
    {
        std::vector<char> bytes;
        {
            std::ifstream in(path, std::ios::binary);
            bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        const std::string needle = "Defect 40";
        auto at = std::search(bytes.begin(), bytes.end(), needle.begin(), needle.end());
        ASSERT_NE(at, bytes.end());
        at[7] = 'X';
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), std::streamsize(bytes.size()));
    }
    // The record is kept: the question to delete it is answered Cancel.
    ui.Clear();
    ui.Answer(IDCANCEL);
    const std::vector<Seen> plain = Open(path);
    const std::vector<std::string> told = ui.Texts();
    ASSERT_EQ(plain.size(), 39u);
    ASSERT_FALSE(told.empty());
    for (unsigned builders : {1u, 3u}) {
        SCOPED_TRACE(builders);
        ui.Clear();
        ui.Answer(IDCANCEL);
        bool taken = true;
        EXPECT_EQ(OpenWithPreload(path, path, taken, {}, builders), plain);
        EXPECT_FALSE(taken);
        EXPECT_EQ(ui.Texts(), told);
    }
}

// A copy edited in step whose one edit keeps its image's checksum (the same
// letters in another order), written over the file in place: the defect
// table's index and checksums read as they did, and only the file's header
// or length tells the copy apart. Whether it lands while the builders run
// or after them, the open shows what a plain open shows.
TEST_F(DefectPreloadTest, ACopyOnlyTheHeaderOrLengthTellsApartIsLoadedAsAPlainOpenShowsIt)
{
    enum Lands { whileBuilding, beforeTheOpen };
    struct Case {
        const char* what;
        uint16_t mode;
        Lands lands;
        std::function<void(const std::string& copy)> also;  // to the copy, after its edit
        bool sameLength = true;
    } cases[] = {
        // A single-user file's opening word is the header's only difference.
        {"while the builders run", 0, whileBuilding, nullptr},
        {"after the read, one change more: a list value deleted", 1, beforeTheOpen,
         [](const std::string& copy) {
             CDBEngine e;
             ASSERT_EQ(e.Open(copy), 0u);
             std::vector<dbfmt::IndexEntry> values;
             ASSERT_EQ(e.GetIndexEntries(kKindType, values), 0u);
             ASSERT_FALSE(values.empty());
             ASSERT_EQ(e.DeleteRecord(kKindType, values.back().id), 0u);
         }},
        {"after the read, with the tail a writer killed before its commit left", 1, beforeTheOpen,
         [](const std::string& copy) {
             std::ofstream(copy, std::ios::binary | std::ios::app) << std::string(64, '\0');
         },
         false},
    };
    constexpr uint32_t kEdited = 35;  // in the last of three builders' stretches
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = MakeDefects(c.mode, "s" + std::to_string(++n) + ".ovr");
        const std::string copy = path + ".copy";
        std::filesystem::copy_file(path, copy);
        UpdateSummary(path, kEdited, "Edited: here");
        UpdateSummary(copy, kEdited, "Edited: ereh");
        if (c.also)
            c.also(copy);
        if (c.sameLength)
            ASSERT_EQ(std::filesystem::file_size(path), std::filesystem::file_size(copy));
        const auto replace = [&] {
            const std::vector<uint8_t> bytes = ReadFileBytes(copy);
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        };
        bool taken = true;
        std::vector<Seen> seen;
        if (c.lands == whileBuilding) {
            uint64_t at = 0;
            {
                CDBEngine e;
                ASSERT_EQ(e.Open(path), 0u);
                std::vector<dbfmt::IndexEntry> entries;
                ASSERT_EQ(e.GetIndexEntries(kKindDefect, entries), 0u);
                for (const dbfmt::IndexEntry& entry : entries)
                    if (entry.id == kEdited)
                        at = entry.offset;
            }
            ASSERT_NE(at, 0u);
            CAfterBuilderRead files(path, at, replace);
            {
                CServiceGuard<IFileSystem> filesGuard{SetFileSystem, &files};
                // Opened once the read is done, as the copy landed before.
                seen = OpenWithPreload(path, path, taken, [] {}, 3);
            }
            ASSERT_TRUE(files.Ran()) << "no builder of its own read the edited defect";
        } else {
            seen = OpenWithPreload(path, path, taken, replace, 3);
        }
        EXPECT_FALSE(taken);
        const std::vector<Seen> plain = Open(path);
        EXPECT_EQ(seen, plain);
        CDBEngine e;
        ASSERT_EQ(e.Open(path), 0u);
        std::vector<uint8_t> image;
        ASSERT_EQ(e.ReadRecord(kKindDefect, kEdited, image), 0u);
        EXPECT_EQ(CDefect(image.data(), uint32_t(image.size()), nullptr).GetSummary(), "Edited: ereh");
    }
}

// The open's check that the file still holds what the read read costs
// about as many reads on a file that has lived as on a fresh one, and
// holds the file alone no longer.
TEST_F(DefectPreloadTest, TheCheckOfAnEditedFileReadsAboutAsMuchAsAFreshOnes)
{
    constexpr uint32_t kCount = 150;  // about 1.2 MB of images
    for (uint16_t mode : {0, 1}) {
        SCOPED_TRACE(mode);
        const auto [fresh, edited] = MakeFreshAndEdited(mode, "c" + std::to_string(mode) + ".ovr", kCount);
        struct Counted {
            uint32_t reads, readsHeldAlone;
        };
        const auto counted = [&](const std::string& path) {
            const std::vector<Seen> plain = Open(path);
            CCountedLoadReads files;
            bool taken = false;
            std::vector<Seen> seen;
            {
                CServiceGuard<IFileSystem> filesGuard{SetFileSystem, &files};
                CServiceGuard<IUserInterface> uiGuard{SetUserInterface, &files};
                seen = OpenWithPreload(path, path, taken, [] {});
            }
            EXPECT_TRUE(taken);
            EXPECT_EQ(seen, plain);
            EXPECT_EQ(seen.size(), kCount);
            return Counted{files.reads, files.readsHeldAlone};
        };
        const Counted f = counted(fresh), e = counted(edited);
        EXPECT_GT(f.reads, 0u);
        EXPECT_LE(e.reads, f.reads * 3 / 2 + 4) << "fresh: " << f.reads;
        EXPECT_LE(e.readsHeldAlone, f.readsHeldAlone * 3 / 2 + 4) << "fresh: " << f.readsHeldAlone;
        if (mode == 1)
            EXPECT_GT(f.readsHeldAlone, 0u);
    }
}

}  // namespace
