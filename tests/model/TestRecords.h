// Named records for model test fixtures, made for the table's document and
// put in their sorted places.
#pragma once

#include "model/FieldValue.h"
#include "model/User.h"
#include "store/DBRecordList.h"

#include <cstdint>

inline CUser* AddTestUser(CDBRecordList& users, uint32_t id, const char* first, const char* last)
{
    auto* user = new CUser(users.GetOwner());
    user->SetId(id);
    user->SetFirstName(first);
    user->SetLastName(last);
    users.InsertSorted(user);
    return user;
}

inline CFieldValue* AddTestValue(CDBRecordList& values, uint32_t id, const char* name, uint32_t order)
{
    auto* value = new CFieldValue(values.GetOwner());
    value->SetId(id);
    value->SetName(name);
    value->SetOrder(order);
    values.InsertSorted(value);
    return value;
}
