/*
 * Exercises how attachment data is stored, removed, copied and moved between records of the
 * project file and numbered files in a folder beside it. The tests work on a real engine and real
 * files in a temporary directory, with the clock, the user interface and the file system replaced
 * through guards. Switches on the table, the file system and the document make single steps fail,
 * and the tests then compare three places: the descriptions in memory, the defect as stored in the
 * file, and the data itself. The rule behind most of them is that old data goes away only after
 * the defect naming the new place has been written.
 */
#include "model/AttachmentStore.h"

#include "foundation/Streams.h"
#include "model/Attachment.h"
#include "model/Defect.h"
#include "model/DefectTable.h"
#include "model/DocBase.h"
#include "model/ReportedBy.h"
#include "platform/Clock.h"
#include "platform/File.h"
#include "platform/FileSystem.h"
#include "platform/UserInterface.h"
#include "store/DBEngine.h"
#include "tests/model/FakeDoc.h"
#include "tests/support/FileBytes.h"
#include "tests/support/ManualClock.h"
#include "tests/support/ProjectFile.h"
#include "tests/support/RecordingUserInterface.h"
#include "tests/support/ServiceGuard.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Rewrites fail on demand.
class CTestDefectTable : public CDefectTable {
public:
    using CDefectTable::CDefectTable;
    // The failure comes before the base class is reached, so the file keeps the old defect and the
    // move has to undo what it did up to then.
    DBStatus UpdateRecord(CDBRecord* record) override
    {
        return failUpdates ? dbFileError : CDefectTable::UpdateRecord(record);
    }
    bool failUpdates = false;
};

// Creating files beside a path fails on demand (the engine's extraction).
class CFailingFileSystem : public IFileSystem {
public:
    std::unique_ptr<CDiskFile> CreateUniqueBeside(const std::string& nearPath, const std::string& suffix) override
    {
        // Throws before anything exists on disk. The move is expected to turn the exception into a
        // message to the user, not to let it escape.
        if (failCreate)
            throw CFileException(CFileException::accessDenied, 13, nearPath);
        return IFileSystem::CreateUniqueBeside(nearPath, suffix);
    }
    bool failCreate = false;
};

class AttachmentStorage : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The project file must exist with both record kinds before the engine opens it, and the
        // table needs its engine before the document hands it out. The folder path ends in a slash
        // because file names are appended to it directly.
        path = dir.File("project.ovr");
        ASSERT_TRUE(CreateProjectFile(path, {kKindDefect, kKindAttachment}));
        ASSERT_EQ(engine.Open(path), 0u);
        folder = dir.Path() + "/files/";
        fs::create_directory(folder);
        doc.attachmentFolder = folder;
        table = std::make_unique<CTestDefectTable>(&doc);
        table->SetEngine(&engine);
        doc.AddTable(kKindDefect, table.get());
    }
    void TearDown() override
    {
        // The document holds a plain pointer to the table, so it lets go first; the table is then
        // destroyed while its engine is still open.
        doc.tables.clear();
        table.reset();
        engine.Close();
    }

    // A stored defect with one entry holding an attachment per text, in
    // the project file.
    CDefect* AddDefect(const std::vector<std::string>& texts)
    {
        auto* defect = static_cast<CDefect*>(table->NewRecord());
        auto entry = std::make_unique<CReportedBy>();
        for (const std::string& text : texts) {
            auto attachment = std::make_unique<CAttachment>();
            // Set here so that the data goes into the project file whatever a test chose before.
            // It stays set after the call.
            doc.attachmentsInProjectFile = true;
            // The data is stored before the defect is added, since the record written by AddRecord
            // has to contain the finished storage reference.
            EXPECT_EQ(StoreAttachmentData(doc, engine, *attachment, std::vector<uint8_t>(text.begin(), text.end())),
                      dbOK);
            entry->AddAttachment(std::move(attachment));
        }
        defect->AddReportedBy(std::move(entry));
        EXPECT_EQ(table->AddRecord(defect), dbOK);
        return defect;
    }
    // Looks in the first entry only, and i counts from 1.
    CAttachment& At(CDefect* defect, uint32_t i) { return *defect->GetReportedBy(1)->GetAttachment(i); }
    // What the file says about the defect's attachments.
    std::vector<uint32_t> StoredRefs(CDefect* defect)
    {
        std::vector<uint8_t> image;
        EXPECT_EQ(engine.ReadRecord(kKindDefect, defect->GetId(), image), 0u);
        // Built from the bytes in the file, not from the defect in memory, so a description
        // changed without a rewrite is noticed.
        CDefect copy(image.data(), uint32_t(image.size()), &doc);
        std::vector<uint32_t> refs;
        for (uint32_t i = 1; i <= copy.GetReportedBy(1)->GetAttachmentCount(); ++i)
            refs.push_back(copy.GetReportedBy(1)->GetAttachment(i)->GetStorageRef());
        return refs;
    }
    bool HasRecord(uint32_t id)
    {
        std::vector<uint8_t> data;
        // Any read error counts as a missing record.
        return engine.ReadRecord(kKindAttachment, id, data) == 0;
    }

    // The order of these members matters, as they are destroyed from the bottom up: the guards go
    // before the services they were given, and the directory goes last, after the engine that has
    // a file in it.
    CTempDir dir;
    CManualClock clock;
    CRecordingUserInterface ui;
    CFailingFileSystem files;
    std::string path;
    std::string folder;
    CDBEngine engine;
    CFakeDoc doc;
    std::unique_ptr<CTestDefectTable> table;
    CServiceGuard<IClock> clockGuard{SetClock, &clock};
    CServiceGuard<IUserInterface> uiGuard{SetUserInterface, &ui};
    CServiceGuard<IFileSystem> filesGuard{SetFileSystem, &files};
};

TEST_F(AttachmentStorage, StoresNewDataInTheProjectFileOrAsNumberedFolderFiles)
{
    CAttachment inProject;
    doc.attachmentsInProjectFile = true;
    ASSERT_EQ(StoreAttachmentData(doc, engine, inProject, {1, 2, 3}), dbOK);
    EXPECT_TRUE(inProject.IsInProjectFile());
    EXPECT_TRUE(HasRecord(inProject.GetStorageRef()));

    doc.attachmentsInProjectFile = false;
    CAttachment first, second, third;
    first.SetDataKind(kAttachmentDataPlain);
    second.SetDataKind(kAttachmentDataPlain);
    third.SetDataKind(kAttachmentDataPlain);
    ASSERT_EQ(StoreAttachmentData(doc, engine, first, {'a'}), dbOK);
    EXPECT_EQ(first.GetStoredFileName(), "00000001.dat");
    EXPECT_EQ(ReadFileText(folder + "00000001.dat"), "a");
    // A file left by a restored backup is never written over.
    std::ofstream(folder + "00000002.dat") << "someone else's";
    // The counter gives 2, that file exists, so the store takes 3. Number 2 is used up although
    // nothing was written under it.
    ASSERT_EQ(StoreAttachmentData(doc, engine, second, {'b'}), dbOK);
    EXPECT_EQ(second.GetStoredFileName(), "00000003.dat");
    EXPECT_EQ(ReadFileText(folder + "00000002.dat"), "someone else's");

    // Removal goes by each description's own place.
    EXPECT_EQ(RemoveAttachmentData(doc, engine, first), dbOK);
    EXPECT_FALSE(fs::exists(folder + "00000001.dat"));
    // The document is set to folder storage by now, yet the record in the project file is found
    // and deleted. The setting decides only where new data goes.
    EXPECT_EQ(RemoveAttachmentData(doc, engine, inProject), dbOK);
    EXPECT_FALSE(HasRecord(1));
    EXPECT_FALSE(first.IsStored());

    // Numbers are never given twice, also after a delete.
    ASSERT_EQ(StoreAttachmentData(doc, engine, third, {'c'}), dbOK);
    EXPECT_EQ(third.GetStoredFileName(), "00000004.dat");

    // A counter that cannot be taken stores nothing.
    CAttachment fourth;
    // The status of the counter is handed through unchanged, and the description must not look
    // stored.
    doc.counterFailure = dbRecordLocked;
    EXPECT_EQ(StoreAttachmentData(doc, engine, fourth, {'d'}), dbRecordLocked);
    EXPECT_FALSE(fourth.IsStored());
}

TEST_F(AttachmentStorage, UnsafeFoldersAndStoredNamesAreRefused)
{
    const std::string project = "/p/project.ovr";
    struct Case {
        const char* folder;
        bool safe;
    };
    // Accepted is one plain directory directly beside the project file, with a closing slash.
    // "/p/a/b/" is a level too deep, "/p//" has an empty name, "/p/./" and "/p/../files/" use dot
    // names, and a backslash is refused as well.
    const Case cases[] = {{"/p/files/", true},  {"/p/files", false},     {"/p/../files/", false},
                          {"/p/a/b/", false},   {"/p/./", false},        {"/etc/", false},
                          {"/p//", false},      {"/p/a\\b/", false},     {"", false}};
    for (const Case& c : cases)
        EXPECT_EQ(IsSafeAttachmentFolder(project, c.folder), c.safe) << c.folder;

    // A description read from a project file whose stored name points
    // outside the folder: nothing outside is touched.
    const std::string victim = dir.File("victim.dat");
    std::ofstream(victim) << "keep";
    // Written by hand because the store itself would not produce such a name. The fields have to
    // come in the order in which Read takes them; the assertion on IsInFolder makes sure the image
    // was understood as a folder attachment.
    CMemFile image;
    WriteShort(image, 2, false);
    WriteShort(image, 2, false);
    WriteShort(image, 0, false);
    WritePString(image, "x", false);
    for (uint32_t v : {0u, 0u, 0u, 0u, 4u, 0xFFFFFFFFu})
        WriteLong(image, v, false);
    WritePString(image, "../victim.dat", false);
    // Without this Read would start at the end of what was just written.
    image.SeekToBegin();
    CAttachment hostile;
    hostile.Read(image);
    ASSERT_TRUE(hostile.IsInFolder());
    // Removal reports success although it deleted nothing, so a bad name does not stop the caller
    // from removing the description.
    EXPECT_EQ(RemoveAttachmentData(doc, engine, hostile), dbOK);
    EXPECT_EQ(ReadFileText(victim), "keep");

    // A folder that is not beside the project file is not written to.
    doc.attachmentsInProjectFile = false;
    doc.attachmentFolder = "/tmp/";
    CAttachment attachment;
    EXPECT_NE(StoreAttachmentData(doc, engine, attachment, {'a'}), dbOK);
    EXPECT_FALSE(attachment.IsStored());
}

TEST_F(AttachmentStorage, MoveToFolderRewritesTheDefectBeforeDeletingTheRecords)
{
    CDefect* one = AddDefect({"first", "second"});
    CDefect* two = AddDefect({"third"});
    // Taken before the move, because afterwards the descriptions hold kAttachmentInFolder and no
    // longer tell which records to look for.
    const uint32_t record1 = At(one, 1).GetStorageRef();
    const uint32_t record3 = At(two, 1).GetStorageRef();
    // Answers the question about compacting at the end of the move; the yes is what makes
    // compactions 1 below.
    ui.Answer(IDYES);
    MoveAttachmentsToFolder(doc, folder);

    EXPECT_EQ(StoredRefs(one), (std::vector<uint32_t>{kAttachmentInFolder, kAttachmentInFolder}));
    EXPECT_EQ(At(one, 1).GetStoredFileName(), "00000001.dat");
    // Numbers run on across defects: the first defect took 1 and 2, so the second gets 3.
    EXPECT_EQ(At(two, 1).GetStoredFileName(), "00000003.dat");
    EXPECT_EQ(ReadFileText(folder + "00000002.dat"), "second");
    EXPECT_FALSE(HasRecord(record1));
    EXPECT_FALSE(HasRecord(record3));
    EXPECT_EQ(ui.Texts(), std::vector<std::string>{
                              "Attachments are now in the attachment folder. Compact the project file to reclaim space?"});
    EXPECT_EQ(doc.compactions, 1);
    EXPECT_TRUE(ui.openStatusBoxes.empty());
    // Progress counts defects, not attachments: three attachments in two defects end at "2 of 2".
    EXPECT_EQ(ui.statusBoxTexts.back(), "Moving attachments of defect 2 of 2...");

    // And back.
    ui.Clear();
    MoveAttachmentsToProject(doc, folder);
    EXPECT_TRUE(At(one, 2).IsInProjectFile());
    // The new reference in memory must equal the one in the file, which holds only if the defect
    // was rewritten after the record was added.
    EXPECT_EQ(StoredRefs(two), std::vector<uint32_t>{At(two, 1).GetStorageRef()});
    std::vector<uint8_t> data;
    ASSERT_EQ(engine.ReadRecord(kKindAttachment, At(one, 2).GetStorageRef(), data), 0u);
    EXPECT_EQ(std::string(data.begin(), data.end()), "second");
    EXPECT_FALSE(fs::exists(folder + "00000001.dat"));
    EXPECT_EQ(ui.Texts(), std::vector<std::string>{"Attachments are now stored in the database."});
}

TEST_F(AttachmentStorage, AFailedStepOfAMoveToTheFolderLosesNothing)
{
    CDefect* defect = AddDefect({"data"});
    const uint32_t record = At(defect, 1).GetStorageRef();

    // The counter, the extraction and the rewrite fail in turn.
    doc.counterFailure = dbRecordLocked;
    MoveAttachmentsToFolder(doc, folder);
    EXPECT_EQ(ui.Texts().front(), "A disk-related error #1001 occured while saving an attachment for defect 1");
    doc.counterFailure = DBStatus(0);

    ui.Clear();
    // Second attempt: a number has been taken, but the file for it cannot be created.
    files.failCreate = true;
    MoveAttachmentsToFolder(doc, folder);
    EXPECT_EQ(ui.Texts().front(),
              "Could not create the attachment file. Do you have permission to write to the attachments folder?");
    files.failCreate = false;

    ui.Clear();
    // Third attempt: the file is already in the folder when the rewrite fails, so the move has to
    // delete it and restore the description.
    table->failUpdates = true;
    MoveAttachmentsToFolder(doc, folder);
    EXPECT_EQ(ui.Texts().front(), "A disk-related error #1011 occured while saving an attachment for defect 1");
    table->failUpdates = false;

    for (const auto& file : fs::directory_iterator(folder))
        ADD_FAILURE() << "left behind: " << file.path();
    // Checked in three places: the description in memory, the defect in the file, and the record
    // with the data.
    EXPECT_EQ(At(defect, 1).GetStorageRef(), record);
    EXPECT_EQ(StoredRefs(defect), std::vector<uint32_t>{record});
    EXPECT_TRUE(HasRecord(record));

    // A number taken by a failed attempt is not given again.
    ui.Clear();
    MoveAttachmentsToFolder(doc, folder);
    // The failed counter used no number, the failed creation used 1 and the failed rewrite used 2,
    // which leaves 3.
    EXPECT_EQ(At(defect, 1).GetStoredFileName(), "00000003.dat");
}

TEST_F(AttachmentStorage, AFailedStepOfAMoveToTheProjectLosesNothing)
{
    CDefect* defect = AddDefect({"kept", "gone"});
    // Puts the texts into 00000001.dat and 00000002.dat and deletes their records, so the record
    // count starts from zero for the checks below.
    MoveAttachmentsToFolder(doc, folder);
    ASSERT_TRUE(At(defect, 1).IsInFolder());
    ui.Clear();

    // The data is already in new records when the rewrite fails. Those must be deleted again, and
    // the folder files may not be touched, as the stored defect still names them.
    table->failUpdates = true;
    MoveAttachmentsToProject(doc, folder);
    EXPECT_EQ(ui.Texts().front(), "A disk-related error #1011 occured while importing an attachment for defect 1");
    EXPECT_TRUE(At(defect, 1).IsInFolder());
    EXPECT_EQ(ReadFileText(folder + "00000001.dat"), "kept");
    uint32_t count = 0;
    (void)engine.GetRecordCount(kKindAttachment, count);
    EXPECT_EQ(count, 0u);  // the new records went again
    table->failUpdates = false;

    // A folder file deleted by hand: that one stays, the other moves.
    ui.Clear();
    fs::remove(folder + "00000002.dat");
    MoveAttachmentsToProject(doc, folder);
    // A missing file is reported and skipped; it does not hold back the other attachment of the
    // same defect.
    EXPECT_EQ(ui.Texts().front(), "Could not find one of the attachment files for defect 1");
    EXPECT_TRUE(At(defect, 1).IsInProjectFile());
    EXPECT_TRUE(At(defect, 2).IsInFolder());
}

TEST_F(AttachmentStorage, MovesCheckTheFolderFirst)
{
    MoveAttachmentsToFolder(doc, folder);  // no defects: nothing at all
    EXPECT_TRUE(ui.shown.empty());
    EXPECT_TRUE(ui.statusBoxTexts.empty());

    CDefect* defect = AddDefect({"x"});
    const std::string missing = dir.Path() + "/nowhere/";
    MoveAttachmentsToFolder(doc, missing);
    MoveAttachmentsToProject(doc, missing);
    // The message shows the folder without its closing slash.
    const std::string text = "Attachments directory " + dir.Path() + "/nowhere does not exist. Cannot continue.";
    // Each direction reports the missing folder once and stops there, hence the same text twice.
    EXPECT_EQ(ui.Texts(), (std::vector<std::string>{text, text}));
    EXPECT_TRUE(At(defect, 1).IsInProjectFile());
}

}  // namespace

// A copy that fails part way takes back the copies it made, and every
// description names the data it named before.
TEST_F(AttachmentStorage, ACopyThatFailsLeavesEveryDescriptionItsOldData)
{
    CDefect* defect = AddDefect({"in the file"});
    CReportedBy* entry = defect->GetReportedBy(1);
    // Gives the defect three attachments in a fixed order: the first in the project file, the
    // second in the folder, the third in the project file again. The checks below rely on these
    // positions.
    for (const bool inFile : {false, true}) {
        auto attachment = std::make_unique<CAttachment>();
        doc.attachmentsInProjectFile = inFile;
        const std::string text = inFile ? "lost" : "in the folder";
        ASSERT_EQ(StoreAttachmentData(doc, engine, *attachment, std::vector<uint8_t>(text.begin(), text.end())), dbOK);
        entry->AddAttachment(std::move(attachment));
    }
    // Copies by value, needed because CopyAttachmentsData changes the descriptions of the defect
    // in place.
    std::vector<CAttachment> before;
    for (uint32_t i = 1; i <= 3; ++i)
        before.push_back(At(defect, i));
    ASSERT_TRUE(before[1].IsInFolder());
    // With the third record gone, the first two copies succeed before the failure, one in the file
    // and one in the folder, so both kinds have to be taken back.
    ASSERT_EQ(engine.DeleteRecord(kKindAttachment, before[2].GetStorageRef()), dbOK);  // the last read fails

    EXPECT_NE(CopyAttachmentsData(doc, engine, *defect), dbOK);
    for (uint32_t i = 1; i <= 3; ++i) {
        SCOPED_TRACE(i);
        // before counts from 0 while At counts from 1, hence i - 1.
        EXPECT_EQ(At(defect, i).IsInFolder(), before[i - 1].IsInFolder());
        EXPECT_EQ(At(defect, i).GetStorageRef(), before[i - 1].GetStorageRef());
        EXPECT_EQ(At(defect, i).GetStoredFileName(), before[i - 1].GetStoredFileName());
    }
    uint32_t records = 0;
    ASSERT_EQ(engine.GetRecordCount(kKindAttachment, records), dbOK);
    // Two records were stored and one was deleted above, so one is left; a forgotten copy would
    // make it 2.
    EXPECT_EQ(records, 1u) << "the copy in the file went again";
    size_t files = 0;
    for (const auto& file : fs::directory_iterator(folder))
        files += file.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 1u) << "the copy in the folder went again";
    // The count alone would also be right if the original had gone and the copy stayed, so name
    // and content are checked too.
    EXPECT_EQ(ReadFileText(folder + before[1].GetStoredFileName()), "in the folder");
}
