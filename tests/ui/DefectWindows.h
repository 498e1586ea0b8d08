// What the defect window tests do to a real project: add a person, open
// the defect editor on one defect.
#pragma once

#include "app/DBDoc.h"
#include "foundation/ItemArray.h"
#include "model/Defect.h"
#include "model/DefectEvent.h"
#include "model/DefectTable.h"
#include "model/ReportedBy.h"
#include "model/ModelServices.h"
#include "model/User.h"
#include "model/UserTable.h"
#include "ui/editors/DefectEditor.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>

inline uint32_t AddPerson(CDBDoc& doc, const char* first, const char* last)
{
    auto* person = static_cast<CUser*>(doc.GetUserTable()->NewRecord());
    person->SetFirstName(first);
    person->SetLastName(last);
    EXPECT_EQ(doc.GetUserTable()->AddRecord(person), 0u);
    return person->GetId();
}

// Through the editor service, on a browse list of just the defect.
inline CDefectFrame* OpenDefectEditor(CQtEditorService& editors, CDBDoc& doc, uint16_t mode, CDBRecord* defect)
{
    auto* browse = new CItemArray(sizeof(void*), 0);
    void* item = defect;
    browse->InsertItemsAt(1, kLastPosition, &item, 0);
    EditorService().OpenEditor(EditorKind::Defect, doc, mode, std::unique_ptr<CItemArray>(browse), 1);
    return editors.LastOpened();
}

// A defect with one empty report and the workflow events, a second apart,
// by the person; stored and told to the windows.
inline CDefect* AddDefectWithEvents(CDBDoc& doc, const std::string& summary, uint32_t number,
                                    std::initializer_list<uint16_t> steps, uint32_t person = 0)
{
    auto* defect = static_cast<CDefect*>(doc.GetDefectTable()->NewRecord());
    defect->SetSummary(summary);
    defect->SetNumber(number);
    defect->AddReportedBy(std::make_unique<CReportedBy>());
    defect->CopyFromFirstReport();
    uint32_t date = 3000000000u;
    for (uint16_t type : steps) {
        auto e = CDefectEvent::Create(type);
        e->m_date = date++;
        e->m_person = person;
        defect->AddEvent(std::move(e));
    }
    EXPECT_EQ(doc.GetDefectTable()->AddRecord(defect), dbOK);
    doc.NotifyDefectAdded(defect);
    return defect;
}
