/*
 * Compares what the export produces with exact bytes: single encoded values, whole files of
 * defects or comments, and the images of export templates. The fixture's tests add records to its
 * document, export them to a file in its directory, then read the file back and look at the texts
 * the user was shown. A file system that fails on purpose is put in place through a guard to see
 * what a broken export leaves behind. The template tests also go through an export session, whose
 * settings must survive a refused file.
 */
#include "model/UserGroup.h"
#include "exchange/DelimitedExport.h"
#include "exchange/ExportTemplate.h"
#include "platform/FileSystem.h"
#include "tests/exchange/ExchangeTestSupport.h"
#include "tests/support/ServiceGuard.h"

#include <cerrno>
#include <filesystem>
#include <fstream>

namespace {

// One call of EncodeExportValue. The short and the long text are separate because the convert flag
// changes line ends only in the long one.
struct EncodeCase {
    const char* shortText;
    const char* longText;
    char delimiter;
    bool convert;
    const char* written;
};

TEST(ExportEncoding, ValuesAsCsvReadersExpectThem)
{
    // Whether a value is quoted depends on the delimiter in use: "A, B" needs quotes in a comma
    // file and none in a TAB file. A line end calls for quotes even when convert has turned it
    // into a blank, so "ab\rcd" gives "ab cd" with quotes around it. A lone quote becomes four:
    // one doubled, inside two.
    const EncodeCase cases[] = {
        {"A, B", "", ',', false, "\"A, B\""},
        {"A, B", "", '\t', false, "A, B"},
        {"say \"hi", "", ',', false, "\"say \"\"hi\""},       // quotes doubled inside quotes
        {"a,\"b", "", ',', false, "\"a,\"\"b\""},
        {"\"two\"", "", '\t', false, "\"\"\"two\"\"\""},
        {"a\tb", "", ',', false, "a\tb"},                    // TAB is data
        {"a\tb", "", '\t', false, "\"a\tb\""},
        {" padded ", "", ',', false, "\" padded \""},        // the importer trims what is unquoted
        {"caf\xC3\xA9", "", ',', false, "caf\xC3\xA9"},
        {"", "ab\rcd", ',', false, "\"ab\rcd\""},
        {"", "ab\rcd", ',', true, "\"ab cd\""},
        {"", "ab\r\ncd", ',', true, "\"ab cd\""},            // CR LF: one blank
        {"", "ab\ncd", ',', false, "\"ab\ncd\""},            // LF alone is a line end too
        {"", "ab\ncd", ',', true, "\"ab cd\""},
        {"", "x,y", ',', false, "\"x,y\""},
        {"", "x,y", '\t', false, "x,y"},
        {"line\rtwo", "", '\t', true, "\"line\rtwo\""},     // convert leaves short texts
        {"\"", "", ',', false, "\"\"\"\""},
        {"a\"\"b\"", "", ',', false, "\"a\"\"\"\"b\"\"\""},    // quotes side by side and at the end
        {"", "a,\r\nb", ',', true, "\"a, b\""},
        {"", "", ',', false, ""},
        // What a spreadsheet takes for a formula keeps its bytes.
        {"=SUM(A1:A2)", "", ',', false, "=SUM(A1:A2)"},
        {"-1 on the dialog", "", '\t', false, "-1 on the dialog"},
        {"", "@home breaks", ',', false, "@home breaks"},
        {"+49 30", "", ',', false, "+49 30"},
    };
    for (const EncodeCase& c : cases) {
        std::string out;
        EncodeExportValue(c.shortText, c.longText, c.delimiter, c.convert, out);
        EXPECT_EQ(out, c.written) << c.shortText << "|" << c.longText;
    }
}

class DelimitedExportTest : public ExchangeTest {
protected:
    // The order of the pairs is the order of the columns, and each name is the heading written for
    // its column. One flag is given to all entries; a test that wants a single field unticked
    // clears it afterwards.
    std::vector<FieldListEntry> Fields(std::initializer_list<std::pair<int32_t, const char*>> fields, uint8_t flag = 1)
    {
        std::vector<FieldListEntry> out;
        for (auto [id, name] : fields)
            out.push_back(MakeFieldListEntry(kKindDefect, id, flag, name));
        return out;
    }
};

TEST_F(DelimitedExportTest, HeadingsAndValuesAgreeAndEmptyValuesKeepTheirPlace)
{
    AddDefect("x", "", 7);
    auto fields = Fields({{kDefectSummary, "Summary"}, {kDefectReference, "Reference"}, {kDefectNumber, "Number"},
                          {kDefectDescription, "Description"}});
    fields[3].flag = 0;  // the last one unticked
    const std::string path = dir.File("out.txt");
    ASSERT_TRUE(ExportRecords(*doc, path, kKindDefect, fields, ',', true, false, nullptr));
    // The unticked Description leaves no heading, no value and no delimiter, while the empty
    // Reference still holds its column, which gives the two commas side by side.
    EXPECT_EQ(Read(path), "Summary,Reference,Number\r\nx,,7\r\n");
    EXPECT_EQ(ui.statusBoxTexts.front(), "Exporting record 1 of 1...");
    // The status box opened for the progress text must be closed again by the time the export
    // returns.
    EXPECT_TRUE(ui.openStatusBoxes.empty());
}

// Records go out in pieces of a megabyte: an export of several, the
// pieces ending wherever a record does, is written whole.
TEST_F(DelimitedExportTest, ExportsLongerThanAPieceAreWrittenWhole)
{
    std::string expected = "Number\tDescription\r\n";
    // Six sizes add up to 82,114 bytes, and 240 records run through them 40 times: about 3.28
    // million bytes of descriptions, enough for several pieces. The 0 and the 1 put very short
    // records between long ones.
    const std::vector<size_t> sizes = {32767, 7000, 1, 30001, 0, 12345};
    for (uint32_t n = 1; n <= 240; ++n) {
        const size_t size = sizes[n % sizes.size()];
        // The letter moves on with each record, so a piece written twice, lost or out of order
        // changes the text and not only its length.
        std::string description(size, char('a' + n % 26));
        // The size check also guards the write itself: an empty description has no middle
        // character, and index 0 would be its terminator.
        if (size > 10)
            description[size / 2] = '"';  // quoted, its quote doubled
        AddDefect("s", description, n);
        expected += std::to_string(n) + "\t";
        // Builds the quoted form by hand, without the encoder under test: for 7000 bytes, 3500
        // letters, two quotes, then the 3499 letters after the replaced one, all within an outer
        // pair.
        if (size > 10)
            expected += "\"" + description.substr(0, size / 2) + "\"\"" + description.substr(size / 2 + 1) + "\"";
        else
            expected += description;
        expected += "\r\n";
    }
    const std::string path = dir.File("out.txt");
    ASSERT_TRUE(ExportRecords(*doc, path, kKindDefect, Fields({{kDefectNumber, "Number"}, {kDefectDescription, "Description"}}),
                              '\t', true, false, nullptr));
    const std::string written = Read(path);
    EXPECT_EQ(written.size(), expected.size());
    // Compared as a bool, so a difference does not print megabytes of text; the size check above
    // gives the first hint.
    EXPECT_TRUE(written == expected);
}

TEST_F(DelimitedExportTest, OnlyDeletedRecordsGiveNoFile)
{
    CDefect* d = AddDefect("gone");
    // The deleted record is still handed over in given, so the export must skip deleted records
    // among chosen ones as well as in the whole table.
    ASSERT_EQ(doc->GetDefectTable()->DeleteRecord(d, true), dbOK);
    const std::string path = dir.File("out.txt");
    std::vector<CDBRecord*> given{d};
    EXPECT_FALSE(ExportRecords(*doc, path, kKindDefect, Fields({{2, "Summary"}}), '\t', true, false, &given));
    EXPECT_FALSE(ExportRecords(*doc, path, kKindDefect, Fields({{2, "Summary"}}), '\t', true, false, nullptr));
    EXPECT_EQ(ui.Texts(), (std::vector<std::string>{"No records available to export.",
                                                    "No records available to export."}));
    // Refusing for want of records must come before a target is made, or an empty file would be
    // left.
    EXPECT_FALSE(FileSystem().Exists(path));
}

// Fails the Nth write of a file made beside a target.
class CFailingFileSystem : public IFileSystem {
public:
    std::unique_ptr<CDiskFile> CreateUniqueBeside(const std::string& nearPath, const std::string& suffix) override
    {
        // Thrown before the base class is asked, so in this mode nothing is made on disk.
        if (failCreate)
            CFileException::ThrowErrno(EACCES, nearPath);
        // The base class makes a real file with a unique name, and that file is opened again as
        // one that cannot be written. A leftover would therefore be a real file the test can find.
        return std::make_unique<CFailingFile>(IFileSystem::CreateUniqueBeside(nearPath, suffix)->GetPath());
    }
    class CFailingFile : public CDiskFile {
    public:
        explicit CFailingFile(const std::string& path) : CDiskFile(path, readWriteShared) {}
        // The error carries the path of the file beside the target, while the message the user
        // gets is expected to name the target.
        void WriteAt(uint64_t, const void*, uint64_t) override { CFileException::ThrowErrno(ENOSPC, GetPath()); }
    };
    // Off, the file is made and its first write fails; on, making it fails. The test switches it
    // between two exports.
    bool failCreate = false;
};

TEST_F(DelimitedExportTest, TheWholeTableIsWhatTheUsersGroupMaySee)
{
    ASSERT_TRUE(doc->CloseProject());
    doc = std::make_unique<CDBDoc>();
    ASSERT_TRUE(doc->NewProject(dir.File("shared.ovr"), 1));
    CUser* me = doc->GetCurrentUser();
    ASSERT_NE(me, nullptr);
    auto* group = static_cast<CUserGroup*>(doc->GetUserGroupTable()->NewRecord());
    group->SetName("Own only");
    group->SetOwnDefectsOnly(1);
    group->SetFilterId(0);
    // The group is added to its table first, and its id is handed to the user only after that
    // succeeded.
    ASSERT_EQ(doc->GetUserGroupTable()->AddRecord(group), dbOK);
    me->SetUserGroupId(group->GetId());
    CUser* other = AddPerson("Other", "Tester");
    // The two defects differ only in their summary and in the person who reported them, so nothing
    // but the finder can decide which one is exported.
    for (auto [summary, finder] : {std::pair{"mine", me}, std::pair{"theirs", other}}) {
        SCOPED_TRACE(summary);
        auto* defect = static_cast<CDefect*>(doc->GetDefectTable()->NewRecord());
        defect->SetSummary(summary);
        auto entry = std::make_unique<CReportedBy>();
        entry->SetReporterId(finder->GetId());
        defect->AddReportedBy(std::move(entry));
        // Comes after the report entry has been added, since it copies from the first report into
        // the defect.
        defect->CopyFromFirstReport();
        ASSERT_EQ(doc->GetDefectTable()->AddRecord(defect), dbOK);
    }
    const std::string path = dir.File("out.txt");
    // A null list of records asks for the whole table, which is where the group's limit has to
    // apply. With headings off, the file holds the one visible defect and nothing else.
    ASSERT_TRUE(ExportRecords(*doc, path, kKindDefect, Fields({{kDefectSummary, "Summary"}}), ',', false, false,
                              nullptr));
    EXPECT_EQ(Read(path), "mine\r\n");
}

TEST_F(DelimitedExportTest, AFailedWriteIsToldAndLeavesTheEarlierFile)
{
    AddDefect("x");
    const std::string path = dir.File("out.txt");
    // The stream is a temporary, closed at the end of the statement, so the earlier text is on
    // disk before the export begins.
    std::ofstream(path) << "earlier";
    CFailingFileSystem failing;
    CServiceGuard fileSystemGuard(SetFileSystem, &failing);
    EXPECT_FALSE(ExportRecords(*doc, path, kKindDefect, Fields({{2, "Summary"}}), '\t', true, false, nullptr));
    // The second export meets the other failure, at creation, and goes through the comment export,
    // so both kinds of export are shown to report errors alike.
    failing.failCreate = true;
    EXPECT_FALSE(WriteCommentExport(*doc, path, nullptr));
    fileSystemGuard.Restore();
    EXPECT_EQ(Read(path), "earlier");
    EXPECT_EQ(ui.Texts(), (std::vector<std::string>{
                              "The export could not be written to " + path + ": No space left on device",
                              "The export could not be written to " + path + ": Permission denied"}));
    int files = 0;
    // Adds 1 for each name that begins with "out.txt", which takes in the target and files named
    // after it. A count of 1 is the target alone.
    for (auto& e : std::filesystem::directory_iterator(dir.Path()))
        files += e.path().filename().string().rfind("out.txt", 0) == 0;
    EXPECT_EQ(files, 1);  // nothing left beside it
}

TEST_F(DelimitedExportTest, CommentExportKeepsEachCommentOneRecord)
{
    CUser* ann = AddPerson("Ann", "Lee");
    CDefect* d = AddDefect("with comments", "", 12);
    CLongText notes;
    notes.SetString("first\tpart\rsecond line");
    d->AddEvent(std::make_unique<CCommentEvent>(ann->GetId(), kDateNotSet, &notes));
    // No person has the id 9999, so the name column reads "Unknown", and the null text leaves the
    // last column empty. This event is added second but written first, because it has a date.
    d->AddEvent(std::make_unique<CCommentEvent>(9999, DateToSeconds(2024, 3, 5, 10, 0, 0), nullptr));
    AddDefect("no comments", "", 13);
    const std::string path = dir.File("c.txt");
    ASSERT_TRUE(WriteCommentExport(*doc, path, nullptr));
    std::string date;
    // The expected date goes through the program's own formatting, so the comparison does not
    // depend on how a date is laid out.
    FormatDate(DateToSeconds(2024, 3, 5, 10, 0, 0), false, date);
    std::string name;
    ann->GetDisplayName(name);
    // An undated comment goes after the dated ones of its rank, in whatever order they came.
    EXPECT_EQ(Read(path), "12\tUnknown\t" + date + "\t\r\n12\t" + name + "\t\\??\t\"first\tpart\rsecond line\"\r\n");
}

// A stored 0 (an older file, a clock past the last day) goes out as not
// set, not as 1904-01-01, which would come back in as 2004.
TEST_F(DelimitedExportTest, AStoredZeroDateIsWrittenAsNotSet)
{
    CDefect* d = AddDefect("zero", "", 14);
    d->GetReportedBy(1)->SetDateFound(0);
    d->AddEvent(std::make_unique<CCommentEvent>(0, 0, nullptr));
    // The defect was already stored by AddDefect, so the zero date and the new event have to be
    // stored again.
    ASSERT_EQ(doc->GetDefectTable()->UpdateRecord(d), dbOK);
    const std::string path = dir.File("z.txt");
    ASSERT_TRUE(ExportRecords(*doc, path, kKindDefect,
                              Fields({{kDefectSummary, "Summary"}, {kDefectDateFound, "Date Found"},
                                      {kDefectDateCommented, "Date Commented"}}),
                              ',', false, false, nullptr));
    // Both date columns are empty but keep their place, hence the two commas at the end.
    EXPECT_EQ(Read(path), "zero,,\r\n");
    ASSERT_TRUE(WriteCommentExport(*doc, dir.File("c.txt"), nullptr));
    EXPECT_EQ(Read(dir.File("c.txt")), "14\tUnknown\t\t\r\n");
}

TEST_F(DelimitedExportTest, SelectedOnlyFollowsTheKindOfTheGivenRecords)
{
    CDefect* d = AddDefect("picked");
    std::vector<CDBRecord*> given{d};
    CExportSession session(*doc, &given, kKindDefect);
    EXPECT_TRUE(session.SelectedOnlyAllowed());
    EXPECT_EQ(session.Settings().entries.size(), doc->GetDefectTable()->GetFieldCount());
    session.ChangeKind(kKindUser);
    EXPECT_FALSE(session.SelectedOnlyAllowed());
    EXPECT_EQ(session.Settings().entries.front().kind, kKindUser);
    // A template of the user kind keeps it off; one of the defect kind
    // offers it again.
    const std::string userTemplate = dir.File("u.etm");
    // The template takes the session's present kind with it, so loading it later turns a defect
    // session back into a user one and withdraws the choice again.
    ASSERT_TRUE(session.SaveTemplateTo(userTemplate));
    session.ChangeKind(kKindDefect);
    EXPECT_TRUE(session.SelectedOnlyAllowed());
    ASSERT_TRUE(session.LoadTemplateFrom(userTemplate));
    EXPECT_FALSE(session.SelectedOnlyAllowed());

    CExportSession none(*doc, nullptr, kKindDefect);
    EXPECT_FALSE(none.SelectedOnlyAllowed());
    // With no field ticked, the export must stop at its message before it asks for or writes a
    // file.
    none.CheckAll(false);
    EXPECT_FALSE(none.RunExport(false));
    EXPECT_EQ(ui.Texts().back(), "You have not selected any fields to export.");
}

TEST_F(DelimitedExportTest, TemplateRoundTripIsByteExact)
{
    ExportSettings s;
    s.headings = 0;
    s.convertLineEnds = 1;
    s.delimiter = 44;
    s.kind = kKindTask;
    s.entries = {MakeFieldListEntry(kKindTask, 3, 1, "Name"), MakeFieldListEntry(kKindTask, -1, 0, "")};
    const std::vector<uint8_t> image = ExportTemplateImage(s);
    // A header of 18 bytes, 76 for each of the two entries and 2 for the convert flag: 172 in all.
    ASSERT_EQ(image.size(), 18u + 2 * 76 + 2);
    EXPECT_EQ(std::string(image.begin(), image.begin() + 4), "exmp");
    // The first entry begins right after the header, at 18, and its field id lies four bytes into
    // it.
    EXPECT_EQ(image[18 + 4], 3);  // field id little-endian
    ExportSettings back;
    ASSERT_EQ(ReadExportTemplateImage(image, back), kEtmOk);
    EXPECT_EQ(ExportTemplateImage(back), image);

    // Version 1 has no convert flag and keeps the current one.
    std::vector<uint8_t> v1(image.begin(), image.end() - 2);
    v1[5] = 1;
    ExportSettings keep;
    // Set to 1 before reading, so a reader that put a default of 0 in place of the absent flag
    // would be caught.
    keep.convertLineEnds = 1;
    s.convertLineEnds = 0;
    ASSERT_EQ(ReadExportTemplateImage(v1, keep), kEtmOk);
    EXPECT_EQ(keep.convertLineEnds, 1);
}

TEST_F(DelimitedExportTest, DamagedTemplatesAreRefusedAndChangeNothing)
{
    ExportSettings s;
    s.entries = {MakeFieldListEntry(kKindDefect, 2, 1, "Summary")};
    const std::vector<uint8_t> good = ExportTemplateImage(s);
    // Gives each case its own copy of the good image with one change, so a refusal can come only
    // from that change.
    auto with = [&](auto change) {
        std::vector<uint8_t> b = good;
        change(b);
        return b;
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* message;
    };
    // Both texts are compared in full with what the user is shown, so a change of wording in the
    // program has to be made here too.
    const char* kBadTag = "The file you selected does not contain in export template.";
    const char* kDamaged = "An error occured while loading your export template.";
    // The good image has 18 + 76 + 2 = 96 bytes. Cut to 40 it ends inside its only entry, and with
    // one byte less it ends inside the convert flag. The name case fills bytes 9 to 75 of the
    // entry, so no zero ends the name.
    const Case cases[] = {
        {"tag", with([](auto& b) { b[0] = 'X'; }), kBadTag},
        {"short", with([](auto& b) { b.resize(40); }), kDamaged},
        {"no convert flag", with([](auto& b) { b.pop_back(); }), kDamaged},
        {"unterminated name", with([](auto& b) { std::fill(b.begin() + 18 + 9, b.begin() + 18 + 76, 'n'); }), kDamaged},
        {"huge count", with([](auto& b) { b[14] = 0x7F; }), kDamaged},
        {"unknown kind", with([](auto& b) { b[10] = 'z'; }), kDamaged},
    };
    CExportSession session(*doc, nullptr, kKindDefect);
    // The settings are kept as an image, so one comparison per case covers all that a template
    // holds and shows a load that stopped half way.
    const std::vector<uint8_t> before = ExportTemplateImage(session.Settings());
    for (const Case& c : cases) {
        const std::string path = dir.File("bad.etm");
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(c.bytes.data()), c.bytes.size());
        ui.shown.clear();
        EXPECT_FALSE(session.LoadTemplateFrom(path)) << c.what;
        EXPECT_EQ(ui.Texts(), std::vector<std::string>{c.message}) << c.what;
        EXPECT_EQ(ExportTemplateImage(session.Settings()), before) << c.what;
    }
    EXPECT_FALSE(session.LoadTemplateFrom(dir.File("missing.etm")));
}

}  // namespace
