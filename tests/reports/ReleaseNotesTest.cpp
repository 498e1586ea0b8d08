// Release notes as bytes: which notes a run takes, how versions group
// them, and the text around each note.
#include "tests/reports/ReportProject.h"

#include "model/DefectEvent.h"
#include "model/UserGroup.h"
#include "platform/File.h"
#include "reports/ReleaseNotes.h"

namespace {

// Builds small projects of defects with release notes events, runs the generator into a memory
// file and compares the whole output as one string, so order, headers and line ends all count.
// AddNotes stores the notes, Run returns the bytes, and Plain gives settings that leave the note
// text bare. The last test needs no project data: it checks how the settings react to a change of
// project path.
class ReleaseNotes : public ReportRuns {
public:
    // Each pair becomes one event, in the order given, so a version listed twice gives two notes
    // under it. Without a finder the defect counts as found by me, which matters once a user is
    // limited to their own defects.
    CDefect* AddNotes(const std::string& summary, std::vector<std::pair<std::string, std::string>> notes,
                      CUser* finder = nullptr)
    {
        CDefect* defect = AddDefect(summary, finder ? finder : me);
        for (auto& [version, text] : notes) {
            CLongText body(text.c_str());
            defect->AddEvent(std::make_unique<CReleaseNotesEvent>(me->GetId(), 0, &body, version));
        }
        EXPECT_EQ(doc->GetDefectTable()->UpdateRecord(defect), dbOK);
        return defect;
    }
    // A null selection and an empty one differ: null lets the run go through the project's
    // defects, while an empty list yields empty output.
    std::string Run(const ReleaseNotesSettings& settings, uint32_t userId = 0,
                    const std::vector<CDBRecord*>* selected = nullptr)
    {
        CMemFile file;
        GenerateReleaseNotes(*doc, settings, file, userId, selected);
        return std::string(file.Bytes().begin(), file.Bytes().end());
    }
    static ReleaseNotesSettings Plain()
    {
        ReleaseNotesSettings s;
        s.prefix.clear();
        return s;
    }
};

TEST_F(ReleaseNotes, VersionBoundsCompareAsText)
{
    // Compared character by character, "1.10" is below "1.2" because '1' precedes '2' after the
    // dot, so "ten" falls outside the range. "1.3b" lies inside, and both bounds are inclusive.
    AddNotes("a", {{"1.2", "two"}, {"1.3b", "three b"}, {"1.4", "four"}, {"1.5", "five"}, {"1.10", "ten"}});
    ReleaseNotesSettings s = Plain();
    s.fromVersion = "1.2";
    s.throughVersion = "1.4";
    EXPECT_EQ(Run(s), "version 1.2\r\n--------------\r\ntwo\r\n"
                      "\r\nversion 1.3b\r\n--------------\r\nthree b\r\n"
                      "\r\nversion 1.4\r\n--------------\r\nfour\r\n");
}

TEST_F(ReleaseNotes, WithoutBoundsEmptyNotesAreLeftOut)
{
    AddNotes("a", {{"1.0", ""}, {"1.0", "kept"}});
    EXPECT_EQ(Run(Plain()), "version 1.0\r\n--------------\r\nkept\r\n");
    // With a bound an empty note is a note.
    ReleaseNotesSettings s = Plain();
    s.fromVersion = "1.0";
    // The empty note shows as a bare line end between the dashes and "kept".
    EXPECT_EQ(Run(s), "version 1.0\r\n--------------\r\n\r\nkept\r\n");
}

TEST_F(ReleaseNotes, VersionsGroupInBothDirections)
{
    AddNotes("a", {{"2.0", "first two"}});
    AddNotes("b", {{"1.0", "one"}});
    // The second 2.0 note comes from a defect added after the 1.0 one, yet shares the header with
    // the first. Reversing the versions does not reverse the notes within one.
    AddNotes("c", {{"2.0", "second two"}});
    ReleaseNotesSettings s = Plain();
    s.newestFirst = true;
    EXPECT_EQ(Run(s), "version 2.0\r\n--------------\r\nfirst two\r\nsecond two\r\n"
                      "\r\nversion 1.0\r\n--------------\r\none\r\n");
    s.newestFirst = false;
    EXPECT_EQ(Run(s), "version 1.0\r\n--------------\r\none\r\n"
                      "\r\nversion 2.0\r\n--------------\r\nfirst two\r\nsecond two\r\n");
}

TEST_F(ReleaseNotes, NotesWithoutAVersion)
{
    AddNotes("a", {{"", "no version"}, {"1.0", "one"}});
    ReleaseNotesSettings s = Plain();
    // Ascending: the empty version comes first, without a header.
    EXPECT_EQ(Run(s), "no version\r\n\r\nversion 1.0\r\n--------------\r\none\r\n");
    // Descending: it comes later, under "?.?.?".
    s.newestFirst = true;
    EXPECT_EQ(Run(s), "version 1.0\r\n--------------\r\none\r\n\r\nversion ?.?.?\r\n--------------\r\nno version\r\n");
}

TEST_F(ReleaseNotes, LineEndsPrefixAndBlankLine)
{
    AddNotes("a", {{"1.0", "ends with CR\r"}, {"1.0", "two\rlines"}});
    ReleaseNotesSettings s;  // prefix "- " from the start
    s.blankLine = true;
    // A final CR does not produce a second line end, an inner CR becomes CR LF, and the prefix
    // stands before a note's first line only. The blank line follows every note, the last
    // included.
    EXPECT_EQ(Run(s), "version 1.0\r\n--------------\r\n- ends with CR\r\n\r\n- two\r\nlines\r\n\r\n");
}

TEST_F(ReleaseNotes, TheUsersLimitsProductFilterAndSelectionApply)
{
    CUser* other = AddPerson("Other", "Tester");
    CDefect* mine = AddNotes("mine crash", {{"1.0", "mine"}});
    CDefect* theirs = AddNotes("theirs crash", {{"1.0", "theirs"}}, other);
    CDefect* slow = AddNotes("mine slow", {{"1.0", "slow"}});
    CDefect* gone = AddNotes("deleted crash", {{"1.0", "deleted"}});
    // Only the flag is set and the record is not removed through the table, so the run itself has
    // to skip it.
    gone->SetDeleted(true);
    EXPECT_EQ(Run(Plain()), "version 1.0\r\n--------------\r\nmine\r\ntheirs\r\nslow\r\n");

    auto* group = static_cast<CUserGroup*>(doc->GetUserGroupTable()->NewRecord());
    group->SetName("Own only");
    group->SetOwnDefectsOnly(1);
    ASSERT_EQ(doc->GetUserGroupTable()->AddRecord(group), dbOK);
    me->SetUserGroupId(group->GetId());
    EXPECT_EQ(Run(Plain(), me->GetId()), "version 1.0\r\n--------------\r\nmine\r\nslow\r\n");

    ReleaseNotesSettings s = Plain();
    s.filterId = AddSummaryFilter("Crashes", "crash")->GetId();
    // The filter passes both crash defects and the group's limit then drops the one Other found,
    // so only "mine" meets both conditions.
    EXPECT_EQ(Run(s, me->GetId()), "version 1.0\r\n--------------\r\nmine\r\n");
    // A filter since deleted limits nothing.
    ASSERT_EQ(doc->GetFilterTable()->DeleteRecord(doc->FindRecord(kKindFilter, s.filterId), true), dbOK);
    EXPECT_EQ(Run(s, me->GetId()), "version 1.0\r\n--------------\r\nmine\r\nslow\r\n");

    // The selection, in its order, still within the user's limits.
    std::vector<CDBRecord*> selected{slow, theirs, mine};
    EXPECT_EQ(Run(Plain(), me->GetId(), &selected), "version 1.0\r\n--------------\r\nslow\r\nmine\r\n");
    std::vector<CDBRecord*> none;
    EXPECT_EQ(Run(Plain(), me->GetId(), &none), "");

    s = Plain();
    // No defect here is given this product, and without notes not even a header is written.
    s.productId = 12345;
    EXPECT_EQ(Run(s), "");
}

TEST_F(ReleaseNotes, AnotherProjectClearsTheRecordIds)
{
    ReleaseNotesSettings s;
    s.UseForProject("/a.ovr");
    s.filterId = 4;
    s.productId = 5;
    s.fromVersion = "1.0";
    // Naming the same path again must keep the ids; only a different path clears them. The version
    // bound is text, not a record id, so it survives the change.
    s.UseForProject("/a.ovr");
    EXPECT_EQ(s.filterId, 4u);
    s.UseForProject("/b.ovr");
    EXPECT_EQ(s.filterId, 0u);
    EXPECT_EQ(s.productId, 0u);
    EXPECT_EQ(s.fromVersion, "1.0");
}

}  // namespace
