// Renumbering's plan: the numbers from the start on, skipping those in use
// only once one of them falls inside the range; and the writes of
// renumbering and numbering when the file fails them.
#include "tests/app/OpenTestSupport.h"

#include "app/Counters.h"
#include "app/DefectNumbering.h"
#include "app/ListSetup.h"
#include "model/AttachmentStore.h"
#include "model/FieldValue.h"
#include "resources/CommandIds.h"
#include "model/Defect.h"
#include "model/DefectTable.h"
#include "model/ReportedBy.h"
#include "model/User.h"
#include "model/UserTable.h"
#include "platform/FileSystem.h"
#include "tests/support/CrashFileSystem.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <vector>

TEST(DefectNumbering, RenumberingSkipsNumbersInUseOnlyAfterAClash)
{
    struct Case {
        const char* what;
        uint32_t start, count;
        std::vector<uint32_t> inUse;
        bool clash;
        std::vector<uint32_t> numbers;
    } cases[] = {
        {"inside", 10, 3, {11, 40}, true, {10, 12, 13}},
        {"just outside both ends", 10, 3, {13, 9}, false, {10, 11, 12}},
        {"on the start number", 10, 3, {10}, true, {11, 12, 13}},
        {"on the last number", 10, 3, {12}, true, {10, 11, 13}},
        {"every number", 1, 2, {1, 2, 3}, true, {4, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const RenumberPlan plan = PlanRenumber(c.start, c.count, c.inUse);
        EXPECT_EQ(plan.clash, c.clash);
        EXPECT_EQ(plan.numbers, c.numbers);
    }
}

// Renumbering and numbering on a shared project whose file fails one write,
// one flush, or every write from one on: on a fresh open no number is held
// twice, the counter stands at or past every number held, and what the
// messages say of each defect is what the file holds of it.
class NumberingUnderFaults : public ProjectTest {
public:
    void SetUp() override
    {
        ProjectTest::SetUp();
        seed = dir.File("seed.ovr");
        doc = std::make_unique<CDBDoc>();
        ASSERT_TRUE(doc->NewProject(seed, 1));
        auto* bob = static_cast<CUser*>(doc->GetUserTable()->NewRecord());
        bob->SetLogin("bob");
        ASSERT_TRUE(bob->SetPassword("pw"));
        ASSERT_EQ(doc->GetUserTable()->AddRecord(bob), dbOK);
        // #1 stays out; the renumbered ones' old numbers lie inside the
        // new range, in a chain (#5 #3 #8 #4 #7 #6) and a cycle (#11 #10).
        bug = doc->AddListValue(kKindType, "Bug");
        ASSERT_NE(doc->AddListValue(kKindType, "Wish"), 0u);
        for (uint32_t number : {1u, 5u, 3u, 8u, 4u, 7u, 6u, 11u, 10u})
            Add("n" + std::to_string(number), number);
        for (const char* summary : {"u1", "u2", "u3"})
            Add(summary, 0);
        ASSERT_EQ(doc->WriteCounter(kKindMisc, kMiscLastDefectNumber, 11), 0u);
        doc->CloseProject();
        doc.reset();
    }
    void Add(const std::string& summary, uint32_t number) { AddSeenDefect(*doc, summary, number, bug); }
    // The defects with these summaries, in this order.
    std::vector<CDefect*> Defects(const std::vector<std::string>& summaries)
    {
        std::vector<CDefect*> found;
        for (const std::string& summary : summaries)
            for (uint32_t i = 1; i <= doc->GetDefectTable()->GetCount(); ++i)
                if (auto* d = static_cast<CDefect*>(doc->GetDefectTable()->RecordAt(i)); d->GetSummary() == summary)
                    found.push_back(d);
        return found;
    }
    // Summary -> number, as a fresh engine reads the file.
    std::map<std::string, uint32_t> Stored(const std::string& path)
    {
        CDBEngine engine;
        EXPECT_EQ(engine.Open(path), 0u);
        CDefectTable table(doc.get());
        table.SetEngine(&engine);
        std::vector<StoredDefectNumber> numbers;
        EXPECT_EQ(ReadStoredDefectNumbers(engine, table, numbers), dbOK);
        std::map<std::string, uint32_t> bySummary;
        for (const StoredDefectNumber& n : numbers) {
            auto* d = static_cast<CDefect*>(table.LoadRecord(n.id));  // the table's
            EXPECT_NE(d, nullptr);
            if (d)
                bySummary[d->GetSummary()] = n.number;
        }
        uint32_t counter = 0;
        EXPECT_EQ(ReadCounter(engine, kKindMisc, kMiscLastDefectNumber, counter), 0u);
        for (const auto& [summary, number] : bySummary)
            EXPECT_LE(number, counter) << summary << " lies past the counter";
        engine.Close();
        return bySummary;
    }
    // The names a warning beginning with the text gives after it.
    std::set<std::string> Named(const std::string& start)
    {
        std::set<std::string> names;
        for (const std::string& text : ui.Texts())
            if (text.compare(0, start.size(), start) == 0) {
                std::string rest = text.substr(start.size());
                for (size_t at = 0; at != std::string::npos;) {
                    const size_t comma = rest.find(", ", at);
                    names.insert(rest.substr(at, comma == std::string::npos ? std::string::npos : comma - at));
                    at = comma == std::string::npos ? comma : comma + 2;
                }
            }
        return names;
    }
    static std::string Name(uint32_t number) { return "#" + std::to_string(number); }

    // Runs the command once on a fresh copy of the seed with the fault
    // armed at the at-th write or flush from its start (0: none); the
    // count of writes and flushes it made when not armed.
    void Run(CCrashFileSystem::Mode mode, uint64_t at, const std::function<void()>& command,
             uint64_t* writes = nullptr, uint64_t* syncs = nullptr)
    {
        path = dir.File("run" + std::to_string(++runs) + ".ovr");
        std::filesystem::copy_file(seed, path);
        CCrashFileSystem fs;
        CServiceGuard fsGuard(SetFileSystem, &fs);
        doc = std::make_unique<CDBDoc>();
        ASSERT_TRUE(doc->OpenProject(path, "bob", "pw"));
        ui.Clear();
        ui.Answer(IDOK);  // the clash, when asked
        const uint64_t w = fs.Writes(), s = fs.Syncs();
        if (at)
            fs.Arm(mode, (mode == CCrashFileSystem::Mode::failSync ? s : w) + at);
        command();
        fs.Arm(CCrashFileSystem::Mode::count, 0);
        if (writes)
            *writes = fs.Writes() - w;
        if (syncs)
            *syncs = fs.Syncs() - s;
        EXPECT_EQ(ui.openStatusBoxes.size(), 0u);
        doc->CloseProject();
        doc.reset();
    }

    std::string seed, path;
    uint32_t bug = 0;
    int runs = 0;
};

TEST_F(NumberingUnderFaults, NoNumberIsHeldTwiceAndTheMessagesSayWhatTheFileHolds)
{
    const std::vector<std::string> chosen = {"n5", "n3", "n8", "n4", "n7", "n6", "n11", "n10"};
    const std::map<std::string, uint32_t> planned = {{"n5", 4}, {"n3", 5}, {"n8", 6},  {"n4", 7},
                                                     {"n7", 8}, {"n6", 9}, {"n11", 10}, {"n10", 11}};
    const std::map<std::string, uint32_t> before = Stored(seed);
    auto renumber = [&] { RenumberDefects(*doc, Defects(chosen), 4, 11, {}); };
    auto assign = [&] { AssignDefectNumbers(*doc, Defects({"u1", "u2", "u3"})); };
    const struct Mode {
        const char* name;
        CCrashFileSystem::Mode mode;
    } modes[] = {{"one write fails", CCrashFileSystem::Mode::fail},
                 {"one flush fails", CCrashFileSystem::Mode::failSync},
                 {"every write from one on fails", CCrashFileSystem::Mode::failFrom}};
    for (const bool renumbering : {true, false}) {
        SCOPED_TRACE(renumbering ? "renumbering" : "numbering");
        const std::function<void()> command = renumbering ? std::function<void()>(renumber) : assign;
        uint64_t writes = 0, syncs = 0;
        Run(CCrashFileSystem::Mode::count, 0, command, &writes, &syncs);
        if (renumbering)
            for (const auto& [summary, number] : planned)
                EXPECT_EQ(Stored(path).at(summary), number) << summary;
        ASSERT_GT(writes, 8u);
        for (const Mode& m : modes) {
            const uint64_t last = m.mode == CCrashFileSystem::Mode::failSync ? syncs : writes;
            for (uint64_t at = 1; at <= last; ++at) {
                SCOPED_TRACE(testing::Message() << m.name << ": " << at << " of " << last);
                Run(m.mode, at, command);
                const std::map<std::string, uint32_t> after = Stored(path);
                std::map<uint32_t, std::string> holder;
                for (const auto& [summary, number] : after)
                    if (number && !holder.emplace(number, summary).second)
                        ADD_FAILURE() << Name(number) << " is held by " << holder[number] << " and " << summary;
                const std::set<std::string> kept =
                    Named("These defects could not be written to the project file and were left as they were: ");
                const std::set<std::string> elsewhere =
                    Named("These defects could not get their new numbers; the project file holds them under these: ");
                uint32_t changed = 0;
                for (const auto& [summary, number] : after) {
                    const uint32_t was = before.at(summary);
                    changed += number != was;
                    if (renumbering && planned.count(summary)) {
                        // Each defect is where the plan put it, or as a message names it.
                        const std::string name = number ? Name(number) : "\"" + summary + "\"";
                        if (number == planned.at(summary))
                            continue;
                        if (number == was)
                            EXPECT_TRUE(kept.count(name)) << summary << " kept " << name << " unnamed";
                        else
                            EXPECT_TRUE(elsewhere.count(name)) << summary << " holds " << name << " unnamed";
                    } else if (!renumbering && number == 0 && was == 0 && summary[0] == 'u') {
                        EXPECT_TRUE(kept.count("\"" + summary + "\"") ||
                                    !Named("The defect number counter could not be read").empty())
                            << summary << " left unnumbered unnamed";
                    } else if (!renumbering || !planned.count(summary)) {
                        if (summary[0] != 'u')
                            EXPECT_EQ(number, was) << summary << " is not the command's";
                    }
                }
                for (const std::string& name : kept)
                    if (renumbering)
                        EXPECT_TRUE(holder.count(uint32_t(std::stoul(name.substr(1))))) << name;
                if (renumbering) {
                    const std::string told = changed == 1 ? "1 defect was renumbered."
                                                          : std::to_string(changed) + " defects were renumbered.";
                    EXPECT_EQ(ui.Saw(told), changed != 0) << told << "\n" << testing::PrintToString(ui.Texts());
                }
                if (HasFailure())
                    return;
            }
        }
    }
}

// Defect numbers end at 100000: a renumbering whose plan passes it, by
// its count or by the numbers in use it skips, is refused in words before
// anything is written.
TEST_F(NumberingUnderFaults, ARenumberingPastTheLastNumberIsRefusedBeforeAnyWrite)
{
    const struct Case {
        const char* what;
        std::vector<std::string> chosen;
        bool lastTakenFirst;  // #1 renumbered to 100000 first
        bool refused;
    } cases[] = {
        {"up to the last number", {"n5", "n3"}, false, false},
        {"one past it", {"n5", "n3", "n8"}, false, true},
        {"past it by a number in use", {"n5", "n3"}, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::map<std::string, uint32_t> before;
        Run(CCrashFileSystem::Mode::count, 0, [&] {
            if (c.lastTakenFirst)
                RenumberDefects(*doc, Defects({"n1"}), 100000, 11, {});
            before = Stored(path);
            ui.Clear();
            RenumberDefects(*doc, Defects(c.chosen), 99999, 11, {});
        });
        const std::map<std::string, uint32_t> after = Stored(path);
        const std::string refusal = "Renumbering " + std::to_string(c.chosen.size()) +
                                    " defects from 99999 would give numbers above 100000. Choose a lower "
                                    "starting number.";
        EXPECT_EQ(ui.Saw(refusal), c.refused) << testing::PrintToString(ui.Texts());
        if (c.refused) {
            EXPECT_EQ(after, before);
        } else {
            EXPECT_EQ(after.at("n5"), 99999u);
            EXPECT_EQ(after.at("n3"), 100000u);
        }
    }
}

namespace {

// A status box whose texts cannot be made (memory ran out).
class CFailingTexts : public CRecordingUserInterface {
public:
    void SetStatusBoxText(StatusBoxId, const std::string&) override { throw std::bad_alloc(); }
};

// A status box whose texts run out after a few (memory ran out).
class CTextsRunOut : public CRecordingUserInterface {
public:
    void SetStatusBoxText(StatusBoxId box, const std::string& text) override
    {
        if (left-- <= 0)
            throw std::bad_alloc();
        ++shown;
        CRecordingUserInterface::SetStatusBoxText(box, text);
    }
    int left = 0;
    int shown = 0;
};

}  // namespace

// A renumbering cut short by an exception at any of its writes, also
// inside a cycle, leaves no number held twice.
TEST_F(NumberingUnderFaults, ARenumberingCutShortAnywhereHoldsNoNumberTwice)
{
    // #11 and #10 swap, #5 and #3 swap: one text before each write.
    const auto renumber = [&](int left, bool& cut, int& shown) {
        Run(CCrashFileSystem::Mode::count, 0, [&] {
            CTextsRunOut texts;
            texts.left = left;
            CServiceGuard<IUserInterface> guard(SetUserInterface, &texts);
            try {
                RenumberDefects(*doc, Defects({"n11", "n10", "n3", "n5"}), 10, 11, {});
            } catch (const std::bad_alloc&) {
                cut = true;
            }
            shown = texts.shown;
        });
    };
    bool cut = false;
    int writes = 0;
    renumber(1000, cut, writes);
    ASSERT_FALSE(cut);
    ASSERT_GE(writes, 4) << "a write for each defect at least";
    for (int left = 0; left < writes; ++left) {
        SCOPED_TRACE(left);
        int shown = -1;
        cut = false;
        renumber(left, cut, shown);
        EXPECT_TRUE(cut) << "not cut before write " << left + 1;
        std::map<uint32_t, std::string> holder;
        for (const auto& [summary, number] : Stored(path))
            if (number && !holder.emplace(number, summary).second)
                ADD_FAILURE() << Name(number) << " is held by " << holder[number] << " and " << summary;
    }
}

// Each loop over the defects closes its status box on every road out, an
// exception included: an open box would refuse every command after it.
TEST_F(NumberingUnderFaults, ALoopsStatusBoxClosesWhenItsWorkThrows)
{
    CFailingTexts failing;
    CServiceGuard<IUserInterface> failingGuard(SetUserInterface, &failing);
    std::filesystem::create_directory(dir.File("files"));
    const struct Road {
        const char* name;
        std::function<void()> run;
    } roads[] = {
        {"renumbering", [&] { RenumberDefects(*doc, Defects({"n5", "n3"}), 4, 11, {}); }},
        {"numbering", [&] { AssignDefectNumbers(*doc, Defects({"u1", "u2"})); }},
        {"a list value's re-assignment",
         [&] {
             CListSetup types(*doc, *FindListFieldSpec(ID_CONFIGURE_TYPES));
             for (int i = 1; i <= types.Count(); ++i)
                 if (types.ValueAt(i)->GetId() == bug) {
                     failing.Answer(IDOK);
                     (void)types.Delete(i, [](const std::vector<CFieldValue*>& candidates, uint32_t& chosen) {
                         chosen = candidates.empty() ? 0 : candidates.front()->GetId();
                         return chosen != 0;
                     });
                 }
         }},
        {"attachment moves", [&] { (void)MoveAttachmentsToFolder(*doc, dir.File("files") + "/"); }},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        doc = std::make_unique<CDBDoc>();
        ASSERT_TRUE(doc->OpenProject(seed, "bob", "pw"));
        failing.openStatusBoxes.clear();
        failing.statusBoxTexts.clear();
        EXPECT_THROW(road.run(), std::bad_alloc);
        EXPECT_FALSE(failing.statusBoxTexts.empty()) << "no box was made";
        EXPECT_TRUE(failing.openStatusBoxes.empty());
        doc->CloseProject();
        doc.reset();
    }
    // The open that stores every defect again (Alt held) catches what its
    // loop throws: its box closes all the same.
    doc = std::make_unique<CDBDoc>();
    ASSERT_TRUE(doc->NewProject(dir.File("single.ovr"), 0));
    Add("one", 1);
    doc->CloseProject();
    failing.openStatusBoxes.clear();
    failing.statusBoxTexts.clear();
    keys.Set({.alt = true});
    doc = std::make_unique<CDBDoc>();
    (void)doc->OpenProject(dir.File("single.ovr"), nullptr, nullptr);  // the failure is told
    keys.Set({});
    EXPECT_FALSE(failing.statusBoxTexts.empty()) << "no box was made";
    EXPECT_TRUE(failing.openStatusBoxes.empty());
}

// Cycles are written without a number past the last: beside a defect at
// 100000, and at the top of the range itself. Only the defects whose
// number changed are counted, and no number is taken from the counter.
TEST_F(NumberingUnderFaults, CyclesNeedNoNumberPastTheLastAndOnlyChangesAreCounted)
{
    const struct Case {
        const char* what;
        std::function<void()> before;
        std::vector<std::string> chosen;
        uint32_t start;
        std::map<std::string, uint32_t> expected;
        const char* told;  // nullptr: no count told
    } cases[] = {
        {"a 2-cycle while another defect holds the last number",
         [&] { RenumberDefects(*doc, Defects({"n1"}), 100000, 11, {}); }, {"n5", "n4", "n3"}, 3,
         {{"n5", 3}, {"n4", 4}, {"n3", 5}, {"n1", 100000}}, "2 defects were renumbered."},
        {"a 2-cycle on the last number",
         [&] { RenumberDefects(*doc, Defects({"n3", "n1"}), 99999, 11, {}); }, {"n1", "n3"}, 99999,
         {{"n1", 99999}, {"n3", 100000}}, "2 defects were renumbered."},
        {"no number changes", [] {}, {"n3", "n4", "n5"}, 3, {{"n3", 3}, {"n4", 4}, {"n5", 5}}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        uint32_t counterBefore = 0;
        Run(CCrashFileSystem::Mode::count, 0, [&] {
            c.before();
            ASSERT_EQ(doc->ReadCounter(kKindMisc, kMiscLastDefectNumber, counterBefore), 0u);
            ui.Clear();
            RenumberDefects(*doc, Defects(c.chosen), c.start, counterBefore, {});
        });
        const std::map<std::string, uint32_t> after = Stored(path);
        for (const auto& [summary, number] : c.expected)
            EXPECT_EQ(after.at(summary), number) << summary;
        const std::vector<std::string> texts = ui.Texts();
        EXPECT_EQ(texts, c.told ? std::vector<std::string>{c.told} : std::vector<std::string>{})
            << testing::PrintToString(texts);
        uint32_t counter = 0;
        CDBEngine engine;
        ASSERT_EQ(engine.Open(path), 0u);
        EXPECT_EQ(ReadCounter(engine, kKindMisc, kMiscLastDefectNumber, counter), 0u);
        engine.Close();
        EXPECT_EQ(counter, counterBefore) << "a number was taken";
    }
}

// Renumbering lands in groups of a few flushes: far fewer flushes than
// defects, each group whole (the fault tables above).
TEST_F(NumberingUnderFaults, RenumberingAndNumberingFlushPerGroupNotPerDefect)
{
    uint64_t syncs = 0;
    Run(CCrashFileSystem::Mode::count, 0,
        [&] { RenumberDefects(*doc, Defects({"n5", "n3", "n8", "n4", "n7", "n6", "n11", "n10"}), 4, 11, {}); },
        nullptr, &syncs);
    EXPECT_LE(syncs, 6u);
    Run(CCrashFileSystem::Mode::count, 0, [&] { AssignDefectNumbers(*doc, Defects({"u1", "u2", "u3"})); }, nullptr,
        &syncs);
    // One of them is the barrier between the group's count words and its
    // directory entry.
    EXPECT_LE(syncs, 6u);
}
