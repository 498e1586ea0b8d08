// The document's tables, kind names, name lookups and attachment folder.
#include "tests/app/DocTestSupport.h"

#include "app/ProjectInfo.h"
#include "model/FieldValue.h"

#include <iterator>

TEST_F(DocTest, KindsMapToTablesAndNames)
{
    CDBDoc d;
    struct Row {
        const char* kind;
        bool table;
        const char* name;  // nullptr: the name is left as it was
    };
    const Row rows[] = {
        {"dfct", true, "Defect"},       {"user", true, "User"},        {"ugrp", true, "User Group"},
        {"scfg", true, "Test Config"},  {"dflt", true, "Filter"},      {"rprt", true, "Report"},
        {"task", true, "Task"},         {"type", true, "Type"},        {"reso", true, "Resolution"},
        {"prio", true, "Priority"},     {"prod", true, "Product"},     {"stat", true, "Status"},
        {"rpro", true, "Reproducible"}, {"comp", true, "Component"},   {"sevr", true, "Severity"},
        {"usta", true, "Status"},       {"misc", false, "Misc Info"},  {"atch", false, "Attachment"},
        {"etmp", false, "E-mail Template"}, {"msgs", false, nullptr},  {"zzzz", false, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.kind);
        // Packs the four characters with the first in the top byte, so "dfct" becomes 0x64666374.
        // The uint8_t casts keep a negative char from spreading its sign bits.
        const uint32_t kind = (uint32_t(uint8_t(row.kind[0])) << 24) | (uint32_t(uint8_t(row.kind[1])) << 16) |
                              (uint32_t(uint8_t(row.kind[2])) << 8) | uint32_t(uint8_t(row.kind[3]));
        CDBRecordList* table = d.GetTable(kind);
        EXPECT_EQ(table != nullptr, row.table);
        if (table) {
            EXPECT_EQ(table->GetKind(), kind);
        }
        // The lookup must give null both for a kind without a table and for a table that is still
        // empty.
        EXPECT_EQ(d.FindRecord(kind, 1), nullptr);
        // The preset text shows whether an unknown kind left the output alone.
        std::string name = "unchanged";
        EXPECT_EQ(GetRecordKindName(kind, name), row.name != nullptr);
        EXPECT_EQ(name, row.name ? row.name : "unchanged");
    }
    EXPECT_EQ(CDBDocBase::GetCurrent(), &d);
}

TEST_F(DocTest, NamesAndListValues)
{
    OpenDoc(MakeFile());
    CFieldValueTable* prio = doc->GetListFieldTable(kKindPriority);
    // "High" and "high" differ only in case, yet both are stored, which makes six values.
    for (const char* n : {"Low", "High", "Mid", "high", "Top", "Zero"})
        ASSERT_NE(doc->AddListValue(kKindPriority, n), 0u);
    ASSERT_EQ(prio->GetCount(), 6u);

    // Among equal names the value at the higher position wins.
    CDBRecord* high = doc->FindRecordByName(kKindPriority, "HIGH");
    ASSERT_NE(high, nullptr);
    // Positions count from 1: "High" is at 2 and "high" at 4, so the search that ignores case
    // returns the one at 4.
    EXPECT_EQ(prio->IndexOf(high), 4u);
    EXPECT_EQ(doc->GetRecordIdByName(kKindPriority, "nothing"), 0u);

    const uint32_t id = doc->AddListValue(kKindPriority, "Seventh");
    auto* seventh = static_cast<CFieldValue*>(doc->FindRecord(kKindPriority, id));
    ASSERT_NE(seventh, nullptr);
    // Six values came before, so the new one gets order 7.
    EXPECT_EQ(seventh->GetOrder(), 7u);
    std::string name;
    doc->GetRecordName(kKindPriority, id, name);
    EXPECT_EQ(name, "Seventh");
    // No value has id 999, and the placeholder must replace the "Seventh" left in the string.
    doc->GetRecordName(kKindPriority, 999, name);
    EXPECT_EQ(name, "<not set>");

    EXPECT_EQ(doc->AddListValue(kKindDefect, "x"), 0u);
    EXPECT_EQ(doc->AddListValue(kKindMisc, "x"), 0u);
    // Without a file nothing can be stored.
    CDBDoc closed;
    EXPECT_EQ(closed.AddListValue(kKindPriority, "x"), 0u);
}

TEST_F(DocTest, AttachmentFolderAndProjectPath)
{
    CDBDoc d;
    ASSERT_TRUE(d.SetProjectPath("/data/Projects/Main.ovr"));
    // Starts non-empty to prove that a missing folder name clears the output.
    std::string folder = "x";
    d.GetAttachmentFolder(folder);
    EXPECT_EQ(folder, "");
    d.SetAttachmentFolderName("Files");
    d.GetAttachmentFolder(folder);
    // The project's file name is dropped, and the folder name is added with a closing slash.
    EXPECT_EQ(folder, "/data/Projects/Files/");
    // A name from the file never leads out of the project's folder.
    for (const char* bad : {"..", ".", "a/b", "../etc"}) {
        d.SetAttachmentFolderName(bad);
        d.GetAttachmentFolder(folder);
        // The result is empty, not the earlier "Files" folder: a bad name does not fall back to
        // the last good one.
        EXPECT_EQ(folder, "") << bad;
    }
    // An overlong path is refused and the former path stays in force.
    EXPECT_FALSE(d.SetProjectPath(std::string(5000, 'a')));
    EXPECT_EQ(d.GetProjectPath(), "/data/Projects/Main.ovr");
}

TEST_F(DocTest, ReportFontsAndNameOrder)
{
    CDBDoc d;
    d.SetReportFonts("List", 8, "Detail", 11, "Tabular", 12);
    struct Row {
        uint16_t kind;
        const char* face;
        uint16_t size;
    } rows[] = {{1, "Detail", 11}, {2, "Tabular", 12}, {3, "List", 8}, {4, "Tabular", 12}, {5, "", 10}, {0, "", 10}};
    for (const Row& r : rows) {
        // The row number is the distance from the array's start, which works only because r is a
        // reference and not a copy.
        SCOPED_TRACE(testing::Message() << "row " << (&r - std::data(rows)));
        std::string face;
        uint16_t size = 0;
        d.GetReportFont(r.kind, face, size);
        EXPECT_EQ(face, r.face);
        EXPECT_EQ(size, r.size);
    }

    CRecordingListWindow defects(kListDefects), users(kListUsers);
    d.SetListWindow(kListDefects, &defects);
    d.SetListWindow(kListUsers, &users);
    EXPECT_EQ(d.GetLastNameFirst(), 1);
    // The setting is already 1, so storing it again must refresh nothing.
    d.SetLastNameFirst(1);
    EXPECT_TRUE(defects.calls.empty());
    EXPECT_EQ(frames.redraws, 0);
    // A real change refreshes each registered list once and redraws the child frames once.
    d.SetLastNameFirst(0);
    EXPECT_EQ(d.GetLastNameFirst(), 0);
    EXPECT_EQ(defects.calls, std::vector<std::string>{"Refresh 1"});
    EXPECT_EQ(users.calls, std::vector<std::string>{"Refresh 1"});
    EXPECT_EQ(frames.redraws, 1);
    // The windows are declared after the document and die before it, so they are taken out first
    // to leave no dangling pointers.
    d.SetListWindow(kListDefects, nullptr);
    d.SetListWindow(kListUsers, nullptr);
}

TEST_F(DocTest, ProjectInfoFigures)
{
    EXPECT_EQ(FormatFileSizeText(10240), "10K");
    // 9216 of 10240 bytes are in use, which is 90%.
    EXPECT_EQ(FormatEfficiencyText(1024, 10240), "90% (1024 bytes unused)");
    // An empty file must give 0% and not divide by zero.
    EXPECT_EQ(FormatEfficiencyText(0, 0), "0% (0 bytes unused)");
    // Beyond 32 bits the figures stay right.
    EXPECT_EQ(FormatEfficiencyText(1ull << 32, 1ull << 34), "75% (4294967296 bytes unused)");
    // 5 * 2^40 bytes are 5 * 2^30 K, so even the result needs more than 32 bits.
    EXPECT_EQ(FormatFileSizeText(5ull << 40), "5368709120K");
}
