// Opening prepared project files of every format level and state, creating
// new projects, and the round trip of the list windows through a close.
#include "tests/app/OpenTestSupport.h"

#include "app/ProjectInfo.h"
#include "app/Security.h"
#include "model/Defect.h"
#include "model/DefectTable.h"
#include "model/FieldValue.h"
#include "model/User.h"
#include "model/UserGroup.h"
#include "model/UserTable.h"

#include <cstring>
#include <fstream>
#include <functional>

// The cases name only the fields of a file that differ.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

// Reads the first two bytes of an item as a big-endian level: 0x01 0x2C gives 300, 0x01 0x63 gives
// 355. An item shorter than two bytes gives 0, which no case expects, so a missing item fails the
// comparison instead of reading past the end.
int16_t StoredLevel(const std::vector<uint8_t>& item)
{
    return item.size() >= 2 ? int16_t((item[0] << 8) | item[1]) : 0;
}

// Decodes a counter item of exactly four big-endian bytes. Any other size gives 0xDEAD, so an
// absent or cut-off item cannot pass for a counter that is really 0.
uint32_t Big32(const std::vector<uint8_t>& b)
{
    return b.size() == 4 ? (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | b[3] : 0xDEAD;
}

// Collects the names of a list in table order. A null table also gives an empty vector, so a size
// of 0 alone does not prove that the table exists.
std::vector<std::string> ValueNames(CDBDoc& d, uint32_t kind)
{
    std::vector<std::string> names;
    CFieldValueTable* t = d.GetListFieldTable(kind);
    // Record positions run from 1 to the count inclusive, not from 0.
    for (uint32_t i = 1; t && i <= t->GetCount(); ++i) {
        std::string n;
        t->RecordAt(i)->GetName(n);
        names.push_back(n);
    }
    return names;
}

}  // namespace

// Runs a table of cases through one sequence: make the file, alter it, queue the answers, open it,
// compare the result and the message boxes, then look at the document or the file. A new case
// needs only a row here unless it needs a new step.
TEST_F(ProjectTest, OpenCases)
{
    // The rows are filled by position, so a field added or moved here changes the meaning of every
    // row below.
    struct Case {
        const char* name;
        FileSpec spec;
        std::vector<int> answers;                  // message box answers, in order
        std::function<void(ProjectTest&)> before;  // after the file is made
        // Checked twice: as the return value of OpenProject and as whether the document holds an
        // engine afterwards.
        bool opened;
        // Order and count matter too. An empty list means that the open must not show a single
        // box.
        std::vector<std::string> texts;            // message boxes, exactly
        // May close and reset the document to read the file itself; the loop allows for a null
        // document afterwards.
        std::function<void(ProjectTest&, const std::string&)> check;
    };
    const std::string upgradeQuestion =
        "Orvantile needs to update the database with new information. You will not be able to open this database "
        "with older versions of Orvantile. Make sure you have created a backup of the file.";
    std::vector<Case> cases = {
        {"current single-user", {}, {}, nullptr, true, {}, [](ProjectTest& t, const std::string&) {
             // This ordinary open ends with "Ready" and no full stop, while the open with Alt down
             // in a later test ends with "Ready." and one.
             EXPECT_EQ(t.ui.statusTexts.back(), "Ready");
             EXPECT_EQ(t.doc->GetProjectValue(), 7u);
             EXPECT_EQ(t.doc->m_timerWorkAllowed, 0u);
         }},
        {"level 300, update cancelled", {.level = 300}, {IDCANCEL}, nullptr, false, {upgradeQuestion},
         [](ProjectTest&, const std::string& path) { EXPECT_EQ(StoredLevel(Item(path, kKindMisc, 2)), 300); }},
        {"level 300 while another user is logged in", {.level = 300, .locking = 1, .mode = 1}, {IDOK},
         [](ProjectTest& t) {
             // The second session is kept in the fixture because its login has to outlive this
             // lambda and last through the open under test.
             t.other = std::make_unique<CDBDoc>();
             auto e = std::make_unique<CDBEngine>();
             // A failing ASSERT leaves only this lambda, so the case would still go on to its
             // open.
             ASSERT_EQ(e->Open(t.lastPath), 0u);
             ASSERT_EQ(e->LogIn(9), 0u);
             t.other->SetEngine(std::move(e));
         },
         false,
         {upgradeQuestion, "Cannot update database while other users are logged in. Please ask all users to log "
                           "out, then re-open this database."},
         [](ProjectTest& t, const std::string& path) {
             // The other session goes first, then the stored level is read. It is still 300
             // although the question was answered with OK, so the refusal comes before the new
             // level is written.
             t.other.reset();
             EXPECT_EQ(StoredLevel(Item(path, kKindMisc, 2)), 300);
         }},
        {"level 300 updated", {.level = 300}, {IDOK}, nullptr, true, {upgradeQuestion},
         [](ProjectTest& t, const std::string& path) {
             // The document is closed and destroyed before the file is read, so the check sees
             // what was stored and not what was only in memory.
             t.doc->CloseProject();
             t.doc.reset();
             EXPECT_EQ(StoredLevel(Item(path, kKindMisc, 2)), 355);
         }},
        {"level 256 gets the newer tables", {.level = 256}, {IDOK}, nullptr, true, {upgradeQuestion},
         [](ProjectTest& t, const std::string& path) {
             // The names are compared through the open document, in table order; the presence of
             // the tables is checked on the file after the close.
             EXPECT_EQ(ValueNames(*t.doc, kKindReproducible),
                       (std::vector<std::string>{"Always", "Sometimes", "Rarely", "Could Not", "I Didn't Try"}));
             t.doc->CloseProject();
             t.doc.reset();
             for (uint32_t k : {kKindTask, kKindComponent, kKindReproducible, kKindAttachment}) {
                 SCOPED_TRACE(testing::Message() << "k " << k);
                 EXPECT_TRUE(HasTable(path, k));
             }
             EXPECT_EQ(StoredLevel(Item(path, kKindMisc, 2)), 355);
         }},
        {"interrupted upgrade opened again",
         {.level = 256, .omit = {kKindComponent, kKindAttachment}}, {IDOK},
         [](ProjectTest& t) {
             // An earlier attempt added the workbook and an empty list, then stopped.
             CDBEngine e;
             ASSERT_EQ(e.Open(t.lastPath), 0u);
             // The file starts at level 256 without components and attachments. Adding these two
             // tables by hand gives the half-finished state: some newer tables exist, others do
             // not, and the level is still the old one.
             ASSERT_EQ(e.AddTable(kKindTask), 0u);
             // The table is added without records. An upgrade that took its mere presence as done
             // would leave the list empty and miss the five names checked below.
             ASSERT_EQ(e.AddTable(kKindReproducible), 0u);
         },
         true, {upgradeQuestion},
         [](ProjectTest& t, const std::string& path) {
             EXPECT_EQ(ValueNames(*t.doc, kKindReproducible).size(), 5u);
             t.doc->CloseProject();
             t.doc.reset();
             EXPECT_TRUE(HasTable(path, kKindAttachment));
             EXPECT_EQ(StoredLevel(Item(path, kKindMisc, 2)), 355);
         }},
        {"missing severity and status lists", {.omit = {kKindSeverity, kKindDisposition, kKindTemplate}}, {},
         nullptr, true, {},
         [](ProjectTest& t, const std::string& path) {
             // At the current level no upgrade question appears, yet the missing lists are filled
             // with their default values during the open.
             EXPECT_EQ(ValueNames(*t.doc, kKindSeverity),
                       (std::vector<std::string>{"Causes Crash", "No Workaround", "Workaround", "Cosmetic"}));
             EXPECT_EQ(ValueNames(*t.doc, kKindDisposition).size(), 6u);
             t.doc->CloseProject();
             t.doc.reset();
             EXPECT_TRUE(HasTable(path, kKindTemplate));
         }},
        {"missing counters and settings", {.settingsItem = false, .counters = false, .defectNextId = 42}, {},
         nullptr, true, {},
         [](ProjectTest& t, const std::string& path) {
             // Closing first matters here as well: the items are read from the file, where the
             // defaults must have arrived by the end of the session.
             t.doc->CloseProject();
             t.doc.reset();
             EXPECT_EQ(Big32(Item(path, kKindMisc, 5)), 0u);
             EXPECT_EQ(Big32(Item(path, kKindMisc, 6)), 0u);
             // The stored counter is one less than the next defect id: the case sets 42, so 41 is
             // expected. The two counters above have nothing to be derived from and start at 0.
             EXPECT_EQ(Big32(Item(path, kKindMisc, 7)), 41u);
             // The expected bytes come from writing default-constructed options, so this check
             // follows the defaults if they change.
             EXPECT_EQ(Item(path, kKindMisc, 8), WriteNumberingOptions(NumberingOptions()));
             EXPECT_EQ(Item(path, kKindMisc, 3), WriteListReportSettings(ListReportSettings()));
         }},
        {"unreadable settings item kept", {.settingsItem = false}, {},
         [](ProjectTest& t) {
             CDBEngine e;
             ASSERT_EQ(e.Open(t.lastPath), 0u);
             // Three bytes that the reader of the settings cannot accept, stored as item 3, the
             // one this case had left out of the file.
             const uint8_t junk[3] = {9, 9, 9};
             ASSERT_EQ(e.WriteRecord(kKindMisc, junk, 3, 3, dbWriteReplace), 0u);
         },
         true, {"Could not open file due to file I/O error."},
         [](ProjectTest& t, const std::string& path) {
             t.doc->CloseProject();
             t.doc.reset();
             // The open reports the error but succeeds, and the close must not write defaults over
             // the item: the bytes stay as they were.
             EXPECT_EQ(Item(path, kKindMisc, 3), (std::vector<uint8_t>{9, 9, 9}));
         }},
        {"multi-user login cancelled", {.locking = 1, .mode = 1}, {}, nullptr, false, {},
         [](ProjectTest& t, const std::string&) { EXPECT_EQ(t.dialogs.logons, 1); }},
        {"multi-user on a file with single-user access", {.locking = 0, .mode = 1}, {}, nullptr, false, {},
         [](ProjectTest&, const std::string& path) {
             CDBEngine e;  // made shared by the open, before the log-on
             ASSERT_EQ(e.Open(path), 0u);
             // The setting stays in the file even though the log-on then fails and the document
             // does not open.
             EXPECT_EQ(e.IsLockingEnabled(), 1);
         }},
        {"project password cancelled", {}, {},
         [](ProjectTest& t) {
             // The item is built by the security class itself, without a document, so its image
             // has the format that the open expects. Writing it over item 1 gives the file a
             // project password.
             CSecurity s(nullptr);
             ASSERT_TRUE(s.SetProjectPassword("secret"));
             CMemFile f;
             s.Write(f);
             CDBEngine e;
             ASSERT_EQ(e.Open(t.lastPath), 0u);
             ASSERT_EQ(e.UpdateRecord(kKindMisc, 1, f.Bytes()), 0u);
         },
         false, {}, [](ProjectTest& t, const std::string&) { EXPECT_EQ(t.dialogs.passwordPrompts, 1); }},
        {"newer level", {.level = 356}, {}, nullptr, false,
         {"The project file you selected was created or updated by a newer version of Orvantile. You must obtain "
          "the latest version of Orvantile to open the file."},
         nullptr},
        {"not a project file", {}, {},
         [](ProjectTest& t) { std::ofstream(t.lastPath, std::ios::trunc) << "just some text, long enough"; },
         false,
         {"The file you selected was either created by an old version of Orvantile or is not a Orvantile project "
          "file. If it is an old Orvantile project file, run Upgradia update it."},
         nullptr},
        {"damaged directory offers recovery", {}, {IDCANCEL},
         [](ProjectTest& t) {
             CDBEngine e;
             ASSERT_EQ(e.Open(t.lastPath), 0u);
             // The offset must be taken while the engine is open, because its header says where
             // the directory lies.
             const uint32_t at = e.GetHeader().directoryOffset;
             // The engine lets go of the file before the bytes are changed behind its back.
             e.Close();
             // Opening for both input and output without truncation keeps the rest of the file, so
             // only the eight bytes at the directory offset are spoiled.
             std::fstream f(t.lastPath, std::ios::in | std::ios::out | std::ios::binary);
             f.seekp(at);
             f.write("garbage!", 8);
         },
         false,
         {"Cannot open the project file. Some key data structures are corrupt.\nDo you want to recover the records "
          "to a new file?"},
         nullptr},
    };
    int n = 0;
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The running number gives each case its own file, case1.ovr, case2.ovr and so on, so no
        // case sees what an earlier one left behind.
        const std::string path = MakeProject(c.spec, "case" + std::to_string(++n) + ".ovr");
        if (c.before)
            c.before(*this);
        // Cleared after the preparation and before the answers are queued, so the texts compared
        // below come from the open alone.
        ui.Clear();
        for (int a : c.answers)
            ui.Answer(a);
        doc = std::make_unique<CDBDoc>();
        // No login name or password is passed, so a multi-user file has to ask through the log-on
        // dialog.
        EXPECT_EQ(doc->OpenProject(path, nullptr, nullptr), c.opened);
        EXPECT_EQ(ui.Texts(), c.texts);
        EXPECT_EQ(doc->GetEngine() != nullptr, c.opened);
        if (c.check)
            c.check(*this, path);
        // Null when the check has already closed and destroyed the document.
        if (doc)
            doc->CloseProject();
        doc.reset();
        // Also ends a second session that a failed check left behind, before the next case starts.
        other.reset();
    }
}

namespace {

// Uses EXPECT because an ASSERT cannot be used in a function that returns a value. After a failed
// call the test goes on with the count as it stands.
uint32_t RecordCount(CDBEngine& e, uint32_t kind)
{
    uint32_t n = 0;
    EXPECT_EQ(e.GetRecordCount(kind, n), 0u);
    return n;
}

}  // namespace

// Creates a project in each access mode and looks at it twice: through the live document, then
// through a bare engine after the close. The last part reuses new0.ovr from the first pass as the
// file that must not be replaced.
TEST_F(ProjectTest, NewProjectsHoldTheirFirstRecords)
{
    for (uint16_t mode : {0, 1}) {
        SCOPED_TRACE(mode);
        const std::string path = dir.File("new" + std::to_string(mode) + ".ovr");
        doc = std::make_unique<CDBDoc>();
        ASSERT_TRUE(doc->NewProject(path, mode));
        EXPECT_EQ(doc->GetAccessMode(), mode);
        CFieldValueTable* products = doc->GetListFieldTable(kKindProduct);
        ASSERT_EQ(products->GetCount(), 1u);
        std::string name;
        products->RecordAt(1)->GetName(name);
        // The first product is named after the file, extension included.
        EXPECT_EQ(name, "new" + std::to_string(mode) + ".ovr");
        EXPECT_EQ(static_cast<CFieldValue*>(products->RecordAt(1))->GetOrder(), 1u);
        EXPECT_EQ(ValueNames(*doc, kKindComponent).size(), 0u);
        EXPECT_EQ(ValueNames(*doc, kKindSeverity).size(), 4u);
        uint32_t adminId = 0;
        if (mode == 1) {
            // The creator of a multi-user project is already logged in as its administrator,
            // without a log-on dialog.
            CUser* admin = doc->GetCurrentUser();
            ASSERT_NE(admin, nullptr);
            adminId = admin->GetId();
            std::string login, first;
            admin->GetLogin(login);
            admin->GetFirstName(first);
            EXPECT_EQ(login, "admin");
            EXPECT_EQ(first, "Project Admin");
            // No default administrator password was put into the secret store in this test, so the
            // password is empty.
            EXPECT_TRUE(admin->CheckPassword(""));
            std::vector<uint32_t> users;
            (void)doc->GetEngine()->GetLoggedInUsers(&users);
            EXPECT_EQ(users, std::vector<uint32_t>{adminId});
            ASSERT_EQ(doc->GetUserGroupTable()->GetCount(), 1u);
            auto* group = static_cast<CUserGroup*>(doc->GetUserGroupTable()->RecordAt(1));
            // Membership is kept on both sides: the group lists the user's id and the user holds
            // the group's id. Both must agree.
            EXPECT_EQ(group->GetMembers(), std::vector<uint32_t>{adminId});
            EXPECT_EQ(admin->GetUserGroupId(), group->GetId());
            EXPECT_TRUE(doc->IsAllowed(36));
        } else {
            EXPECT_EQ(doc->GetCurrentUser(), nullptr);
        }
        // Not due at once, unlike after an open.
        EXPECT_EQ(doc->m_nextRefresh > 0, mode == 1);
        ASSERT_TRUE(doc->CloseProject());
        doc.reset();

        // A bare engine shows the records as stored. Opening through a document could fill in
        // missing ones and hide the gap, as the cases above show.
        CDBEngine e;
        ASSERT_EQ(e.Open(path), 0u);
        std::vector<uint32_t> items;
        // Reads by position, again from 1, to learn the id of each item.
        for (uint32_t i = 1; i <= RecordCount(e, kKindMisc); ++i) {
            std::vector<uint8_t> data;
            uint32_t id = 0;
            ASSERT_EQ(e.ReadRecordAt(kKindMisc, i, data, id), 0u);
            items.push_back(id);
        }
        // The position of a record says nothing certain about its id, so the ids are sorted before
        // they are compared.
        std::sort(items.begin(), items.end());
        // Item 3, the list report settings, is expected only in the single-user file. Item 4 is
        // expected in neither.
        const std::vector<uint32_t> expected =
            mode == 0 ? std::vector<uint32_t>{1, 2, 3, 5, 6, 7, 8} : std::vector<uint32_t>{1, 2, 5, 6, 7, 8};
        EXPECT_EQ(items, expected);
        EXPECT_EQ(RecordCount(e, kKindUser), mode == 0 ? 0u : 1u);
        EXPECT_EQ(RecordCount(e, kKindUserGroup), mode == 0 ? 0u : 1u);
        std::vector<uint8_t> info;
        ASSERT_EQ(e.ReadRecord(kKindMisc, 2, info), 0u);
        EXPECT_EQ(StoredLevel(info), 355);
        // Closing the document must also have logged the administrator out, or the id would still
        // be listed here.
        std::vector<uint32_t> users;
        (void)e.GetLoggedInUsers(&users);
        EXPECT_TRUE(users.empty());
    }

    // An existing file is never replaced.
    const std::string existing = dir.File("new0.ovr");
    // Kept for comparison after the refused creation, since a false result alone would not show
    // that the file is untouched.
    const auto before = Item(existing, kKindMisc, 2);
    ui.Clear();
    doc = std::make_unique<CDBDoc>();
    EXPECT_FALSE(doc->NewProject(existing, 0));
    EXPECT_EQ(ui.Texts(), std::vector<std::string>{"Could not create the file."});
    doc->CloseProject();
    doc.reset();
    EXPECT_EQ(Item(existing, kKindMisc, 2), before);
}

// Follows one file through several sessions: the first close stores which list windows were open,
// the reopen restores them, a refused close leaves the project open, and an open with Ctrl down
// never gets an engine.
TEST_F(ProjectTest, CloseRecordsTheListWindowsAndTheNextOpenRestoresThem)
{
    const std::string path = dir.File("w.ovr");
    doc = std::make_unique<CDBDoc>();
    ASSERT_TRUE(doc->NewProject(path, 0));
    EXPECT_EQ(lists.opened, std::vector<uint32_t>{kListDefects});  // no list window yet: the defect list
    ASSERT_NE(doc->ShowListWindow(kListReports), nullptr);
    for (int i = 0; i < 2; ++i) {
        auto* d = static_cast<CDefect*>(doc->GetDefectTable()->NewRecord());
        // The entry is there to be removed: the reopen with Alt down must leave this list empty.
        d->AddToNotifyList(5);
        ASSERT_EQ(doc->GetDefectTable()->AddRecord(d), dbOK);
    }
    ASSERT_TRUE(doc->CloseProject());
    EXPECT_EQ(lists.Find(kListDefects)->closedAs, "DefectListPos");
    EXPECT_EQ(lists.Find(kListReports)->closedAs, "ReportListPos");
    const std::vector<uint8_t>& blob = prefs->WindowPosBlob();
    // Two bytes of count and four bytes for each window kind: 2 + 2 * 4 = 10.
    ASSERT_EQ(blob.size(), 10u);
    uint16_t count = 0;
    uint32_t kinds[2] = {};
    // Copied with memcpy because the kinds start at offset 2, which is not aligned for a 32-bit
    // value. The numbers are read in the byte order of the machine.
    std::memcpy(&count, blob.data(), 2);
    std::memcpy(kinds, blob.data() + 2, 8);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(kinds[0], kListDefects);
    EXPECT_EQ(kinds[1], kListReports);
    EXPECT_EQ(settings.Get("WindowPos").has_value(), true);
    doc.reset();

    // Reopened with Alt down: the windows come back bottom first and every
    // defect is stored again without its notification list.
    lists.opened.clear();
    ui.Clear();
    // The key state has to be set before the open, which looks at it, and is cleared right after
    // so that it does not affect later steps.
    keys.Set({.alt = true});
    doc = std::make_unique<CDBDoc>();
    ASSERT_TRUE(doc->OpenProject(path, nullptr, nullptr));
    keys.Set({});
    EXPECT_EQ(lists.opened, (std::vector<uint32_t>{kListDefects, kListReports}));
    // Searched for rather than compared with the last entry, since other progress texts may
    // surround it. "2 of 2" shows that the pass reached both defects.
    EXPECT_NE(std::find(ui.statusBoxTexts.begin(), ui.statusBoxTexts.end(), "Updating defect 2 of 2..."),
              ui.statusBoxTexts.end());
    EXPECT_EQ(ui.Texts(), std::vector<std::string>{"Update is finished. Now...\n1. Close the file.\n2. Make a copy "
                                                   "of the file.\n3. Open the file and compact it.\n4. Enjoy "
                                                   "improved performance!"});
    EXPECT_EQ(ui.statusTexts.back(), "Ready.");
    EXPECT_TRUE(static_cast<CDefect*>(doc->GetDefectTable()->RecordAt(1))->GetNotifyList().empty());
    // Unsaved editor changes not settled: nothing closes.
    shell.allowClose = false;
    // A refused close must leave the project fully open, so the engine is still there and the
    // second attempt can succeed.
    EXPECT_FALSE(doc->CloseProject());
    EXPECT_NE(doc->GetEngine(), nullptr);
    shell.allowClose = true;
    ASSERT_TRUE(doc->CloseProject());
    doc.reset();

    // Ctrl down runs the recovery instead and never opens the file.
    keys.Set({.ctrl = true});
    doc = std::make_unique<CDBDoc>();
    EXPECT_FALSE(doc->OpenProject(path, nullptr, nullptr));
    EXPECT_EQ(doc->GetEngine(), nullptr);
    keys.Set({});
}

// Creates a user whose record holds a verifier, puts typed passwords in its place directly in the
// file, and opens the project as another user. The verifier must be back, the old password must
// still work, and its text must be gone from the whole file.
TEST_F(ProjectTest, OpeningRewritesTypedPasswordsAsVerifiers)
{
    // Bob never logs in here, so only the opening itself can rewrite him.
    const std::string path = dir.File("typed.ovr");
    doc = std::make_unique<CDBDoc>();
    ASSERT_TRUE(doc->NewProject(path, 1));
    auto* bob = static_cast<CUser*>(doc->GetUserTable()->NewRecord());
    bob->SetLogin("bob");
    ASSERT_TRUE(bob->SetPassword("Secret"));
    ASSERT_EQ(doc->GetUserTable()->AddRecord(bob), dbOK);
    const uint32_t bobId = bob->GetId();
    ASSERT_TRUE(doc->CloseProject());
    doc.reset();

    // Opens its own engine for each call and gives it up on return, so it must be used only while
    // no document has the file open.
    auto storedBob = [&] {
        CDBEngine e;
        EXPECT_EQ(e.Open(path), 0u);
        std::vector<uint8_t> image;
        EXPECT_EQ(e.ReadRecord(kKindUser, bobId, image), 0u);
        return image;
    };
    // Put an older image's typed password in the slot of the verifier,
    // twice: the first of the two images is dead before the open.
    const std::vector<uint8_t> withVerifier = storedBob();
    // Both rounds start from the image with the verifier, so the second replaces the first. The
    // file then holds OldPass in the live record and OlderPass in bytes that no record uses.
    for (const std::string typed : {"OlderPass", "OldPass"}) {
        std::vector<uint8_t> image = withVerifier;
        const std::string bytes(image.begin(), image.end());
        const size_t at = bytes.find("$y$");
        ASSERT_NE(at, std::string::npos);
        // The byte before the verifier is read next, so the verifier must not stand at the very
        // start of the image.
        ASSERT_GT(at, 0u);
        // The string is stored with its length in the byte before it; that byte tells how much to
        // cut out.
        const size_t length = image[at - 1];
        image.erase(image.begin() + long(at), image.begin() + long(at + length));
        image.insert(image.begin() + long(at), typed.begin(), typed.end());
        // The length byte has to match the new text, 9 for OlderPass and 7 for OldPass, or the
        // fields after it would be read from the wrong place.
        image[at - 1] = uint8_t(typed.size());
        CDBEngine e;
        ASSERT_EQ(e.Open(path), 0u);
        ASSERT_EQ(e.UpdateRecord(kKindUser, bobId, image), 0u);
    }

    doc = std::make_unique<CDBDoc>();
    // Logs in as the administrator with the empty password, so the rewriting cannot come from
    // Bob's own log-on.
    ASSERT_TRUE(doc->OpenProject(path, "admin", ""));
    auto* reread = static_cast<CUser*>(doc->GetUserTable()->FindById(bobId));
    ASSERT_NE(reread, nullptr);
    // The stored password was OldPass: the check ignores case, and the conversion must keep it
    // that way.
    EXPECT_TRUE(reread->CheckPassword("oldpass"));
    ASSERT_TRUE(doc->CloseProject());
    doc.reset();

    const std::vector<uint8_t> image = storedBob();
    const std::string bytes(image.begin(), image.end());
    EXPECT_EQ(bytes.find("OldPass"), std::string::npos);
    EXPECT_NE(bytes.find("$y$"), std::string::npos);
    // Nor is it left readable in the replaced image's bytes, nor in the
    // older dead one's.
    std::ifstream in(path, std::ios::binary);
    // Takes the raw bytes of the whole file, including those that the engine no longer reaches
    // through any record.
    const std::string whole((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(whole.find("OldPass"), std::string::npos);
    EXPECT_EQ(whole.find("OlderPass"), std::string::npos);
}

// Stores a mail import item with a typed password and opens the project. The password must move to
// the secret store and stay usable in the document, while its text disappears from the live item
// and from the dead image before it.
TEST_F(ProjectTest, OpeningErasesAPop3PasswordTheFileKept)
{
    const std::string path = dir.File("pop3.ovr");
    doc = std::make_unique<CDBDoc>();
    ASSERT_TRUE(doc->NewProject(path, 1));
    ASSERT_TRUE(doc->CloseProject());
    doc.reset();
    // An older program kept the mailbox's password in the item, as typed;
    // the first of the two images is dead before the open.
    for (const std::string typed : {"OlderPop3", "TypedPop3"}) {
        // The image is built field by field in the order in which it is read: a number, three
        // strings with server, account and password, then four numbers. Leaving one out would
        // shift all that follow.
        CMemFile item;
        WriteShort(item, 257, false);
        WritePString(item, "pop.example", false);
        WritePString(item, "me", false);
        WritePString(item, typed, false);
        for (uint16_t value : {1, 3, 0, 1})
            WriteShort(item, value, false);
        // A new engine for each round; the second write replaces the first, which leaves OlderPop3
        // in unused bytes.
        CDBEngine e;
        ASSERT_EQ(e.Open(path), 0u);
        ASSERT_EQ(e.WriteRecord(kKindMisc, item.Bytes().data(), uint32_t(item.Bytes().size()), kMiscMailImport,
                                dbWriteReplace),
                  0u);
    }

    doc = std::make_unique<CDBDoc>();
    ASSERT_TRUE(doc->OpenProject(path, "admin", ""));
    EXPECT_EQ(doc->GetMailImport().password, "TypedPop3");
    // A missing secret becomes an empty string and fails the comparison instead of throwing.
    EXPECT_EQ(secrets.Get(doc->POP3SecretName()).value_or(""), "TypedPop3");
    ASSERT_TRUE(doc->CloseProject());
    doc.reset();
    std::ifstream in(path, std::ios::binary);
    const std::string whole((std::istreambuf_iterator<char>(in)), {});
    // The server name must still be found. This shows that the item was kept and that its strings
    // are readable in the raw bytes, so the two searches below would find a password left behind.
    EXPECT_NE(whole.find("pop.example"), std::string::npos);
    EXPECT_EQ(whole.find("TypedPop3"), std::string::npos);
    EXPECT_EQ(whole.find("OlderPop3"), std::string::npos);
}

TEST_F(ProjectTest, NewMultiUserProjectsTakeTheAdministratorPasswordFromTheMachine)
{
    // Has to be in the store before the project is created, because the administrator's record is
    // made during the creation.
    ASSERT_TRUE(secrets.Set(kSecretDefaultAdminPassword, "Start123"));
    doc = std::make_unique<CDBDoc>();
    ASSERT_TRUE(doc->NewProject(dir.File("admin.ovr"), 1));
    CUser* admin = doc->GetCurrentUser();
    ASSERT_NE(admin, nullptr);
    // Accepted in lower case as well, like the other passwords.
    EXPECT_TRUE(admin->CheckPassword("start123"));
    // The stored default replaces the empty password; it is not accepted in addition to it.
    EXPECT_FALSE(admin->CheckPassword(""));
}
