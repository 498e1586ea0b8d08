// A new project with persons, a limited group and defects made field by
// field, for the trend and distribution tests.
#pragma once

#include "tests/app/OpenTestSupport.h"
#include "tests/model/FixedDates.h"
#include "tests/reports/ReportTestSupport.h"

#include "model/Defect.h"
#include "model/DefectEvent.h"
#include "model/DefectTable.h"
#include "model/FieldValue.h"
#include "model/ReportedBy.h"
#include "model/User.h"
#include "model/UserGroup.h"
#include "model/UserTable.h"
#include "platform/Locale.h"
#include "reports/CountTable.h"
#include "tests/support/ServiceGuard.h"

#include <memory>
#include <string>
#include <vector>

// Builds a small project in which the dates, the printing and the people are all fixed, and turns
// finished count tables into plain vectors that a test can compare with literals. A test adds
// persons, creates defects with NewDefect, attaches events to them, and then calls Store once to
// write them all. Defects wait in a pending list until then, so a table generated earlier would
// miss them. Day gives noon unless told otherwise, which keeps a date well clear of both
// midnights.
inline uint32_t Day(int year, int month, int day, int hour = 12)
{
    return DateToSeconds(year, month, day, hour, 0, 0);
}

class CountReports : public ProjectTest {
public:
    void SetUp() override
    {
        ProjectTest::SetUp();
        guards.Install(SetPrintService, &printer);
        // Set before the project is created, so that whatever reads this clock from then on gets
        // the same time in every run.
        clock.SetLocal({2026, 3, 4, 9, 30, 0, 4});
        doc = std::make_unique<CDBDoc>();
        ASSERT_TRUE(doc->NewProject(dir.File("counts.ovr"), 1));
        adminId = doc->GetCurrentUser()->GetId();
    }
    void TearDown() override
    {
        ProjectTest::TearDown();
    }

    // The login is the first name, so two persons with the same first name would share one. A
    // groupId of 0 leaves the group as NewRecord made it.
    uint32_t AddPerson(const std::string& first, const std::string& last, bool customer = false,
                       uint32_t groupId = 0)
    {
        auto* person = static_cast<CUser*>(doc->GetUserTable()->NewRecord());
        person->SetFirstName(first);
        person->SetLastName(last);
        person->SetLogin(first);
        person->SetCustomerFlag(customer ? 1 : 0);
        if (groupId)
            person->SetUserGroupId(groupId);
        EXPECT_EQ(doc->GetUserTable()->AddRecord(person), dbOK);
        return person->GetId();
    }

    // A group whose members see only the defects they found.
    uint32_t AddOwnOnlyGroup()
    {
        auto* group = static_cast<CUserGroup*>(doc->GetUserGroupTable()->NewRecord());
        group->SetName("Testers");
        group->SetOwnDefectsOnly(1);
        EXPECT_EQ(doc->GetUserGroupTable()->AddRecord(group), dbOK);
        return group->GetId();
    }

    // The id of the n-th value (1-based) of a list table.
    uint32_t ValueId(uint32_t kind, uint32_t n) { return doc->GetTable(kind)->RecordAt(n)->GetId(); }

    // Not yet stored, so events can be added first; Store() writes it.
    CDefect& NewDefect(uint32_t finder, uint32_t found)
    {
        auto* defect = static_cast<CDefect*>(doc->GetDefectTable()->NewRecord());
        auto entry = std::make_unique<CReportedBy>();
        entry->SetReporterId(finder);
        entry->SetDateFound(found);
        defect->AddReportedBy(std::move(entry));
        // Needs the entry already attached, since it is the first report that gets copied. The
        // local entry pointer is empty by now.
        defect->CopyFromFirstReport();
        pending.push_back(defect);
        return *defect;
    }
    void Store()
    {
        for (CDefect* defect : pending)
            EXPECT_EQ(doc->GetDefectTable()->AddRecord(defect), dbOK);
        // Lets a test create and store a second batch; without it the first defects would be added
        // again.
        pending.clear();
    }

    static void Event(CDefect& d, std::unique_ptr<CDefectEvent> e) { d.AddEvent(std::move(e)); }
    static std::unique_ptr<CDefectEvent> Fix(uint32_t who, uint32_t when)
    {
        return std::make_unique<CFixEvent>(who, when, nullptr, 1.0, 0, 0, 0, "1.0");
    }

    CScriptedPrintService printer;
    CFixedDates fixedDates;
    // Declared after the dates it points to, so it is destroyed before them. A test that needs the
    // locale's own dates can restore them early.
    CServiceGuard<ILocaleDates> datesGuard{SetLocaleDates, &fixedDates};
    uint32_t adminId = 0;
    std::vector<CDefect*> pending;
    CServiceGuards guards;  // last: ends before the doubles
};

// One inner vector for each row, in table order, so a whole table can be checked at once, for
// example against {{0, 0}, {2, 0}, {1, 1}}.
inline std::vector<std::vector<uint32_t>> CountsOf(const CCountTableBand& band)
{
    std::vector<std::vector<uint32_t>> out;
    for (const CCountRow& row : band.GetRows())
        out.push_back(row.counts);
    return out;
}

inline std::vector<std::string> LabelsOf(const CCountTableBand& band)
{
    std::vector<std::string> out;
    for (const CCountRow& row : band.GetRows())
        out.push_back(row.label);
    return out;
}

// Reads the columns, where LabelsOf reads the rows.
inline std::vector<std::string> ColumnLabelsOf(const CCountTableBand& band)
{
    std::vector<std::string> out;
    for (const CCountColumn& column : band.GetColumns())
        out.push_back(column.label);
    return out;
}
