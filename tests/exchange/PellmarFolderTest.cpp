/*
 * Runs ImportPellmarFolder on real files in temporary folders, then checks the defects in the
 * project, the names left in the source and destination folders, and whether a report's first four
 * bytes have turned from pmar to PMAR, the mark of an imported file. Repeated runs check that a
 * report comes in once even when it cannot be marked, is claimed by another process or was cut off
 * midway. File system doubles refuse or count writes, and forked children supply real rivals and
 * process ids that have ended.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/ProjectSettings.h"
#include "exchange/PellmarFile.h"
#include "exchange/PellmarFolder.h"
#include "model/DefectTable.h"
#include "platform/FileSystem.h"
#include "platform/FolderFiles.h"
#include "platform/TcpClient.h"
#include "store/DBEngine.h"
#include "tests/exchange/PellmarBuilder.h"
#include "tests/mail/MailTestSupport.h"
#include "tests/support/ActsBetween.h"
#include "tests/support/ChildProcesses.h"
#include "tests/support/CrashFileSystem.h"
#include "tests/support/ServiceGuard.h"

namespace {

// Notes the request to deliver in the shared call list instead of sending anything, so a test can
// count deliveries.
class CFolderMail : public CRecordingMail {
public:
    void DeliverQueuedMail() override { calls.push_back("Deliver"); }
};

// Refuses what a test names: writes to claimed files, renames, removals.
class CRefusingFileSystem : public IFileSystem {
public:
    std::unique_ptr<CDiskFile> Open(const std::string& path, CDiskFile::OpenMode mode) override
    {
        // Opening in other modes still passes, so a report can be read and imported while its mark
        // cannot be written.
        if (refuseWrites && mode == CDiskFile::readWriteShared)
            throw CFileException(CFileException::accessDenied, EACCES, path);
        return IFileSystem::Open(path, mode);
    }
    void RenameNoReplace(const std::string& from, const std::string& to) override
    {
        if (refuseRenames)
            throw CFileException(CFileException::accessDenied, EACCES, to);
        IFileSystem::RenameNoReplace(from, to);
    }
    // A refused removal returns false and leaves the file alone, whereas refused writes and
    // renames throw.
    bool Remove(const std::string& path) override { return !refuseRemoves && IFileSystem::Remove(path); }
    bool refuseWrites = false, refuseRenames = false, refuseRemoves = false;
};

class PellmarFolderTest : public MailDocTest {
protected:
    void SetUp() override
    {
        MailDocTest::SetUp();
        guards.Install(SetMailService, &mail);
        // What the importer remembers about files outlives a document, so it is cleared to keep
        // one test from affecting the next.
        ForgetPellmarFolderFiles();
        in = dir.File("in");
        out = dir.File("out");
        ::mkdir(in.c_str(), 0700);
        ::mkdir(out.c_str(), 0700);
    }
    void TearDown() override
    {
        MailDocTest::TearDown();
    }
    void Put(const std::string& folder, const std::string& name, const CPlm& plm)
    {
        plm.Write(PathJoin(folder, name));
    }
    std::string Signature(const std::string& path)
    {
        const std::vector<uint8_t> bytes = ReadBytes(path);
        // A missing or shorter file gives an empty text, which then fails the comparison instead
        // of reading past the end.
        return bytes.size() < 4 ? std::string() : std::string(bytes.begin(), bytes.begin() + 4);
    }
    std::vector<std::string> Files(const std::string& folder)
    {
        std::vector<std::string> names;
        // The listing takes in other names too, such as notes.txt and claimed reports. It is
        // sorted because a folder has no fixed order.
        EXPECT_TRUE(EnumeratePellmarFiles(folder, names));
        std::sort(names.begin(), names.end());
        return names;
    }
    uint32_t Defects() const { return doc->GetDefectTable()->GetCount(); }

    CFolderMail mail;
    std::string in, out;
    CServiceGuards guards;  // last: ends before the doubles
};

TEST_F(PellmarFolderTest, LeaveMoveAndDelete)
{
    struct Case {
        uint16_t action;
        std::vector<std::string> inAfter, outAfter;
    };
    const Case cases[] = {
        {kPellmarLeave, {"done.plm", "new.plm", "notes.txt"}, {}},
        {kPellmarMove, {"done.plm", "notes.txt"}, {"new.plm"}},
        {kPellmarDelete, {"done.plm", "notes.txt"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        // The cases share both folders, so whatever the last one left is removed first.
        for (const std::string& folder : {in, out})
            for (const std::string& name : Files(folder))
                ::unlink(PathJoin(folder, name).c_str());
        Put(in, "new.plm", FullReport("Ann", "Lee", "ann@example.org"));
        // This report already carries the mark, so it must stay where it is under all three
        // actions.
        CPlm done("PMAR");
        done.Binf({}).End();
        Put(in, "done.plm", done);
        Put(in, "notes.txt", CPlm("text"));
        ::symlink(PathJoin(in, "new.plm").c_str(), PathJoin(in, "link.plm").c_str());
        mail.calls.clear();
        const uint32_t before = Defects();
        // Out of four entries one counts: done.plm is marked, notes.txt is no report, and link.plm
        // is a symbolic link to new.plm, which would bring the same report in twice.
        EXPECT_EQ(ImportPellmarFolder(*doc, in, out, c.action), 1u);
        EXPECT_EQ(Defects(), before + 1);
        ::unlink(PathJoin(in, "link.plm").c_str());
        EXPECT_EQ(Files(in), c.inAfter);
        EXPECT_EQ(Files(out), c.outAfter);
        if (c.action == kPellmarLeave)
            EXPECT_EQ(Signature(PathJoin(in, "new.plm")), "PMAR");
        if (c.action == kPellmarMove)
            EXPECT_EQ(Signature(PathJoin(out, "new.plm")), "PMAR");
        EXPECT_EQ(mail.calls, std::vector<std::string>{"Deliver"});
        // Marked files are passed over the next time.
        EXPECT_EQ(ImportPellmarFolder(*doc, in, out, c.action), 0u);
    }
    EXPECT_TRUE(ui.Texts().empty());
}

TEST_F(PellmarFolderTest, AMoveNeverReplacesAFile)
{
    // With r.plm and r (2).plm both taken, the first free name is r (3).plm. The files that were
    // there must keep their "keep" signature.
    Put(out, "r.plm", CPlm("keep"));
    Put(out, "r (2).plm", CPlm("keep"));
    Put(in, "r.plm", FullReport("Ann", "Lee", "ann@example.org"));
    EXPECT_EQ(ImportPellmarFolder(*doc, in, out, kPellmarMove), 1u);
    EXPECT_EQ(Files(out), (std::vector<std::string>{"r (2).plm", "r (3).plm", "r.plm"}));
    EXPECT_EQ(Signature(PathJoin(out, "r.plm")), "keep");
    EXPECT_EQ(Signature(PathJoin(out, "r (3).plm")), "PMAR");
    EXPECT_TRUE(Files(in).empty());
}

TEST_F(PellmarFolderTest, DestinationFoldersThatCannotBeUsed)
{
    // The same folder under another name is found by its identity.
    ::symlink(in.c_str(), dir.File("alias").c_str());
    Put(in, "a.plm", FullReport("Ann", "Lee", "ann@example.org"));
    // The two paths differ as text but lead to one folder. The import still counts, and the report
    // is marked and left in place instead of being moved onto itself.
    EXPECT_EQ(ImportPellmarFolder(*doc, in, dir.File("alias"), kPellmarMove), 1u);
    EXPECT_EQ(Files(in), std::vector<std::string>{"a.plm"});
    EXPECT_EQ(Signature(PathJoin(in, "a.plm")), "PMAR");
    Put(in, "b.plm", FullReport("Bo", "Lund", "bo@example.org"));
    // a.plm is marked by now, so the 1 stands for b.plm alone. An unusable destination costs the
    // move, not the import.
    EXPECT_EQ(ImportPellmarFolder(*doc, in, dir.File("nowhere"), kPellmarMove), 1u);
    EXPECT_EQ(Files(in), (std::vector<std::string>{"a.plm", "b.plm"}));
    EXPECT_EQ(ui.Texts(), (std::vector<std::string>{
                              "The destination folder for imported files matches the source folder. They will "
                              "remain in their current folder.",
                              "The destination folder for imported files is not valid. They will remain in their "
                              "current folder.",
                          }));
}

TEST_F(PellmarFolderTest, FilesThatCannotBeMarkedMovedOrDeletedAreImportedOncePerRun)
{
    CRefusingFileSystem fs;
    // Declared after fs, so the guard goes first and the double is not destroyed while it is still
    // the service.
    CServiceGuard fileSystemGuard(SetFileSystem, &fs);
    struct Case {
        const char* name;
        bool writes, renames, removes;
        uint16_t action;
    };
    const Case cases[] = {
        {"read-only", true, false, false, kPellmarLeave},
        {"no renames", false, true, false, kPellmarMove},
        {"no removes", false, false, true, kPellmarDelete},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs.refuseWrites = c.writes;
        fs.refuseRenames = c.renames;
        fs.refuseRemoves = c.removes;
        // Reports of earlier cases stay in the folder. read-only.plm is still unmarked when writes
        // are allowed again, yet the next case must return 1, so it has to be remembered.
        Put(in, std::string(c.name) + ".plm", FullReport("Ann", "Lee", "ann@example.org"));
        EXPECT_EQ(ImportPellmarFolder(*doc, in, out, c.action), 1u);
        EXPECT_EQ(ImportPellmarFolder(*doc, in, out, c.action), 0u);
        // Whatever failed, the report must be found under its own name and not under a claim.
        EXPECT_TRUE(FileSystem().Exists(PathJoin(in, std::string(c.name) + ".plm")));
    }
    EXPECT_EQ(Defects(), 3u);
    EXPECT_TRUE(ui.Texts().empty());
}

TEST_F(PellmarFolderTest, ACorruptFileAsksNothingAndIsReportedOnce)
{
    CPlm cut;
    cut.Binf({});  // no end tag
    Put(in, "cut.plm", cut);
    // Even with the delete action a report that did not load is kept, unmarked. The second run
    // passes it over in silence, which leaves one message for two runs.
    EXPECT_EQ(ImportPellmarFolder(*doc, in, out, kPellmarDelete), 0u);
    EXPECT_EQ(ImportPellmarFolder(*doc, in, out, kPellmarDelete), 0u);
    EXPECT_EQ(ui.Texts(), std::vector<std::string>{"Could not load bug report."});
    EXPECT_EQ(Files(in), std::vector<std::string>{"cut.plm"});
    EXPECT_EQ(Signature(PathJoin(in, "cut.plm")), "pmar");
}

TEST_F(PellmarFolderTest, ClaimsOfOthersArePassedOverAndStaleOnesReturned)
{
    // A claim of another machine stays; one of a process of ours that ended goes back.
    Put(in, "far.plm.orv-claim-elsewhere-1", FullReport("Ann", "Lee", "ann@example.org"));
    // This yields a process id that was real and has ended. Waiting for the child matters: until
    // then it remains as a zombie and its id still counts as existing. _exit keeps the child from
    // running the test program's own exit handlers.
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ::waitpid(child, nullptr, 0);
    std::string host = LocalHostName();
    // A claim is named after the report, the machine and the process, for example
    // near.plm.orv-claim-box-4711. The machine has to be this one, since a process id says nothing
    // about another.
    const std::string stale = "near.plm.orv-claim-" + (host.empty() ? std::string("localhost") : host) + "-" +
                              std::to_string(child);
    Put(in, stale, FullReport("Bo", "Lund", "bo@example.org"));
    EXPECT_EQ(ImportPellmarFolder(*doc, in, out, kPellmarLeave), 1u);
    EXPECT_EQ(Files(in), (std::vector<std::string>{"far.plm.orv-claim-elsewhere-1", "near.plm"}));
    EXPECT_EQ(Signature(PathJoin(in, "near.plm")), "PMAR");
}

TEST_F(PellmarFolderTest, WatchersInOneAndInTwoProcessesImportEachFileOnce)
{
    // The children report their counts through the exit status, which carries 0 to 255. 24 fits,
    // and 255 is left to mean that the project could not be made.
    constexpr int kFiles = 24;
    for (int i = 0; i < kFiles; ++i)
        Put(in, "r" + std::to_string(i) + ".plm", FullReport("P" + std::to_string(i), "X", "p@example.org"));
    // Two children, each with its own project, race over the folder.
    pid_t children[2];
    for (int k = 0; k < 2; ++k) {
        children[k] = ::fork();
        if (children[k] == 0) {
            // The child makes its own project and does not touch the document inherited from the
            // parent.
            CDBDoc own;
            if (!own.NewProject(dir.File("child" + std::to_string(k) + ".ovr"), 0))
                ::_exit(255);
            const uint32_t n = ImportPellmarFolder(own, in, out, kPellmarMove);
            ::_exit(int(n));
        }
    }
    int total = 0;
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // A child ended by a signal has no exit status to add up.
        ASSERT_TRUE(WIFEXITED(status));
        ASSERT_NE(WEXITSTATUS(status), 255);
        total += WEXITSTATUS(status);
    }
    // A report imported by both would push the sum above 24 and a lost one would leave it below,
    // however the two shared the work.
    EXPECT_EQ(total, kFiles);
    EXPECT_EQ(Files(out).size(), size_t(kFiles));
    EXPECT_TRUE(Files(in).empty());

    // Two documents of one process: the second finds nothing left.
    Put(in, "late.plm", FullReport("Late", "X", "l@example.org"));
    CDBDoc second;
    ASSERT_TRUE(second.NewProject(dir.File("second.ovr"), 0));
    // The order in which the two calls run is not fixed by the language, so the sum is checked and
    // not which document got the report.
    EXPECT_EQ(ImportPellmarFolder(*doc, in, out, kPellmarLeave) + ImportPellmarFolder(second, in, out, kPellmarLeave),
              1u);
}

TEST_F(PellmarFolderTest, TheDocumentsTimerImportsTheWatchedFolder)
{
    // The timer reaches the importer through this hook, so it has to be set before OnTimerCheck.
    CServiceGuard pellmarFolderImportGuard(SetPellmarFolderImport, &ImportPellmarFolder);
    prefs->SetPellmarSrcPath(in.c_str());
    prefs->SetPellmarDstPath(out.c_str());
    prefs->m_pellmarAfterImport = kPellmarMove;
    doc->m_pellmarInterval = 60;
    // Zero makes the first check due at once; the interval is there to switch the watching on.
    doc->m_nextPellmarCheck = 0;
    Put(in, "r.plm", FullReport("Ann", "Lee", "ann@example.org"));
    doc->OnTimerCheck();
    pellmarFolderImportGuard.Restore();
    EXPECT_EQ(Defects(), 1u);
    EXPECT_EQ(Files(out), std::vector<std::string>{"r.plm"});
}

}  // namespace

// The watched folder's messages name the report, not the name it is
// claimed under while it is imported.
TEST_F(PellmarFolderTest, MessagesNameTheReportFile)
{
    CPlm::Report report;
    report.date = "soon";
    Put(in, "r32.plm", FullReport("Ann", "Lee", "ann@example.org", report));
    ui.Clear();
    // The unreadable date does not stop the import. The empty destination brings no message
    // either, since reports that stay in place need none.
    ASSERT_EQ(ImportPellmarFolder(*doc, in, "", kPellmarLeave), 1u);
    EXPECT_EQ(ui.Texts(), std::vector<std::string>{"The bug report " + PathJoin(in, "r32.plm") +
                                                   " was imported with the Date Found unset: \"soon\" could not be "
                                                   "read as a date."});
}

// A file whose last folder check was made by a build that kept its claims
// in the settings item and was killed before it marked the reports: those
// whose defects it stored are marked, not imported again; one whose defect
// never reached the file is imported; the item goes.
TEST_F(PellmarFolderTest, ClaimsAnEarlierBuildKeptInTheSettingsAreTakenOverOnce)
{
    constexpr uint32_t kFiles = 3;
    // The item starts with two words, high byte first: 1 and then the number of entries, 3.
    std::vector<uint8_t> item = {0, 1, 0, uint8_t(kFiles)};
    // Appends the lowest bytes of a value, highest first: word(900, 4) shifts by 24, 16, 8 and 0
    // and gives 00 00 03 84.
    const auto word = [&](uint64_t value, int bytes) {
        for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8)
            item.push_back(uint8_t(value >> shift));
    };
    for (uint32_t i = 1; i <= kFiles; ++i) {
        CPlm::Report report;
        report.summary = "Report " + std::to_string(i);
        const std::string name = "r" + std::to_string(i) + ".plm";
        Put(in, name, FullReport("P", "X", "p@example.org", report));
        FileStamp stamp;
        // Taken after the report is written, because inode, size and time have to match the file
        // that the import will find.
        ASSERT_TRUE(GetFileStamp(PathJoin(in, name), stamp));
        uint32_t defect = 900, at = 12345;  // the last: cut before its defect
        if (i < kFiles) {
            auto* made = static_cast<CDefect*>(doc->GetDefectTable()->NewRecord());
            made->SetSummary(report.summary);
            ASSERT_EQ(doc->GetDefectTable()->AddRecord(made), dbOK);
            defect = made->GetId();
            std::vector<uint8_t> image;
            // The call also fills in at, which goes into the entry next to the defect's id. Both
            // are real for the first two reports, while the third names a defect that is not in
            // the project.
            ASSERT_EQ(doc->GetEngine()->ReadRecord(kKindDefect, defect, image, &at), dbOK);
        }
        // One entry is a length byte, the name, three values of 8 bytes and two of 4, so r1.plm
        // takes 1 + 6 + 24 + 8 = 39 bytes.
        item.push_back(uint8_t(name.size()));
        item.insert(item.end(), name.begin(), name.end());
        word(stamp.inode, 8);
        word(stamp.size, 8);
        word(uint64_t(stamp.modified), 8);
        word(defect, 4);
        word(at, 4);
    }
    CDBEngine& e = *doc->GetEngine();
    // The record is written with the engine locked and the lock is given back before the import,
    // which needs the project for itself.
    ASSERT_EQ(e.Lock(true), dbOK);
    ASSERT_EQ(e.WriteRecord(kKindMisc, item.data(), uint32_t(item.size()), kMiscImportedFolderFiles, dbWriteReplace),
              dbOK);
    ASSERT_EQ(e.Unlock(true), dbOK);
    // Just r3.plm comes in; the first two are recognised by their entries and need no more than
    // the mark.
    EXPECT_EQ(ImportPellmarFolder(*doc, in, "", kPellmarLeave), 1u);
    // Counting by summary shows a second import as a 2, where a plain total could hide one lost
    // and one doubled.
    std::map<std::string, int> held;
    for (uint32_t i = 1; i <= doc->GetDefectTable()->GetCount(); ++i)
        ++held[static_cast<CDefect*>(doc->GetDefectTable()->RecordAt(i))->GetSummary()];
    EXPECT_EQ(held, (std::map<std::string, int>{{"Report 1", 1}, {"Report 2", 1}, {"Report 3", 1}}));
    for (uint32_t i = 1; i <= kFiles; ++i)
        EXPECT_EQ(Signature(PathJoin(in, "r" + std::to_string(i) + ".plm")), "PMAR");
    std::vector<uint8_t> left;
    EXPECT_EQ(e.ReadRecord(kKindMisc, kMiscImportedFolderFiles, left), dbNoRecord);
}

// More reports than a store of claims might keep, none marked (as after a
// program killed before each mark): the next run finds each claimed, the
// newest too, and a claim costs one small record, so the file stays within
// a few times its compacted size.
TEST_F(PellmarFolderTest, FifteenHundredReportsLeftUnmarkedComeOnceAndTheFileStaysSmall)
{
    constexpr uint32_t kFiles = 1500;
    for (uint32_t i = 1; i <= kFiles; ++i) {
        CPlm::Report report;
        report.summary = "Report " + std::to_string(i);
        Put(in, "r" + std::to_string(i) + ".plm", FullReport("P", "X", "p@example.org", report));
    }
    {
        CRefusingFileSystem fs;
        fs.refuseWrites = true;
        CServiceGuard fsGuard(SetFileSystem, &fs);
        // No report can be marked with writes refused, so all 1500 files look new to the next run.
        ASSERT_EQ(ImportPellmarFolder(*doc, in, "", kPellmarLeave), kFiles);
        ForgetPellmarFolderFiles();  // as a program started again
        // Neither the files nor the program's memory can tell now, so the 0 has to come from
        // claims kept in the project.
        EXPECT_EQ(ImportPellmarFolder(*doc, in, "", kPellmarLeave), 0u);
    }
    EXPECT_EQ(doc->GetDefectTable()->GetCount(), kFiles);
    const std::string path = doc->GetProjectPath();
    // The project is closed before it is measured and before a second engine opens the same file.
    ASSERT_TRUE(doc->CloseProject());
    const uintmax_t imported = std::filesystem::file_size(path);
    {
        // The scope ends the engine before the compacted size is read.
        CDBEngine engine;
        ASSERT_EQ(engine.Open(path), dbOK);
        ASSERT_EQ(engine.CompactProjectFile(), dbOK);
    }
    const uintmax_t compacted = std::filesystem::file_size(path);
    std::printf("%u reports: %ju bytes after the imports, %ju compacted\n", kFiles, imported, compacted);
    // This bounds the growth: with all claims stored the file must stay under three times its
    // compacted size, which rewriting one growing list for each report would soon exceed.
    EXPECT_LT(imported, 3 * compacted);
    doc = std::make_unique<CDBDoc>();
    // Opening it again also shows that the compacted project is still usable.
    ASSERT_TRUE(doc->OpenProject(path, "admin", ""));
}

// A check of the folder ended at every write it makes (to the project, the
// reports' marks and their claims), then an edit, a delete, a compaction, a
// backup put back or a defect added by hand, deleted and compacted, then the
// next check; and a check that lost any one write to a power loss that kept
// the rest of its flush interval: each report is held by one defect and
// marked, none is lost, a deleted one does not come back.
TEST_F(PellmarFolderTest, AnImportKilledAtAnyWriteLeavesEachReportForOneDefect)
{
    constexpr int kFiles = 3;
    const std::string path = doc->GetProjectPath();
    ASSERT_TRUE(doc->CloseProject());
    doc.reset();
    // A copy from before any import. The rounds below start from it, so damage or defects from one
    // round do not reach the next.
    const std::string seed = path + ".seed";
    std::filesystem::copy_file(path, seed);
    // Empties the folder completely, leftover claims included, and writes the three reports anew
    // without marks.
    const auto fill = [&] {
        for (const auto& old : std::filesystem::directory_iterator(in))
            std::filesystem::remove(old.path());
        for (int i = 1; i <= kFiles; ++i) {
            CPlm::Report report;
            report.summary = "Report " + std::to_string(i);
            Put(in, "r" + std::to_string(i) + ".plm", FullReport("P" + std::to_string(i), "X", "p@example.org", report));
        }
    };
    // "" when each report but those deleted is held by one defect and each
    // file is marked.
    const auto eachOnce = [&](const std::set<std::string>& deleted = {}) -> std::string {
        // Opens the project afresh, so the verdict rests on what reached the disk.
        CDBDoc d;
        if (!d.OpenProject(path, "admin", ""))
            return "the file does not open";
        std::map<std::string, int> held;
        for (uint32_t i = 1; i <= d.GetDefectTable()->GetCount(); ++i)
            ++held[static_cast<CDefect*>(d.GetDefectTable()->RecordAt(i))->GetSummary()];
        (void)d.CloseProject();  // nothing was changed
        for (int i = 1; i <= kFiles; ++i) {
            const std::string summary = "Report " + std::to_string(i);
            // A deleted report is held to the opposite rule: it may not be found at all. Its file
            // must still carry the mark, which is checked below for all three.
            if (deleted.count(summary) && held.count(summary))
                return "\"" + summary + "\" came back after its delete";
            const auto found = held.find(summary);
            if (!deleted.count(summary) && (found == held.end() || found->second != 1))
                return "\"" + summary + "\" is held by " + std::to_string(found == held.end() ? 0 : found->second) + " defects";
            const std::string file = PathJoin(in, "r" + std::to_string(i) + ".plm");
            if (Signature(file) != "PMAR")
                return file + " is not marked";
        }
        // Catches defects beyond the known summaries: with one of three reports deleted, two must
        // be held, since 2 + 1 = 3.
        return held.size() + deleted.size() == size_t(kFiles) ? "" : std::to_string(held.size()) + " defects";
    };
    uint64_t writes = 0;
    {
        fill();
        CCrashFileSystem counter;
        CServiceGuard fsGuard(SetFileSystem, &counter);
        CDBDoc d;
        ASSERT_TRUE(d.OpenProject(path, "admin", ""));
        // Opening the project may write too, so those writes are subtracted and the loop below
        // covers the import's own.
        const uint64_t before = counter.Writes();
        ASSERT_EQ(ImportPellmarFolder(d, in, "", kPellmarLeave), uint32_t(kFiles));
        writes = counter.Writes() - before;
        (void)d.CloseProject();
        ASSERT_EQ(eachOnce(), "");
    }
    uint32_t killed = 0;
    // Tries every row of failure mode and following act against each write in turn, from 1 to the
    // number counted above.
    for (const auto& [mode, between] : KilledRows())
        for (uint64_t at = 1; at <= writes; ++at) {
            SCOPED_TRACE(std::string(mode == CCrashFileSystem::Mode::stop ? "killed at" : "power lost after losing") +
                         " write " + std::to_string(at) + ", then " + ActName(between));
            // The round before left an imported project here, so it is replaced first; otherwise
            // the reports could already be claimed.
            std::filesystem::copy_file(seed, path, std::filesystem::copy_options::overwrite_existing);
            fill();
            killed += RunKilledAtWrite(
                path, at, [&](CDBDoc& d) { (void)ImportPellmarFolder(d, in, "", kPellmarLeave); }, mode);
            // The killed run is followed as if the program had been started again, with nothing
            // remembered but what is on disk.
            ForgetPellmarFolderFiles();
            // Returns the summaries this act deleted, which the final check then expects to stay
            // away.
            const std::set<std::string> deleted = Act(between, path);
            {
                // How many reports this check brings in depends on where the first one stopped, so
                // the count is ignored and the final state is judged.
                CDBDoc d;
                ASSERT_TRUE(d.OpenProject(path, "admin", ""));
                (void)ImportPellmarFolder(d, in, "", kPellmarLeave);
                (void)d.CloseProject();
            }
            EXPECT_EQ(eachOnce(deleted), "");
        }
    std::printf("%u folder checks killed at a write of theirs: each report held once after the next check\n",
                killed);
    // Without this the test could pass although no round was cut short.
    EXPECT_GT(killed, 0u);
}
