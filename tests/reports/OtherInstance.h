// Another user's instance on the same project deletes a defect and says
// so; the test's document hears of it on its next timer check.
#pragma once

#include "tests/app/OpenTestSupport.h"

#include "model/Defect.h"
#include "model/DefectTable.h"
#include "model/User.h"
#include "model/UserTable.h"

inline void DeleteDefectInAnotherInstance(ProjectTest& test, const std::string& path, const std::string& summary)
{
    CDBDoc& doc = *test.doc;
    auto* bob = static_cast<CUser*>(doc.GetUserTable()->NewRecord());
    bob->SetLogin("bob");
    bob->SetPassword("");
    ASSERT_EQ(doc.GetUserTable()->AddRecord(bob), dbOK);
    test.other = std::make_unique<CDBDoc>();
    ASSERT_TRUE(test.other->OpenProject(path, "bob", ""));
    CDBDocBase::SetCurrent(&doc);
    CDBDoc& other = *test.other;
    CDefect* theirs = nullptr;
    for (uint32_t i = 1; i <= other.GetDefectTable()->GetCount(); ++i) {
        auto* d = static_cast<CDefect*>(other.GetDefectTable()->RecordAt(i));
        if (d->GetSummary() == summary)
            theirs = d;
    }
    ASSERT_NE(theirs, nullptr);
    const uint32_t id = theirs->GetId();
    ASSERT_EQ(other.GetDefectTable()->DeleteRecord(theirs, false), dbOK);
    delete theirs;
    other.PostRecordMessage(kMsgRecordRemoved, kKindDefect, id);
    test.AdvanceSeconds(31);
    doc.OnTimerCheck();
}
