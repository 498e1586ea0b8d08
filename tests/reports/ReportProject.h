// A shared project with the report layer's table, a recording preview
// service and a scripted printer, and small helpers that add records.
#pragma once

#include "tests/app/OpenTestSupport.h"
#include "tests/reports/ReportTestSupport.h"

#include "filters/Filter.h"
#include "model/Defect.h"
#include "model/DefectTable.h"
#include "model/UserGroup.h"
#include "model/ReportedBy.h"
#include "model/User.h"
#include "model/UserTable.h"
#include "reports/ReportPageWnd.h"
#include "reports/ReportService.h"
#include "tests/support/ServiceGuard.h"

// Gives a test a new project on disk whose report, preview and print calls go to objects owned by
// the fixture. SetUp installs these before it creates the project, then keeps the current user in
// me. The Add helpers fill a record in completely before AddRecord stores it, and hand back the
// record so that a test can use its id. Opened previews stay in windows, and Summaries turns
// record lists into texts that compare easily.
class ReportRuns : public ProjectTest {
public:
    void SetUp() override
    {
        ProjectTest::SetUp();
        guards.Install(SetReportService, &reports);
        guards.Install(SetReportWindowService, &windows);
        guards.Install(SetPrintService, &printer);
        doc = std::make_unique<CDBDoc>();
        ASSERT_TRUE(doc->NewProject(dir.File("shared.ovr"), 1));
        me = doc->GetCurrentUser();
        // A fatal failure in SetUp keeps the test body from running, so tests can use me without a
        // null check.
        ASSERT_NE(me, nullptr);
    }
    void TearDown() override
    {
        ProjectTest::TearDown();
    }

    CUser* AddPerson(const std::string& first, const std::string& last, bool customer = false)
    {
        auto* person = static_cast<CUser*>(doc->GetUserTable()->NewRecord());
        person->SetFirstName(first);
        person->SetLastName(last);
        person->SetCustomerFlag(customer ? 1 : 0);
        EXPECT_EQ(doc->GetUserTable()->AddRecord(person), dbOK);
        return person;
    }
    // The finder must not be null, and only its id goes into the reported-by entry.
    CDefect* AddDefect(const std::string& summary, CUser* finder, uint32_t priority = 0)
    {
        auto* defect = static_cast<CDefect*>(doc->GetDefectTable()->NewRecord());
        defect->SetSummary(summary);
        auto entry = std::make_unique<CReportedBy>();
        entry->SetReporterId(finder->GetId());
        defect->AddReportedBy(std::move(entry));
        // Has to follow AddReportedBy, because the first report is the one just added.
        defect->CopyFromFirstReport();
        // Zero leaves the priority as the steps above made it.
        if (priority)
            defect->SetPriorityId(priority);
        EXPECT_EQ(doc->GetDefectTable()->AddRecord(defect), dbOK);
        return defect;
    }
    CFilter* AddSummaryFilter(const std::string& name, const std::string& text)
    {
        auto* filter = static_cast<CFilter*>(doc->GetFilterTable()->NewRecord());
        filter->SetName(name);
        filter->Restrictions().summary = {1, text};
        EXPECT_EQ(doc->GetFilterTable()->AddRecord(filter), dbOK);
        return filter;
    }
    // Keeps the order of the input, and needs non-null records, since a failed cast falls through
    // to a call on r.
    static std::vector<std::string> Summaries(const std::vector<CDBRecord*>& records)
    {
        std::vector<std::string> out;
        for (CDBRecord* r : records) {
            std::string name;
            if (auto* d = dynamic_cast<CDefect*>(r))
                name = d->GetSummary();
            else
                r->GetName(name);
            out.push_back(name);
        }
        return out;
    }

    class CPreviews : public IReportWindowService {
    public:
        void OpenPreview(CDBDoc*, const std::string& title, std::unique_ptr<CReportPageWnd> page) override
        {
            // The title and the page are pushed together, so titles[i] belongs to pages[i].
            titles.push_back(title);
            pages.push_back(std::move(page));
        }
        std::vector<std::string> titles;
        std::vector<std::unique_ptr<CReportPageWnd>> pages;
    };

    CReportService reports;
    CPreviews windows;
    CScriptedPrintService printer;
    CUser* me = nullptr;
    CServiceGuards guards;  // last: ends before the doubles
};
