// A small project for the filter tests: persons, groups, list values, a
// fixed clock and date format, and defect fixtures made field by field.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "filters/Filter.h"
#include "filters/FilterTable.h"
#include "foundation/Dates.h"
#include "model/Defect.h"
#include "model/DefectEvent.h"
#include "model/DefectTable.h"
#include "model/FieldValue.h"
#include "model/ReportedBy.h"
#include "model/User.h"
#include "model/UserGroup.h"
#include "model/UserTable.h"
#include "platform/Clock.h"
#include "platform/Locale.h"
#include "platform/UserInterface.h"
#include "tests/model/FakeDoc.h"
#include "tests/model/FixedDates.h"
#include "tests/model/TestRecords.h"
#include "tests/support/ManualClock.h"
#include "tests/support/RecordingUserInterface.h"
#include "tests/support/ServiceGuard.h"

// GoogleTest builds a new fixture for each test, so records, clock and services start afresh.
// Derived fixtures add their persons and groups in their own constructors, when the tables here
// are already registered with the document.
class FilterTest : public ::testing::Test {
protected:
    // Each table is given the document's address, and the document is given each table's address
    // in return, so all of them have to live equally long as members. The clock starts at 14:30 on
    // 20 March 1999.
    FilterTest()
        : people(&doc), groups(&doc), filters(&doc), defects(&doc), states(kKindStateName, &doc),
          products(kKindProduct, &doc)
    {
        doc.AddTable(kKindUser, &people);
        doc.AddTable(kKindUserGroup, &groups);
        doc.AddTable(kKindFilter, &filters);
        doc.AddTable(kKindDefect, &defects);
        doc.AddTable(kKindStateName, &states);
        doc.AddTable(kKindProduct, &products);
        SetNow(1999, 3, 20, 14, 30, 0);
    }

    // The weekday is worked out from the date, so any date can be set.
    void SetNow(int year, int month, int day, int hour, int minute, int second)
    {
        DateFields f;
        SecondsToDateFields(DateToSeconds(year, month, day, hour, minute, second), f);
        clock.SetLocal({year, month, day, hour, minute, second, f.weekday});
    }

    // The filter belongs to the fixture and is not entered in the filters table, so it suits
    // direct matching but not a lookup by id. The reference survives later calls: a growing vector
    // moves the pointers, not the filters.
    CFilter& NewFilter()
    {
        owned.push_back(std::make_unique<CFilter>(&doc));
        return *owned.back();
    }

    CDefect& NewDefect()
    {
        ownedDefects.push_back(std::make_unique<CDefect>(&doc));
        return *ownedDefects.back();
    }

    // A reported-by entry; the defect copies entry 1's fields.
    static CReportedBy& Report(CDefect& defect, uint32_t reporter, uint32_t dateFound = kDateNotSet,
                               const std::string& comments = "")
    {
        auto entry = std::make_unique<CReportedBy>();
        entry->SetReporterId(reporter);
        entry->SetDateFound(dateFound);
        entry->SetComments(comments);
        // Taken before the move, which leaves entry null; the object itself stays where it is and
        // now belongs to the defect.
        CReportedBy& ref = *entry;
        defect.AddReportedBy(std::move(entry));
        defect.CopyFromFirstReport();
        return ref;
    }

    CRecordingUserInterface ui;
    CManualClock clock;
    CFixedDates dates;
    CFakeDoc doc;
    CUserTable people;
    CUserGroupTable groups;
    CFilterTable filters;
    CDefectTable defects;
    CFieldValueTable states;
    CFieldValueTable products;
    // Declared after the document and tables, so these filters and defects are destroyed while the
    // document they point to still exists.
    std::vector<std::unique_ptr<CFilter>> owned;
    std::vector<std::unique_ptr<CDefect>> ownedDefects;
    // The guards come last so that they are destroyed first, while the ui, clock and dates objects
    // they were given are still there.
    CServiceGuard<IUserInterface> uiGuard{SetUserInterface, &ui};
    CServiceGuard<IClock> clockGuard{SetClock, &clock};
    CServiceGuard<ILocaleDates> datesGuard{SetLocaleDates, &dates};
};
