// Project files with one field set to what a damaged or hostile file may
// hold, each built from a small real project. Every one opens, or is
// refused with a message, in a child process whose heap and resident size
// are measured: a number in the file must not decide how much memory or
// time the open takes.
#include "tests/app/DocTestSupport.h"
#include "tests/app/HeapPeak.h"
#include "tests/app/OpenTestSupport.h"
#include "tests/support/FileBytes.h"

#include "app/Security.h"
#include "model/Defect.h"
#include "model/DefectTable.h"
#include "model/User.h"
#include "model/UserTable.h"

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr uint32_t kKindMessages = FourCC("msgs");
// Far above what opening a small project needs (under 1 MB of heap), far
// below what one stored count used to reserve (gigabytes).
constexpr uint64_t kHeapBound = 16ull << 20;
// In KiB, the unit the child reports, so this allows 64 MiB of growth.
constexpr long kResidentBoundKb = 64 * 1024;

// Overwrites four bytes in place, most significant first whatever the host's byte order:
// 0x1FFFFFFF is written as 1F FF FF FF. Opening for both input and output keeps the rest of the
// file, where output alone would truncate it.
void PatchBig32(const std::string& path, uint64_t offset, uint32_t value)
{
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    const char b[4] = {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
    f.seekp(std::streamoff(offset));
    f.write(b, 4);
}

// Offsets from the start of the file, as PatchBig32 takes them. A place that was not found stays
// 0.
struct Places {
    uint64_t loginTable = 0;
    uint64_t defectEntry = 0;  // the directory entry
    uint64_t defectIndex = 0;
    uint64_t messagesEntry = 0;
};

// Reads the places from the still undamaged file. The engine is destroyed on return, so it no
// longer has the file open when the patch is written.
Places Find(const std::string& path)
{
    Places p;
    CDBEngine e;
    EXPECT_EQ(e.Open(path), 0u);
    p.loginTable = e.GetHeader().loginOffset;
    for (uint32_t i = 0; i < dbfmt::kDirEntryCount; ++i) {
        const dbfmt::DirEntry& entry = e.GetDirectory().entries[i];
        if (entry.kind == kKindDefect) {
            p.defectEntry = e.DirEntryOffset(i);
            p.defectIndex = entry.indexOffset;
        } else if (entry.kind == kKindMessages) {
            p.messagesEntry = e.DirEntryOffset(i);
        }
    }
    return p;
}

// The administrator's password slot holds the text instead.
void SetAdminSlot(const std::string& path, const std::string& slot)
{
    CDBEngine e;
    ASSERT_EQ(e.Open(path), 0u);
    std::vector<uint8_t> image;
    // User record 1 is the administrator. It is read and written back through the engine, so the
    // record stays well formed and the password slot is the one thing that differs.
    ASSERT_EQ(e.ReadRecord(kKindUser, 1, image), 0u);
    ASSERT_EQ(e.UpdateRecord(kKindUser, 1, WithPasswordSlot(image, slot)), 0u);
}

// Puts a message on one line, as the outcome file holds one entry per line: a line break becomes a
// backslash and an n. Text that already has those two characters passes unchanged, so an expected
// text may be written either way.
std::string Escaped(const std::string& text)
{
    std::string out;
    for (char c : text)
        out += c == '\n' ? std::string("\\n") : std::string(1, c);
    return out;
}

// The defaults describe a child that failed. finished turns true on the end line alone, so a crash
// or a partly written report cannot pass for a result.
struct Outcome {
    bool finished = false;
    bool opened = false;
    uint64_t heap = 0;
    long residentKb = 0;
    double cpuSeconds = 0;
    uint32_t defects = 0;
    std::vector<std::string> texts;
};

}  // namespace

class HostileFileTest : public ProjectTest {
public:
    // A small real project: the administrator, two defects.
    std::string Base(uint16_t mode, const std::string& name)
    {
        const std::string path = dir.File(name);
        // A document apart from the fixture's own, closed before the path is returned so that the
        // file can be patched.
        auto d = std::make_unique<CDBDoc>();
        EXPECT_TRUE(d->NewProject(path, mode));
        for (const char* summary : {"first", "second"}) {
            auto* defect = static_cast<CDefect*>(d->GetDefectTable()->NewRecord());
            defect->SetSummary(summary);
            EXPECT_EQ(d->GetDefectTable()->AddRecord(defect), dbOK);
        }
        d->CloseProject();
        return path;
    }

    // Starts the test binary again to run HostileFileChild.Open alone, so the figures belong to
    // one open in a new process image. The path, the answers and the place for the report go
    // through the environment, and the results come back in a file beside the project.
    Outcome OpenInChild(const std::string& path, const std::vector<int>& answers)
    {
        const std::string out = path + ".outcome";
        std::string script;
        for (int a : answers)
            script += std::to_string(a) + ",";
        // The running binary is the default; ORV_TEST_BINARY names another one to start.
        std::string binary = "/proc/self/exe";
        if (const char* b = std::getenv("ORV_TEST_BINARY"))
            binary = b;
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::setenv("ORV_HOSTILE_FILE", path.c_str(), 1);
            ::setenv("ORV_HOSTILE_OUT", out.c_str(), 1);
            ::setenv("ORV_HOSTILE_ANSWERS", script.c_str(), 1);
            // Keeps the child's test output out of the parent's.
            if (FILE* quiet = std::fopen("/dev/null", "w"))
                ::dup2(::fileno(quiet), STDOUT_FILENO);
            ::execl(binary.c_str(), binary.c_str(), "--gtest_filter=HostileFileChild.Open",
                    static_cast<char*>(nullptr));
            // Reached if the exec failed. _Exit skips the exit handlers and buffered output
            // inherited from the parent, and the nonzero status makes the parent report an
            // unfinished open.
            std::_Exit(127);
        }
        // Returned with its defaults when the fork fails, a signal ends the child, or the child
        // exits nonzero, as it does when one of its own checks fails.
        Outcome o;
        int status = 0;
        if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            return o;
        std::ifstream in(out);
        std::string line;
        while (std::getline(in, line)) {
            // Splits at the first equals sign, so a message may contain others: "text=a=b" gives
            // the key text and the value a=b.
            const std::string key = line.substr(0, line.find('='));
            const std::string value = line.substr(key.size() + 1);
            if (key == "opened")
                o.opened = value == "1";
            else if (key == "heap")
                o.heap = std::stoull(value);
            else if (key == "rss")
                o.residentKb = std::stol(value);
            else if (key == "cpu")
                o.cpuSeconds = std::stod(value);
            else if (key == "defects")
                o.defects = uint32_t(std::stoul(value));
            else if (key == "text")
                o.texts.push_back(value);
            else if (key == "end")
                o.finished = true;
        }
        return o;
    }
};

TEST_F(HostileFileTest, EachOpensOrIsRefusedWithAMessageInBoundedMemory)
{
    const std::string foreignMethod = "$2b$15$abcdefghijklmnopqrstuuyvPXIbu7xe6/CED2DzX8z6Si09MlzlW";
    // yescrypt at cost 11: about 1 GB and seconds per check.
    const std::string foreignCost =
        "$y$jFT$9S7/HQ2Bm.fQg5GOWiJIG0$3/6XlfdqiBN/wI9fWNP/hJ/ZpaAqlQC5c7TrsHEFah4";
    const std::string damagedLogins =
        "Cannot open the project file. Its table of logged-in users is damaged; it is not repaired in place, "
        "since it holds the logins of everybody who has the project open.\\nDo you want to recover the records "
        "to a new file?";
    const std::string ioError = "Could not open file due to file I/O error.";
    // An index that ends past the file's end is a file cut short: damage.
    const std::string cutShort =
        "Cannot open the project file. Some key data structures are corrupt.\nDo you want to recover the records "
        "to a new file?";

    struct Case {
        const char* name;
        uint16_t mode;
        std::function<void(const std::string&, const Places&)> patch;
        bool opens;
        std::vector<std::string> texts;
        std::vector<int> answers;
        bool leftAsItIs = false;  // the open must not write to the file
    };
    // In a directory entry the patches hit the count at +4, the next id at +8 and the index offset
    // at +12; in an index, the capacity at +4 and the count at +8. The rows expect a wrong
    // directory count or next id to be survived, and an impossible index to be refused.
    const std::vector<Case> cases = {
        {"as made", 1, [](auto&, auto&) {}, true, {}, {}},
        {"directory count 0x1FFFFFFF", 1,
         [](auto& path, auto& at) { PatchBig32(path, at.defectEntry + 4, 0x1FFFFFFF); }, true, {}, {}},
        {"directory count 0xFFFFFFFF", 1,
         [](auto& path, auto& at) { PatchBig32(path, at.defectEntry + 4, 0xFFFFFFFF); }, true, {}, {}},
        {"index count above its capacity", 1,
         [](auto& path, auto& at) { PatchBig32(path, at.defectIndex + 8, 0xFFFFFFFF); }, false, {ioError}, {}},
        {"index capacity past the file", 1,
         [](auto& path, auto& at) { PatchBig32(path, at.defectIndex + 4, 0x7FFFFFFF); }, false, {cutShort}, {}},
        {"defect next id far ahead", 1,
         [](auto& path, auto& at) { PatchBig32(path, at.defectEntry + 8, 0xFFFFFFF0); }, true, {}, {}},
        {"message next id far ahead", 1,
         [](auto& path, auto& at) { PatchBig32(path, at.messagesEntry + 8, 0xFFFFFFF0); }, true, {}, {}},
        {"message table without an index", 1,
         [](auto& path, auto& at) { PatchBig32(path, at.messagesEntry + 12, 0); }, true, {}, {}},
        {"invalid login table", 1,
         [](auto& path, auto& at) { PatchBig32(path, at.loginTable + 8, 200); }, false, {damagedLogins},
         {IDCANCEL}, true},
        {"verifier of another method", 1, [&](auto& path, auto&) { SetAdminSlot(path, foreignMethod); }, false,
         {UnusableUserPasswordText("admin")}, {}},
        {"verifier of an out-of-range cost", 1, [&](auto& path, auto&) { SetAdminSlot(path, foreignCost); },
         false, {UnusableUserPasswordText("admin")}, {}},
        {"project password of another method", 0,
         [&](auto& path, auto&) {
             // The project password is kept in record 1 of kKindMisc. An ASSERT in here leaves the
             // lambda, not the test.
             CDBEngine e;
             ASSERT_EQ(e.Open(path), 0u);
             CMemFile item(CBytes().U16(kSecuritySchemaVerifier).U16(0).P(foreignMethod).Get());
             ASSERT_EQ(e.UpdateRecord(kKindMisc, 1, item.Bytes()), 0u);
         },
         false, {}, {}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = "case" + std::to_string(++n) + ".ovr";
        const std::string path = Base(c.mode, name);
        c.patch(path, Find(path));
        // Read after the patch and before the open, so a difference can come from the open alone.
        const std::vector<uint8_t> before = ReadFileBytes(path);
        const Outcome o = OpenInChild(path, c.answers);
        if (c.leftAsItIs) {
            EXPECT_EQ(ReadFileBytes(path), before);
        }
        // The other fields mean nothing without a finished report, so the test stops here and the
        // remaining cases are not run.
        ASSERT_TRUE(o.finished) << "the open did not end";
        EXPECT_EQ(o.opened, c.opens);
        if (o.opened) {
            // Holds for the patched directory counts too: the two records come from the index,
            // whatever number the directory gives.
            EXPECT_EQ(o.defects, 2u) << "the records the index holds";
        }
        std::vector<std::string> texts = c.texts;
        // This message contains the file name, which is made up in the loop, so the table row
        // leaves its texts empty.
        if (c.mode == 0 && !c.opens)
            texts = {UnusableProjectPasswordText(name)};
        for (std::string& t : texts)
            t = Escaped(t);
        EXPECT_EQ(o.texts, texts);
        EXPECT_LT(o.heap, kHeapBound) << "heap peak";
        EXPECT_LT(o.residentKb, kResidentBoundKb) << "resident growth";
        std::cout << "[ hostile  ] " << c.name << ": heap peak " << (o.heap >> 10) << " KiB, resident +"
                  << o.residentKb << " KiB, " << o.cpuSeconds << " s of CPU\n";
    }
}

// The child's half: opens the file it was given, as the program would.
class HostileFileChild : public ProjectTest {};

// Skipped in an ordinary run, where the environment variables are not set.
TEST_F(HostileFileChild, Open)
{
    const char* path = std::getenv("ORV_HOSTILE_FILE");
    const char* out = std::getenv("ORV_HOSTILE_OUT");
    if (!path || !out)
        GTEST_SKIP() << "run by HostileFileTest";
    ::alarm(120);  // a hang ends the child; the parent reports it
    std::stringstream script(std::getenv("ORV_HOSTILE_ANSWERS") ? std::getenv("ORV_HOSTILE_ANSWERS") : "");
    // The parent ends each answer with a comma, so "2," is one answer and an empty string none.
    for (std::string a; std::getline(script, a, ',');)
        if (!a.empty())
            ui.Answer(std::stoi(a));
    // The second number in statm is the resident size in pages; with pages of 4096 bytes each
    // counts as 4 KiB.
    auto residentKb = [] {
        long pages = 0, resident = 0;
        std::ifstream("/proc/self/statm") >> pages >> resident;
        return resident * (::sysconf(_SC_PAGESIZE) / 1024);
    };
    // Taken before the heap count starts, since reading the file allocates memory itself.
    const long before = residentKb();
    StartHeapCount();
    doc = std::make_unique<CDBDoc>();
    const bool opened = doc->OpenProject(path, "admin", "");
    // Read straight after the open, so that nothing allocated for the report can raise the peak.
    const uint64_t heap = HeapPeakBytes();
    const uint32_t defects = opened ? doc->GetDefectTable()->GetCount() : 0;
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    // The peak of this image alone: ru_maxrss keeps the forking parent's
    // across the exec, which a whole test run has grown.
    long peakKb = 0;
    {
        // VmHWM is the highest resident size in kB. The label takes six characters, and stol skips
        // the blanks before the number and stops at the unit.
        std::ifstream status("/proc/self/status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("VmHWM:", 0) == 0)
                peakKb = std::stol(line.substr(6));
    }
    std::ofstream o(out, std::ios::trunc);
    o << "opened=" << (opened ? 1 : 0) << "\n"
      << "heap=" << heap << "\n"
      << "rss=" << (peakKb - before) << "\n"
      << "cpu=" << double(usage.ru_utime.tv_sec) + double(usage.ru_utime.tv_usec) / 1e6 << "\n"
      << "defects=" << defects << "\n";
    for (const std::string& text : ui.Texts())
        o << "text=" << Escaped(text) << "\n";
    // Written last, so a report that was cut off lacks it and counts as unfinished.
    o << "end=1\n";
}
