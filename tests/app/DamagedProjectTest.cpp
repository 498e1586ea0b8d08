// Projects that a copy, a full disk or a crafted file left damaged: the
// open refuses them and offers recovery instead of a dead end.
#include "tests/app/OpenTestSupport.h"

#include "app/ProjectRecovery.h"
#include "app/Security.h"
#include "foundation/Streams.h"
#include "platform/FileDialogs.h"
#include "model/Defect.h"
#include "model/DefectTable.h"
#include "model/User.h"
#include "model/UserTable.h"
#include "store/FileFormat.h"
#include "store/Recovery.h"
#include "tests/app/DamagedFiles.h"
#include "tests/app/DocTestSupport.h"
#include "tests/support/FileBytes.h"
#include "tests/support/RecordingFileDialogs.h"
#include "tests/support/ServiceGuard.h"

#include <filesystem>
#include <fstream>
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

// Defects "Defect 1" to "Defect <count>" in the open project.
void AddDefects(CDBDoc& doc, int count)
{
    for (int i = 1; i <= count; ++i) {
        auto* defect = static_cast<CDefect*>(doc.GetDefectTable()->NewRecord());
        defect->SetSummary("Defect " + std::to_string(i));
        EXPECT_EQ(doc.GetDefectTable()->AddRecord(defect), dbOK);
    }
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

        size_t kept = 0;
        for (const auto& [key, image] : images)
            kept += image.end <= cut;
        // The project information written after the security item: a cut
        // before it loses it, and the copy gets it rebuilt.
        const bool infoKept = images.at({kKindMisc, 2}).end <= cut;
        ASSERT_TRUE(images.at({kKindMisc, 1}).end <= cut);
        ui.Clear();
        for (int answer : {IDOK, IDOK})
            ui.Answer(answer);
        if (!infoKept)
            ui.Answer(IDOK);
        ui.Answer(IDNO);  // not opened now
        files.Answer(recovered);
        doc = std::make_unique<CDBDoc>();
        EXPECT_FALSE(doc->OpenProject(damaged, nullptr, nullptr));
        EXPECT_EQ(doc->GetEngine(), nullptr);
        EXPECT_EQ(doc->TakeRecoveredProject(), "");
        doc.reset();
        std::vector<std::string> told = {kRecoverQuestion,
                                         "The project file was recovered into \"" + recovered +
                                             "\": 0 defect records, 0 person records and " + std::to_string(kept) +
                                             (kept == 1 ? " other record." : " other records.")};
        if (!infoKept)
            told.push_back("Some settings of the recovered project could not be recovered and were set to their "
                           "defaults: its project information (name, description, where attachments are stored, "
                           "default assignments).\nIf the project kept its attachments in a directory, choose that "
                           "directory again with File > Project Admin > Attachment Settings.");
        told.push_back("The recovered project is a single-user project: it opens without a log-on.\nOpen the recovered project now?");
        EXPECT_EQ(ui.Texts(), told);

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
    AddDefects(*doc, 5);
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
            EXPECT_EQ(texts[3], "The recovered project is a single-user project: it opens without a log-on.\nOpen the recovered project now?");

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

// A recovered copy that kept an older image of the defect-number counter
// gives no number in use again: the open raises the counter and says so.
TEST_F(ProjectTest, ACounterRecoveredBelowTheNumbersInUseIsRaisedAtOpen)
{
    CRecordingFileDialogs files;
    CServiceGuard filesGuard(SetFileDialogs, &files);
    const std::string path = dir.File("numbered.ovr");
    doc = std::make_unique<CDBDoc>();
    ASSERT_TRUE(doc->NewProject(path, 0));
    for (int i = 1; i <= 6; ++i) {
        uint32_t number = 0;
        ASSERT_EQ(doc->IncrementCounter(kKindMisc, kMiscLastDefectNumber, number), dbOK);
        auto* defect = static_cast<CDefect*>(doc->GetDefectTable()->NewRecord());
        defect->SetSummary("Defect " + std::to_string(i));
        defect->SetNumber(number);
        ASSERT_EQ(doc->GetDefectTable()->AddRecord(defect), dbOK);
    }
    doc->CloseProject();
    doc.reset();
    // A bit of the counter's newest image flips.
    const uint64_t last = StoredImages(path).at({kKindMisc, kMiscLastDefectNumber}).end - 1;
    {
        std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
        file.seekg(std::streamoff(last));
        const char byte = char(file.get());
        file.seekp(std::streamoff(last));
        file.put(char(byte ^ 0x01));
    }
    const std::string recovered = dir.File("recovered.ovr");
    files.Answer(recovered);
    ASSERT_EQ(RecoverProjectFile(path), 0);

    ui.Clear();
    doc = std::make_unique<CDBDoc>();
    ASSERT_TRUE(doc->OpenProject(recovered, nullptr, nullptr));
    EXPECT_EQ(ui.Texts(), (std::vector<std::string>{
                              "The defect number counter stood at 5, below the highest defect number in use (#6). It "
                              "was raised to 6, so the next number given is #7."}));
    uint32_t next = 0;
    ASSERT_EQ(doc->IncrementCounter(kKindMisc, kMiscLastDefectNumber, next), dbOK);
    EXPECT_EQ(next, 7u);
    doc->CloseProject();
    // Said once: the next open finds it right.
    ui.Clear();
    doc = std::make_unique<CDBDoc>();
    ASSERT_TRUE(doc->OpenProject(recovered, nullptr, nullptr));
    EXPECT_TRUE(ui.shown.empty()) << ui.Texts().front();
}

// Recovered copies that would have been dead ends: only customers left
// (customers are no users), every user group lost (every command refused
// to the users), every settings item lost (the open failed with an error
// number). Each is offered as what it can be, and opens as that.
TEST_F(ProjectTest, RecoveredCopiesThatLostTheirUsersGroupsOrSettingsStillOpen)
{
    CRecordingFileDialogs files;
    CServiceGuard filesGuard(SetFileDialogs, &files);
    const std::string singleUserQuestion = "\nMake the recovered project a single-user project?";
    struct Case {
        const char* name;
        uint16_t mode;   // of the damaged project
        uint32_t lost;   // the kind whose records are all lost (persons: the users only; 0: none)
        std::vector<std::string> told;  // after the counts, before the mode and the offer to open
        uint16_t opensAs;
        bool foreignPasswords = false;  // the users' verifiers are of a method no text matches
    };
    const Case cases[] = {
        {"only customers left", 1, kKindUser,
         {"The recovered project is a multi-user project, but none of its users could be recovered: nobody could "
          "log on to it, and its defects could not be reached." + singleUserQuestion},
         0},
        {"only users whose passwords nobody can type", 1, 0,
         {"The recovered project is a multi-user project, but none of its users could be recovered: nobody could "
          "log on to it, and its defects could not be reached." + singleUserQuestion},
         0, true},
        {"every user group lost", 1, kKindUserGroup,
         {"The recovered project is a multi-user project, but none of its users' groups could be recovered: every "
          "command would be refused to them until an administrator repaired the groups, and nobody could." +
          singleUserQuestion},
         0},
        {"every settings item of a shared project lost", 1, kKindMisc,
         {"Some settings of the recovered project could not be recovered and were set to their defaults: its "
          "security settings (it is a multi-user project now) and its project "
          "information (name, description, where attachments are stored, default assignments).\nIf the project "
          "kept its attachments in a directory, choose that directory again with File > Project Admin > "
          "Attachment Settings."},
         1},
        {"every settings item of a single-user project lost", 0, kKindMisc,
         {"Some settings of the recovered project could not be recovered and were set to their defaults: its "
          "security settings (it is a single-user project, as it was, now without a password) and its project information "
          "(name, description, where attachments are stored, default assignments).\nIf the project kept its "
          "attachments in a directory, choose that directory again with File > Project Admin > Attachment "
          "Settings."},
         0},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File("damaged" + std::to_string(++n) + ".ovr");
        doc = std::make_unique<CDBDoc>();
        ASSERT_TRUE(doc->NewProject(path, c.mode));
        AddDefects(*doc, 7);
        std::vector<uint32_t> users;
        for (uint32_t i = 1; i <= doc->GetUserTable()->GetCount(); ++i)
            users.push_back(doc->GetUserTable()->RecordAt(i)->GetId());
        for (const char* name : {"Acme", "Globex"}) {
            auto* customer = static_cast<CUser*>(doc->GetUserTable()->NewRecord());
            customer->SetFirstName(name);
            customer->SetCustomerFlag(1);
            ASSERT_EQ(doc->GetUserTable()->AddRecord(customer), dbOK);
        }
        doc->CloseProject();
        doc.reset();
        if (c.lost)
            ASSERT_GT(WipeRecordsOf(path, c.lost, c.lost == kKindUser ? users : std::vector<uint32_t>{}), 0u);
        if (c.foreignPasswords) {
            CDBEngine e;
            ASSERT_EQ(e.Open(path), 0u);
            for (const uint32_t id : users) {
                std::vector<uint8_t> image;
                ASSERT_EQ(e.ReadRecord(kKindUser, id, image), 0u);
                ASSERT_EQ(e.UpdateRecord(kKindUser, id,
                                         WithPasswordSlot(image, "$2b$15$abcdefghijklmnopqrstuuyvPXIbu7xe6/CED2DzX8z6Si09MlzlW")),
                          0u);
            }
            // A customer's image comes last, for the cut to take.
            std::vector<uint8_t> image;
            uint32_t id = 0;
            uint32_t count = 0;
            ASSERT_EQ(e.GetRecordCount(kKindUser, count), 0u);
            ASSERT_EQ(e.ReadRecordAt(kKindUser, count, image, id), 0u);
            ASSERT_EQ(std::count(users.begin(), users.end(), id), 0);
            ASSERT_EQ(e.UpdateRecord(kKindUser, id, image), 0u);
        }
        CutShort(path, 1);

        const std::string recovered = dir.File("fixed" + std::to_string(n) + ".ovr");
        ui.Clear();
        files.Answer(recovered);
        for (int answer : {IDOK, IDOK, IDYES, IDYES})
            ui.Answer(answer);
        doc = std::make_unique<CDBDoc>();
        EXPECT_FALSE(doc->OpenProject(path, nullptr, nullptr));
        EXPECT_EQ(doc->TakeRecoveredProject(), recovered);
        doc.reset();
        std::vector<std::string> texts = ui.Texts();
        ASSERT_EQ(texts.size(), c.told.size() + 3) << testing::PrintToString(texts);
        EXPECT_EQ(texts[0], kRecoverQuestion);
        EXPECT_EQ(texts[1].rfind("The project file was recovered into \"" + recovered + "\": 7 defect records, ", 0),
                  0u)
            << texts[1];
        EXPECT_EQ(std::vector<std::string>(texts.begin() + 2, texts.end() - 1), c.told);
        EXPECT_EQ(texts.back(), c.opensAs ? "The recovered project is a multi-user project: opening it needs a log-on "
                                            "as one of these users: admin.\nOpen the recovered project now?"
                                          : "The recovered project is a single-user project: it opens without a log-on.\nOpen the recovered project now?");

        // It opens as it was offered, with every defect: single-user
        // without a log-on, or shared with the administrator's.
        dialogs.logons = 0;
        ui.Clear();
        doc = std::make_unique<CDBDoc>();
        ASSERT_TRUE(doc->OpenProject(recovered, "admin", ""));
        EXPECT_EQ(doc->GetSecurityMode(), c.opensAs);
        EXPECT_EQ(doc->GetAccessMode(), c.opensAs);
        EXPECT_EQ(doc->GetDefectTable()->GetCount(), 7u);
        EXPECT_EQ(dialogs.logons, 0);
        EXPECT_TRUE(ui.shown.empty()) << ui.Texts().front();
        if (c.opensAs == 1) {
            ASSERT_NE(doc->GetCurrentUser(), nullptr);
            EXPECT_TRUE(doc->IsAllowed(2));
        }
        doc->CloseProject();
        doc.reset();
    }
}

// A security item whose bytes changed under a valid checksum: the open
// names it and points to the recovery; the recovery rebuilds an item that
// does not read, keeps a single-user project single-user, and says in
// which mode the copy opens and who can log on to it.
TEST_F(ProjectTest, ARecoveredSecurityItemThatDoesNotReadIsRebuiltAndSaid)
{
    CRecordingFileDialogs files;
    CServiceGuard filesGuard(SetFileDialogs, &files);
    const std::string unreadable =
        "Cannot open the project file. Its security settings are missing or cannot be read: they are damaged, or "
        "stored in a form that this version of Orvantile cannot read.\nFile > Project Admin > Recover Project "
        "copies the project's records into a new file, with these settings set to their defaults.";
    const std::string rebuiltShared = "Some settings of the recovered project could not be recovered and were set "
                                      "to their defaults: its security settings (it is a multi-user project now).";
    const std::string rebuiltSingle = "Some settings of the recovered project could not be recovered and were set "
                                      "to their defaults: its security settings (it is a single-user project, as it "
                                      "was, now without a password).";
    const std::string asShared = "The recovered project is a multi-user project: opening it needs a log-on as one "
                                 "of these users: admin, jo.\nOpen the recovered project now?";
    const std::string asSingle =
        "The recovered project is a single-user project: it opens without a log-on.\nOpen the recovered project now?";
    struct Case {
        const char* name;
        uint16_t mode;                    // of the damaged project
        size_t at;                        // the byte of item 1 changed
        uint8_t value;
        bool opens;                       // the damaged project still opens
        std::vector<std::string> told;    // after the counts
        uint16_t opensAs;
        bool password = false;            // the project has a password before the change
    };
    const Case cases[] = {
        {"schema bytes", 1, 1, 0x77, false, {rebuiltShared, asShared}, 1},
        {"password length past the item's end", 1, 4, 9, false, {rebuiltShared, asShared}, 1},
        {"mode word 255", 1, 3, 0xFF, false, {rebuiltShared, asShared}, 1},
        {"mode word from multi-user to single-user", 1, 3, 0, true, {asSingle}, 0},
        {"schema bytes of a single-user project whose users have logins", 0, 0, 0x55, false,
         {rebuiltSingle, asSingle}, 0},
        {"mode word 255 of a single-user project", 0, 3, 0xFF, false, {rebuiltSingle, asSingle}, 0},
        {"the method of a single-user project's password", 0, 6, 'q', false, {rebuiltSingle, asSingle}, 0, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File("item" + std::to_string(++n) + ".ovr");
        doc = std::make_unique<CDBDoc>();
        ASSERT_TRUE(doc->NewProject(path, c.mode));
        AddDefects(*doc, 6);
        auto* person = static_cast<CUser*>(doc->GetUserTable()->NewRecord());
        person->SetFirstName("Jo");
        person->SetLogin("jo");
        ASSERT_EQ(doc->GetUserTable()->AddRecord(person), dbOK);
        if (c.mode == 0) {  // kept from a switch back: the single-user project has logins
            person = static_cast<CUser*>(doc->GetUserTable()->NewRecord());
            person->SetFirstName("Ad");
            person->SetLogin("admin");
            ASSERT_EQ(doc->GetUserTable()->AddRecord(person), dbOK);
        }
        doc->CloseProject();
        doc.reset();
        {
            CDBEngine e;
            ASSERT_EQ(e.Open(path), 0u);
            std::vector<uint8_t> item;
            if (c.password) {
                CSecurity s(nullptr);
                ASSERT_TRUE(s.SetProjectPassword("secret"));
                CMemFile f;
                s.Write(f);
                ASSERT_EQ(e.UpdateRecord(kKindMisc, 1, f.Bytes()), 0u);
            }
            ASSERT_EQ(e.ReadRecord(kKindMisc, 1, item), 0u);
            ASSERT_LT(c.at, item.size());
            item[c.at] = c.value;
            ASSERT_EQ(e.UpdateRecord(kKindMisc, 1, item), 0u);  // the engine writes its checksum
        }

        ui.Clear();
        doc = std::make_unique<CDBDoc>();
        EXPECT_EQ(doc->OpenProject(path, "admin", ""), c.opens);
        if (!c.opens) {
            EXPECT_EQ(ui.Texts(), std::vector<std::string>{c.password ? UnusableProjectPasswordText(
                                                                            "item" + std::to_string(n) + ".ovr")
                                                                      : unreadable});
        }
        doc->CloseProject();
        doc.reset();

        const std::string recovered = dir.File("itemfixed" + std::to_string(n) + ".ovr");
        ui.Clear();
        files.Answer(recovered);
        for (size_t i = 0; i < c.told.size(); ++i)
            ui.Answer(IDOK);  // the counts and what was rebuilt
        ui.Answer(IDYES);
        EXPECT_EQ(RecoverProject(path), recovered);
        std::vector<std::string> texts = ui.Texts();
        ASSERT_EQ(texts.size(), c.told.size() + 1) << testing::PrintToString(texts);
        EXPECT_EQ(texts[0].rfind("The project file was recovered into \"" + recovered + "\": 6 defect records, ", 0),
                  0u)
            << texts[0];
        EXPECT_EQ(std::vector<std::string>(texts.begin() + 1, texts.end()), c.told);

        // It opens as it was said, with every defect, and a multi-user copy
        // with the administrator's log-on.
        ui.Clear();
        dialogs.logons = 0;
        doc = std::make_unique<CDBDoc>();
        ASSERT_TRUE(doc->OpenProject(recovered, "admin", ""));
        EXPECT_EQ(doc->GetSecurityMode(), c.opensAs);
        EXPECT_EQ(doc->GetAccessMode(), c.opensAs);
        EXPECT_EQ(doc->GetDefectTable()->GetCount(), 6u);
        EXPECT_EQ(dialogs.logons, 0);
        EXPECT_TRUE(ui.shown.empty()) << ui.Texts().front();
        if (c.opensAs == 1) {
            EXPECT_NE(doc->GetCurrentUser(), nullptr);
        }
        doc->CloseProject();
        doc.reset();
    }
}
