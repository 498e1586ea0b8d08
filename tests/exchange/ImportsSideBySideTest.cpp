// Two programs on one shared project, logged on as two users, importing at
// the same moment (delimited files past a group's size, mails one group
// each, watched report folders): a fresh open holds every defect both
// reported, each with an id, a number and a person nobody else was given.
#include "exchange/DelimitedImport.h"
#include "exchange/PellmarFolder.h"
#include "mail/MailImport.h"
#include "model/DefectTable.h"
#include "model/ReportedBy.h"
#include "platform/FileSystem.h"
#include "tests/exchange/PellmarBuilder.h"
#include "tests/mail/MailTestSupport.h"
#include "tests/support/ChildProcesses.h"

#include <cstdlib>
#include <fstream>
#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Real time that also moves on 10 ms at every look: an import's
// groups come due after a few hundred records, as a slow disk makes them.
class CHurriedClock : public IClock {
public:
    explicit CHurriedClock(IClock& real) : m_real(real) {}
    uint64_t MonotonicMs() override { return m_real.MonotonicMs() + 10 * ++m_looks; }
    LocalTimeFields LocalNow() override { return m_real.LocalNow(); }
    void SleepMs(uint32_t ms) override { m_real.SleepMs(ms); }

private:
    IClock& m_real;
    uint64_t m_looks = 0;
};

const char* const kSides[] = {"A", "B"};

// Records for each side: the test's own, or more when a run by hand asks
// (ORV_IMPORTS_EACH).
uint32_t Each(uint32_t own)
{
    const char* asked = std::getenv("ORV_IMPORTS_EACH");
    return asked && std::atoi(asked) > 0 ? uint32_t(std::atoi(asked)) : own;
}

class ImportsSideBySide : public MailDocTest {
protected:
    void SetUp() override
    {
        MailDocTest::SetUp();
        path = doc->GetProjectPath();
        auto* bob = static_cast<CUser*>(doc->GetUserTable()->NewRecord());
        bob->SetLogin("bob");
        bob->SetFirstName("Bob");
        bob->SetLastName("Baker");
        bob->SetUserGroupId(admin->GetUserGroupId());
        ASSERT_TRUE(bob->SetPassword("pw"));
        ASSERT_EQ(doc->GetUserTable()->AddRecord(bob), dbOK);
        for (int byte : {1, 2, 3})  // folder, mail and text imports take numbers
            doc->Numbering().bytes[byte] = 1;
        ASSERT_EQ(doc->SaveNumberingOptions(), 0u);
    }

    // Runs body in two child programs, one logged on as the administrator,
    // one as bob, let go together once both are open. Each exits 0 when
    // body says it stored all it was given.
    void RunSideBySide(const std::function<bool(CDBDoc&, int side)>& body)
    {
        ASSERT_TRUE(doc->CloseProject());
        doc.reset();
        RunTwoPrograms(path, [&](CDBDoc& own, int side) {
            CServiceGuard<IClock> real{SetClock, nullptr};
            CHurriedClock hurried(Clock());
            SetClock(&hurried);
            return body(own, side);
        });
    }

    // "" when a fresh open holds exactly the summaries "<side> <i>" for
    // i in 1..each of both sides, each defect with a number and a reporter
    // of its own; their ids interleave between the sides (the two ran at
    // once) at least runs times.
    std::string CheckFile(uint32_t each, size_t runs)
    {
        CDBDoc d;
        if (!d.OpenProject(path, "admin", ""))
            return "the file does not open";
        CDefectTable* defects = d.GetDefectTable();
        std::printf("two imports of %u each: a fresh open holds %u defects\n", each, defects->GetCount());
        std::set<std::string> summaries;
        std::set<uint32_t> numbers, reporters;
        std::map<uint32_t, char> sideById;
        for (uint32_t i = 1; i <= defects->GetCount(); ++i) {
            auto* defect = static_cast<CDefect*>(defects->RecordAt(i));
            const std::string& summary = defect->GetSummary();
            if (!summaries.insert(summary).second)
                return "two defects \"" + summary + "\"";
            if (!defect->GetNumber() || !numbers.insert(defect->GetNumber()).second)
                return "\"" + summary + "\" has number " + std::to_string(defect->GetNumber());
            if (!summary.empty())
                sideById[defect->GetId()] = summary[0];
            const uint32_t reporter = defect->GetReportedBy(1) ? defect->GetReportedBy(1)->GetReporterId() : 0;
            const uint32_t person = reporter ? reporter : defect->GetFoundById();
            auto* user = static_cast<CUser*>(d.GetUserTable()->FindById(person));
            if (!user)
                return "\"" + summary + "\" names no stored person";
            std::string first;
            user->GetFirstName(first);
            if (first.empty() || first[0] != summary[0])
                return "\"" + summary + "\" names " + first;
            reporters.insert(person);
        }
        for (const char* side : kSides)
            for (uint32_t i = 1; i <= each; ++i)
                if (!summaries.count(std::string(side) + " " + std::to_string(i)))
                    return std::string("\"") + side + " " + std::to_string(i) + "\" is missing (" +
                           std::to_string(defects->GetCount()) + " defects)";
        if (summaries.size() != 2 * each)
            return std::to_string(summaries.size()) + " defects";
        uint32_t last = 0;
        if (d.ReadCounter(kKindMisc, kMiscLastDefectNumber, last) || last < *numbers.rbegin())
            return "the counter is below the last number";
        size_t changes = 0;
        char before = 0;
        for (const auto& [id, side] : sideById) {
            changes += before && side != before;
            before = side;
        }
        if (changes < runs)
            return "the sides did not run at once (" + std::to_string(changes) + " changes of side)";
        return "";
    }

    std::string path;
};

}  // namespace

TEST_F(ImportsSideBySide, DelimitedFiles)
{
    // Past a group's age many times on each side; each side's persons are its own.
    const uint32_t each = Each(1000);
    for (const char* side : kSides) {
        std::ofstream out(dir.File(std::string(side) + ".txt"), std::ios::binary);
        for (uint32_t i = 1; i <= each; ++i)
            out << side << ' ' << i << '\t' << side << "first" << i % 7 << ' ' << side << "last\r\n";
    }
    RunSideBySide([&](CDBDoc& d, int side) {
        std::vector<FieldListEntry> rows;
        for (int32_t f : {kDefectSummary, kDefectFoundBy})
            rows.push_back(MakeFieldListEntry(kKindDefect, f, 1, "x"));
        ImportOptions options;
        const ImportResult r =
            ImportTextFile(d, dir.File(std::string(kSides[side]) + ".txt"), rows, options, each);
        return r.imported == each && r.fileError.empty();
    });
    EXPECT_EQ(CheckFile(each, 4), "");
}

// Both sides number their defects 1..each from a column: the numbers are
// checked against the file under the lock of the group that stores them,
// so each is held once, and the side that meets one taken says so.
TEST_F(ImportsSideBySide, NumberedFiles)
{
    const uint32_t each = Each(300);
    for (const char* side : kSides) {
        std::ofstream out(dir.File(std::string(side) + ".txt"), std::ios::binary);
        for (uint32_t i = 1; i <= each; ++i)
            out << i << '\t' << side << " csv " << i << "\r\n";
    }
    RunSideBySide([&](CDBDoc& d, int side) {
        std::vector<FieldListEntry> rows;
        for (int32_t f : {kDefectNumber, kDefectSummary})
            rows.push_back(MakeFieldListEntry(kKindDefect, f, 1, "x"));
        const ImportResult r =
            ImportTextFile(d, dir.File(std::string(kSides[side]) + ".txt"), rows, ImportOptions{}, each);
        std::printf("side %s: %u imported, %u refused\n", kSides[side], r.imported, r.refusedCount);
        std::fflush(stdout);  // the child ends by _exit
        for (const ImportRefusal& refusal : r.refused)
            if (refusal.reason != "the Defect Number " + std::to_string(refusal.record) + " is already used")
                return false;
        return r.imported + r.refusedCount == each && r.fileError.empty();
    });
    CDBDoc d;
    ASSERT_TRUE(d.OpenProject(path, "admin", ""));
    std::map<uint32_t, std::string> held;
    for (uint32_t i = 1; i <= d.GetDefectTable()->GetCount(); ++i) {
        auto* defect = static_cast<CDefect*>(d.GetDefectTable()->RecordAt(i));
        const auto [it, first] = held.emplace(defect->GetNumber(), defect->GetSummary());
        EXPECT_TRUE(first) << "#" << defect->GetNumber() << " is held by \"" << it->second << "\" and \""
                           << defect->GetSummary() << "\"";
        // The defect holds its own side's number.
        EXPECT_EQ(defect->GetSummary().substr(6), std::to_string(defect->GetNumber()));
    }
    std::printf("two numbered imports of %u each: %u defects, %zu numbers\n", each, d.GetDefectTable()->GetCount(),
                held.size());
    EXPECT_EQ(held.size(), size_t(each));
}

// Both sides name the same new persons and list values, by every road that
// makes them: each is made once, and an import after them finds it.
TEST_F(ImportsSideBySide, SharedNewPersonsAndValues)
{
    constexpr uint32_t kShared = 7;
    const uint32_t each = Each(140);
    const auto shared = [](uint32_t i) { return "Person" + std::to_string(i % kShared + 1); };
    for (const char* side : kSides) {
        std::ofstream out(dir.File(std::string(side) + ".txt"), std::ios::binary);
        for (uint32_t i = 1; i <= each; ++i)
            out << side << " text " << i << '\t' << shared(i) << " Shared\tEditor\tCore\r\n";
        const std::string folder = dir.File(side);
        ::mkdir(folder.c_str(), 0700);
        for (uint32_t i = 1; i <= each / 4; ++i) {
            CPlm::Report report;
            report.summary = std::string(side) + " report " + std::to_string(i);
            report.product = "Viewer";
            report.component = "Print";
            FullReport(shared(i), "Reporter", shared(i) + "r@example.org", report)
                .Write(PathJoin(folder, "r" + std::to_string(i) + ".plm"));
        }
    }
    RunSideBySide([&](CDBDoc& d, int side) {
        const std::string s = kSides[side];
        std::vector<FieldListEntry> rows;
        for (int32_t f : {kDefectSummary, kDefectFoundBy, kDefectProduct, kDefectComponent})
            rows.push_back(MakeFieldListEntry(kKindDefect, f, 1, "x"));
        const ImportResult r = ImportTextFile(d, dir.File(s + ".txt"), rows, ImportOptions{}, each);
        uint32_t mails = 0;
        for (uint32_t i = 1; i <= each / 4; ++i)
            mails += CreateDefectFromMail(d, "From: " + shared(i) + " Sender <" + shared(i) +
                                                 "@example.org>\r\nSubject: " + s + " mail " + std::to_string(i) +
                                                 "\r\n\r\nIt broke.\r\n")
                         ? 1
                         : 0;
        ForgetPellmarFolderFiles();
        const uint32_t reports = ImportPellmarFolder(d, dir.File(s), "", kPellmarLeave);
        return r.imported == each && r.refusedCount == 0 && mails == each / 4 && reports == each / 4;
    });
    CDBDoc d;
    ASSERT_TRUE(d.OpenProject(path, "admin", ""));
    std::map<std::string, int> persons, values;
    for (uint32_t i = 1; i <= d.GetUserTable()->GetCount(); ++i) {
        auto* person = static_cast<CUser*>(d.GetUserTable()->RecordAt(i));
        std::string name;
        person->FormatFirstLast(name);
        ++persons[name];
    }
    for (uint32_t kind : {kKindProduct, kKindComponent})
        for (uint32_t i = 1; i <= d.GetTable(kind)->GetCount(); ++i) {
            std::string name;
            d.GetTable(kind)->RecordAt(i)->GetName(name);
            ++values[name];
        }
    size_t made = 0;
    for (uint32_t i = 0; i < kShared; ++i)
        for (const char* last : {" Shared", " Sender", " Reporter"}) {
            const std::string name = shared(i) + last;
            EXPECT_EQ(persons[name], 1) << name;
            made += persons[name];
        }
    std::printf("%u shared new persons on three roads: %zu persons made\n", kShared, made);
    for (const char* name : {"Editor", "Core", "Viewer", "Print"})
        EXPECT_EQ(values[name], 1) << name;
    EXPECT_EQ(d.GetDefectTable()->GetCount(), 2 * (each + 2 * (each / 4)));

    // An ordinary import after them finds the one person of the name.
    std::ofstream(dir.File("later.txt"), std::ios::binary) << "later\tPerson1 Shared\r\n";
    std::vector<FieldListEntry> rows;
    for (int32_t f : {kDefectSummary, kDefectFoundBy})
        rows.push_back(MakeFieldListEntry(kKindDefect, f, 1, "x"));
    const ImportResult later = ImportTextFile(d, dir.File("later.txt"), rows, ImportOptions{}, 1);
    EXPECT_EQ(later.imported, 1u);
    EXPECT_EQ(later.refusedCount, 0u);
}

TEST_F(ImportsSideBySide, Mails)
{
    // One group each, from senders the project does not know yet.
    const uint32_t each = Each(150);
    RunSideBySide([&](CDBDoc& d, int side) {
        uint32_t stored = 0;
        for (uint32_t i = 1; i <= each; ++i) {
            const std::string s = kSides[side];
            const std::string mail = "From: " + s + "sender" + std::to_string(i) + " Last <" + s + std::to_string(i) +
                                     "@example.org>\r\nSubject: " + s + " " + std::to_string(i) +
                                     "\r\n\r\nIt broke.\r\n";
            stored += CreateDefectFromMail(d, mail) ? 1 : 0;
        }
        return stored == each;
    });
    EXPECT_EQ(CheckFile(each, 4), "");
}

TEST_F(ImportsSideBySide, WatchedFolders)
{
    const uint32_t each = Each(100);
    for (const char* side : kSides) {
        const std::string folder = dir.File(side);
        ::mkdir(folder.c_str(), 0700);
        for (uint32_t i = 1; i <= each; ++i) {
            CPlm::Report report;
            report.summary = std::string(side) + " " + std::to_string(i);
            FullReport(std::string(side) + "first" + std::to_string(i), "Last",
                       std::string(side) + std::to_string(i) + "@example.org", report)
                .Write(PathJoin(folder, "r" + std::to_string(i) + ".plm"));
        }
    }
    RunSideBySide([&](CDBDoc& d, int side) {
        ForgetPellmarFolderFiles();
        return ImportPellmarFolder(d, dir.File(kSides[side]), "", kPellmarLeave) == each;
    });
    EXPECT_EQ(CheckFile(each, 4), "");
    for (const char* side : kSides)
        for (uint32_t i = 1; i <= each; ++i) {
            const std::vector<uint8_t> bytes = ReadBytes(PathJoin(dir.File(side), "r" + std::to_string(i) + ".plm"));
            EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "PMAR") << side << i;
        }
}
