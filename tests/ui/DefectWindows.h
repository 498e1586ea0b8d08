// What the defect window tests do to a real project: add a person, open
// the defect editor on one defect.
#pragma once

#include "app/DBDoc.h"
#include "foundation/ItemArray.h"
#include "model/ModelServices.h"
#include "model/User.h"
#include "model/UserTable.h"
#include "ui/editors/DefectEditor.h"

#include <gtest/gtest.h>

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
    EditorService().OpenEditor(EditorKind::Defect, doc, mode, browse, 1, true);
    return editors.LastOpened();
}
