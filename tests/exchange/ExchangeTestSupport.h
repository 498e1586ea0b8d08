// A real project with defects and persons for the exchange tests.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "exchange/FieldList.h"
#include "tests/support/RecordingFileDialogs.h"
#include "model/Defect.h"
#include "model/DefectEvent.h"
#include "model/DefectTable.h"
#include "model/ReportedBy.h"
#include "model/User.h"
#include "model/UserTable.h"
#include "platform/FileDialogs.h"
#include "tests/app/OpenTestSupport.h"
#include "tests/support/FileBytes.h"
#include "tests/support/ServiceGuard.h"

// Gives the exchange tests an open project to fill, with file dialogs that record and answer in
// place of real ones. SetUp runs the base set-up first, installs the dialogs and then creates the
// project. The helpers work through the tables of that document, so they can be used only once
// SetUp has passed.
class ExchangeTest : public ProjectTest {
protected:
    void SetUp() override
    {
        ProjectTest::SetUp();
        guards.Install(SetFileDialogs, &files);
        doc = std::make_unique<CDBDoc>();
        ASSERT_TRUE(doc->NewProject(dir.File("x.ovr"), 0));
        ui.shown.clear();
    }
    void TearDown() override
    {
        ProjectTest::TearDown();
    }
    CUser* AddPerson(const std::string& first, const std::string& last)
    {
        auto* person = static_cast<CUser*>(doc->GetUserTable()->NewRecord());
        person->SetFirstName(first);
        person->SetLastName(last);
        // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot stand in a
        // function that returns a pointer.
        EXPECT_EQ(doc->GetUserTable()->AddRecord(person), dbOK);
        return person;
    }
    // The description travels in a first report, whose ownership passes to the defect. A number
    // left out is set as 0.
    CDefect* AddDefect(const std::string& summary, const std::string& description = "", uint32_t number = 0)
    {
        auto* defect = static_cast<CDefect*>(doc->GetDefectTable()->NewRecord());
        defect->SetSummary(summary);
        defect->SetNumber(number);
        auto entry = std::make_unique<CReportedBy>();
        entry->SetComments(description);
        defect->AddReportedBy(std::move(entry));
        // Has to follow AddReportedBy, since it copies from the report added there.
        defect->CopyFromFirstReport();
        EXPECT_EQ(doc->GetDefectTable()->AddRecord(defect), dbOK);
        return defect;
    }
    uint32_t DefectCount() const { return doc->GetDefectTable()->GetCount(); }
    CDefect* DefectAt(uint32_t i) const { return static_cast<CDefect*>(doc->GetDefectTable()->RecordAt(i)); }
    CDefect* DefectBySummary(const std::string& summary) const
    {
        // Positions count from 1, so the last is DefectCount() itself. Of two equal summaries the
        // lower position wins.
        for (uint32_t i = 1; i <= DefectCount(); ++i)
            if (DefectAt(i)->GetSummary() == summary)
                return DefectAt(i);
        return nullptr;
    }
    std::string Read(const std::string& path) { return ReadFileText(path); }

    CRecordingFileDialogs files;
    CServiceGuards guards;  // last: ends before the doubles
};
