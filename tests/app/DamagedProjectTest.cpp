// Projects that a copy, a full disk or a crafted file left damaged: the
// open refuses them and offers recovery instead of a dead end.
#include "tests/app/OpenTestSupport.h"

#include "platform/FileDialogs.h"
#include "model/Defect.h"
#include "model/DefectTable.h"
#include "store/FileFormat.h"
#include "tests/app/DamagedFiles.h"
#include "tests/support/FileBytes.h"
#include "tests/support/RecordingFileDialogs.h"
#include "tests/support/ServiceGuard.h"

#include <filesystem>
#include <map>

namespace {

const char kRecoverQuestion[] =
    "Cannot open the project file. Some key data structures are corrupt.\nDo you want to recover the records to a "
    "new file?";

struct StoredImage {
    uint64_t end = 0;  // where the image's last byte lies, plus one
    std::vector<uint8_t> data;
};

// Every record of every table with the place its image ends, from the
// file's own indexes.
std::map<std::pair<uint32_t, uint32_t>, StoredImage> StoredImages(const std::string& path)
{
    std::map<std::pair<uint32_t, uint32_t>, StoredImage> images;
    const std::vector<uint8_t> bytes = ReadFileBytes(path);
    CDBEngine e;
    EXPECT_EQ(e.Open(path), 0u);
    for (const dbfmt::DirEntry& entry : e.GetDirectory().entries) {
        if (entry.kind == dbfmt::kFreeKind || entry.indexOffset == 0)
            continue;
        dbfmt::IndexHeader header;
        dbfmt::DecodeIndexHeader(bytes.data() + entry.indexOffset, header);
        for (uint32_t i = 0; i < header.count; ++i) {
            dbfmt::IndexEntry at;
            dbfmt::DecodeIndexEntry(bytes.data() + entry.indexOffset + dbfmt::kIndexHeaderSize +
                                        i * dbfmt::kIndexEntrySize,
                                    at);
            StoredImage& image = images[{entry.kind, at.id}];
            image.end = uint64_t(at.offset) + at.size;
            EXPECT_EQ(e.ReadRecord(entry.kind, at.id, image.data), 0u);
        }
    }
    return images;
}

}  // namespace

// A project of a few hundred records cut at several lengths: the open asks
// to recover, and the recovered file holds every record that lay wholly
// before the cut, as it was.
TEST_F(ProjectTest, TruncatedProjectOffersRecoveryOfWhatLiesBeforeTheCut)
{
    CRecordingFileDialogs files;
    CServiceGuard filesGuard(SetFileDialogs, &files);
    const std::string whole = MakeProject({}, "whole.ovr");
    {
        CDBEngine e;
        ASSERT_EQ(e.Open(whole), 0u);
        for (uint32_t i = 0; i < 300; ++i) {
            std::vector<uint8_t> data(40 + i % 97, uint8_t(i));
            uint32_t id = 0;
            ASSERT_EQ(e.AddRecord(kKindAttachment, data, id), 0u);
        }
    }
    const auto images = StoredImages(whole);
    const uint64_t length = std::filesystem::file_size(whole);
    uint64_t first = length;
    for (const auto& [key, image] : images)
        first = std::min(first, image.end);

    // The whole file opens as it is.
    doc = std::make_unique<CDBDoc>();
    EXPECT_TRUE(doc->OpenProject(whole, nullptr, nullptr));
    EXPECT_TRUE(ui.shown.empty());
    doc->CloseProject();
    doc.reset();

    const uint64_t records = length - first;
    for (const uint64_t cut : {length - 1, length - 20, first + records * 3 / 4, first + records / 2, first}) {
        SCOPED_TRACE(testing::Message() << "cut at " << cut << " of " << length);
        const std::string damaged = dir.File("cut" + std::to_string(cut) + ".ovr");
        std::filesystem::copy_file(whole, damaged);
        std::filesystem::resize_file(damaged, cut);
        const std::string recovered = dir.File("fixed" + std::to_string(cut) + ".ovr");

        ui.Clear();
        ui.Answer(IDOK);
        ui.Answer(IDOK);
        ui.Answer(IDNO);  // not opened now
        files.Answer(recovered);
        doc = std::make_unique<CDBDoc>();
        EXPECT_FALSE(doc->OpenProject(damaged, nullptr, nullptr));
        EXPECT_EQ(doc->GetEngine(), nullptr);
        EXPECT_EQ(doc->TakeRecoveredProject(), "");
        doc.reset();
        size_t kept = 0;
        for (const auto& [key, image] : images)
            kept += image.end <= cut;
        EXPECT_EQ(ui.Texts(), (std::vector<std::string>{
                                  kRecoverQuestion,
                                  "The project file was recovered into \"" + recovered +
                                      "\": 0 defect records, 0 person records and " + std::to_string(kept) +
                                      (kept == 1 ? " other record." : " other records."),
                                  "Open the recovered project now?"}));

        CDBEngine fixed;
        ASSERT_EQ(fixed.Open(recovered), 0u);
        size_t before = 0;
        for (const auto& [key, image] : images) {
            if (image.end > cut)
                continue;
            ++before;
            std::vector<uint8_t> data;
            EXPECT_EQ(fixed.ReadRecord(key.first, key.second, data), 0u) << key.first << " " << key.second;
            EXPECT_EQ(data, image.data) << key.first << " " << key.second;
        }
    }
}

// A multi-user project whose security item is cut short never opens as
// single-user with every command allowed: it does not open at all.
TEST_F(ProjectTest, CutShortSecurityItemIsRefused)
{
    const std::vector<uint8_t> item = SecurityItem(1);
    ASSERT_EQ(item.size(), 5u);
    for (const size_t keep : {size_t(2), size_t(3), size_t(4)}) {
        SCOPED_TRACE(testing::Message() << keep << " bytes kept");
        const std::string path = MakeProject({.locking = 1, .mode = 1, .omit = {}}, "cut" + std::to_string(keep) + ".ovr");
        {
            CDBEngine e;
            ASSERT_EQ(e.Open(path), 0u);
            ASSERT_EQ(e.UpdateRecord(kKindMisc, 1, std::vector<uint8_t>(item.begin(), item.begin() + keep)), 0u);
        }
        dialogs.logons = 0;
        doc = std::make_unique<CDBDoc>();
        EXPECT_FALSE(doc->OpenProject(path, nullptr, nullptr));
        EXPECT_EQ(doc->GetEngine(), nullptr);
        EXPECT_EQ(dialogs.logons, 0);
        doc.reset();
    }
}

// A shared project cut short whose persons were all lost: the recovery says
// what the copy holds, offers to make it single-user (nobody could log on
// to it otherwise, and its defects would be out of reach) and then to open
// it.
TEST_F(ProjectTest, ARecoveredSharedProjectWithoutPersonsIsOfferedAsSingleUser)
{
    CRecordingFileDialogs files;
    CServiceGuard filesGuard(SetFileDialogs, &files);
    const std::string path = dir.File("shared.ovr");
    doc = std::make_unique<CDBDoc>();
    ASSERT_TRUE(doc->NewProject(path, 1));
    for (int i = 1; i <= 5; ++i) {
        auto* defect = static_cast<CDefect*>(doc->GetDefectTable()->NewRecord());
        defect->SetSummary("Defect " + std::to_string(i));
        ASSERT_EQ(doc->GetDefectTable()->AddRecord(defect), dbOK);
    }
    doc->CloseProject();
    doc.reset();
    ASSERT_GT(WipeRecordsOf(path, kKindUser), 0u);
    CutShort(path, 1);

    for (const bool agree : {false, true}) {
        SCOPED_TRACE(agree ? "made single-user" : "left as it was");
        const std::string recovered = dir.File(agree ? "single.ovr" : "kept.ovr");
        ui.Clear();
        for (int answer : {IDOK, IDOK, agree ? IDYES : IDNO, IDYES})
            ui.Answer(answer);
        files.Answer(recovered);
        doc = std::make_unique<CDBDoc>();
        EXPECT_FALSE(doc->OpenProject(path, nullptr, nullptr));
        EXPECT_EQ(doc->TakeRecoveredProject(), agree ? recovered : "");
        doc.reset();
        const std::vector<std::string> texts = ui.Texts();
        ASSERT_EQ(texts.size(), agree ? 4u : 3u);
        EXPECT_EQ(texts[0], kRecoverQuestion);
        EXPECT_EQ(texts[1].rfind("The project file was recovered into \"" + recovered +
                                     "\": 5 defect records, 0 person records and ",
                                 0),
                  0u)
            << texts[1];
        EXPECT_EQ(texts[2], "The recovered project is a multi-user project, but none of its users could be "
                            "recovered: nobody could log on to it, and its defects could not be reached.\n"
                            "Make the recovered project a single-user project?");
        if (agree)
            EXPECT_EQ(texts[3], "Open the recovered project now?");

        // Single-user, it opens without a login and shows its defects; left
        // multi-user, it asks for a user nobody can be.
        dialogs.logons = 0;
        ui.Clear();
        doc = std::make_unique<CDBDoc>();
        EXPECT_EQ(doc->OpenProject(recovered, nullptr, nullptr), agree);
        if (agree) {
            EXPECT_EQ(doc->GetSecurityMode(), 0);
            EXPECT_EQ(doc->GetAccessMode(), 0);
            EXPECT_EQ(doc->GetDefectTable()->GetCount(), 5u);
            EXPECT_EQ(dialogs.logons, 0);
            EXPECT_TRUE(ui.shown.empty()) << ui.Texts().front();
            doc->CloseProject();
        } else {
            EXPECT_EQ(dialogs.logons, 1);
        }
        doc.reset();
    }
}
