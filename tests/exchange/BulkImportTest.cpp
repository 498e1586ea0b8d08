// The delimited import stores through bulk adds: a run of 10,000 defects
// ended at every Nth write of the file leaves a prefix of the file's
// records, each defect whole with its number and the person and type it
// names; a group whose commit fails is taken back, the import stops, and
// what it reports is what the file holds.
#include "exchange/DelimitedImport.h"
#include "exchange/DelimitedReader.h"
#include "app/ProjectSettings.h"
#include "tests/exchange/ExchangeTestSupport.h"
#include "tests/support/CrashFileSystem.h"

#include <filesystem>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr uint32_t kRecords = 10000;

// Time moves on a millisecond at every look, so that an import's groups
// come due as they would in a real run.
class CTickingClock : public CManualClock {
public:
    uint64_t MonotonicMs() override
    {
        Advance(1);
        return CManualClock::MonotonicMs();
    }
};

std::string Summary(uint32_t i) { return "Summary " + std::to_string(i); }
std::string Person(uint32_t i) { return "First" + std::to_string(i / 700) + " Last" + std::to_string(i / 700); }
std::string Type(uint32_t i) { return "Type" + std::to_string(i / 1500); }

// The parameter is the project's mode: single-user (0) or shared (1),
// where each number is also taken under the counter's edit lock.
class BulkImportTest : public ExchangeTest, public ::testing::WithParamInterface<uint16_t> {
protected:
    void SetUp() override
    {
        ExchangeTest::SetUp();
        seed = dir.File("x.ovr");
        if (GetParam() == 1) {
            ASSERT_TRUE(doc->CloseProject());
            std::filesystem::remove(seed);
            doc = std::make_unique<CDBDoc>();
            ASSERT_TRUE(doc->NewProject(seed, 1));
        }
        work = dir.File("work.ovr");
        input = dir.File("in.txt");
        std::ofstream out(input, std::ios::binary);
        for (uint32_t i = 1; i <= kRecords; ++i)
            out << Summary(i) << '\t' << "Description " << i << '\t' << Person(i) << '\t' << Type(i) << "\r\n";
        out.close();
        ASSERT_EQ(doc->ReadCounter(kKindMisc, kMiscLastDefectNumber, base), 0u);
        ASSERT_TRUE(doc->CloseProject());
        doc.reset();
    }

    // Opens the work file and imports the input into it.
    static const char* User() { return GetParam() ? "admin" : nullptr; }
    static const char* Password() { return GetParam() ? "" : nullptr; }
    static ImportResult ImportInto(const std::string& path, const std::string& from)
    {
        CDBDoc d;
        if (!d.OpenProject(path, User(), Password()))
            return {};
        std::vector<FieldListEntry> rows;
        for (int32_t f : {kDefectSummary, kDefectDescription, kDefectFoundBy, kDefectType})
            rows.push_back(MakeFieldListEntry(kKindDefect, f, 1, "x"));
        ImportOptions options;
        return ImportTextFile(d, from, rows, options, kRecords);
    }

    // "" when the file holds the first k records whole, for some k (set).
    std::string CheckPrefix(const std::string& path, uint32_t& k)
    {
        CDBDoc d;
        if (!d.OpenProject(path, User(), Password()))
            return "the file does not open";
        CDefectTable* defects = d.GetDefectTable();
        std::vector<CDefect*> found;
        for (uint32_t i = 1; i <= defects->GetCount(); ++i)
            found.push_back(static_cast<CDefect*>(defects->RecordAt(i)));
        std::sort(found.begin(), found.end(), [](CDefect* a, CDefect* b) { return a->GetId() < b->GetId(); });
        k = uint32_t(found.size());
        for (uint32_t i = 1; i <= k; ++i) {
            CDefect* defect = found[i - 1];
            const std::string at = "defect " + std::to_string(i) + ": ";
            if (defect->GetSummary() != Summary(i))
                return at + "not the file's record " + std::to_string(i) + " but " + defect->GetSummary();
            const CLongText& text = defect->GetReportedBy(1)->GetComments();
            if (std::string(text.GetText(), text.GetLength()) != "Description " + std::to_string(i))
                return at + "its description";
            if (defect->GetNumber() != base + i)
                return at + "number " + std::to_string(defect->GetNumber());
            CDBRecord* person = d.GetUserTable()->FindById(defect->GetFoundById());
            std::string name;
            if (person)
                static_cast<CUser*>(person)->GetFirstName(name);
            if (name != "First" + std::to_string(i / 700))
                return at + "its person is missing";
            CDBRecord* type = d.GetTable(kKindType)->FindById(defect->GetTypeId());
            std::string typeName;
            if (type)
                type->GetName(typeName);
            if (typeName != Type(i))
                return at + "its type is missing";
        }
        uint32_t last = 0;
        if (d.ReadCounter(kKindMisc, kMiscLastDefectNumber, last) || last < base + k)
            return "the counter is below the last number";
        return "";
    }

    // The writes of a whole import into a fresh work file.
    uint64_t WritesOfAWholeImport()
    {
        std::filesystem::remove(work);
        std::filesystem::copy_file(seed, work);
        CCrashFileSystem counter;
        CServiceGuard fsGuard(SetFileSystem, &counter);
        EXPECT_EQ(ImportInto(work, input).imported, kRecords);
        return counter.Writes();
    }

    std::string seed, work, input;
    uint32_t base = 0;
    CTickingClock ticking;
    CServiceGuard<IClock> tickingGuard{SetClock, &ticking};
};

}  // namespace

TEST_P(BulkImportTest, AKillAtEveryNthWriteLeavesAPrefix)
{
    const uint64_t writes = WritesOfAWholeImport();
    uint32_t k = 0;
    ASSERT_EQ(CheckPrefix(work, k), "");
    ASSERT_EQ(k, kRecords);

    int kills = 0, failures = 0;
    std::set<uint32_t> prefixes;
    const uint64_t every = std::max<uint64_t>(1, writes / 16);
    for (uint64_t at = every / 2 + 1; at <= writes; at += every) {
        std::filesystem::remove(work);
        std::filesystem::copy_file(seed, work);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            CCrashFileSystem fs(CCrashFileSystem::Mode::stop, at);
            SetFileSystem(&fs);
            (void)ImportInto(work, input);  // ended at the write
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        ++kills;
        const std::string text = CheckPrefix(work, k);
        prefixes.insert(k);
        if (!text.empty()) {
            ++failures;
            ADD_FAILURE() << "killed at write " << at << " of " << writes << ": " << text;
        }
    }
    // The kills fell between groups and inside commits alike.
    EXPECT_GT(prefixes.size(), 8u);
    std::printf("bulk import of %u defects (%s): %llu writes, killed at every %llu-th: %d kills, %zu different "
                "prefixes, %d failures\n",
                kRecords, GetParam() ? "shared" : "single-user", (unsigned long long)writes,
                (unsigned long long)every, kills, prefixes.size(), failures);
}

TEST_P(BulkImportTest, AFailedCommitTakesItsGroupBackAndStopsTheImport)
{
    // A write of a later group's commit fails: the groups before it stay,
    // the failed one goes from the tables as from the file.
    const uint64_t writes = WritesOfAWholeImport();
    std::filesystem::remove(work);
    std::filesystem::copy_file(seed, work);
    CCrashFileSystem fs(CCrashFileSystem::Mode::fail, writes / 2);
    CServiceGuard fsGuard(SetFileSystem, &fs);
    ui.shown.clear();
    const ImportResult r = ImportInto(work, input);
    fsGuard.Restore();
    EXPECT_EQ(fs.Failures(), 1u);
    EXPECT_GT(r.imported, 0u);
    EXPECT_LT(r.imported, kRecords);
    EXPECT_NE(r.fileError.find("could not be stored"), std::string::npos) << r.fileError;
    ASSERT_FALSE(ui.shown.empty());
    EXPECT_NE(ui.shown.back().text.find(std::to_string(r.imported) + " defects were imported"), std::string::npos)
        << ui.shown.back().text;
    uint32_t k = 0;
    ASSERT_EQ(CheckPrefix(work, k), "");
    EXPECT_EQ(k, r.imported);
}

INSTANTIATE_TEST_SUITE_P(Modes, BulkImportTest, ::testing::Values(uint16_t(0), uint16_t(1)),
                         [](const auto& test) { return test.param ? std::string("shared") : std::string("singleUser"); });
