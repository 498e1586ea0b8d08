// A shared project whose one group, Testers, has one member, bob, with no
// password: the imports' rights tests open it as bob while the
// administrator's document changes the group or the user.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "app/DBDoc.h"
#include "model/User.h"
#include "model/UserGroup.h"
#include "model/UserTable.h"
#include "store/DBRecordList.h"

inline void NewProjectWithMember(CDBDoc& admin, const std::string& path, CUserGroup*& testers, CUser*& bob)
{
    ASSERT_TRUE(admin.NewProject(path, 1));
    testers = static_cast<CUserGroup*>(admin.GetUserGroupTable()->NewRecord());
    testers->SetName("Testers");
    ASSERT_EQ(admin.GetUserGroupTable()->AddRecord(testers), dbOK);
    bob = static_cast<CUser*>(admin.GetUserTable()->NewRecord());
    bob->SetLogin("bob");
    bob->SetPassword("");
    bob->SetUserGroupId(testers->GetId());
    ASSERT_EQ(admin.GetUserTable()->AddRecord(bob), dbOK);
    testers->AddMember(bob->GetId());
    ASSERT_EQ(admin.GetUserGroupTable()->UpdateRecord(testers), dbOK);
}

// That project new in admin and open in member as bob, who may still use
// right when the test takes it or the group away.
inline void OpenAsMember(CDBDoc& admin, CDBDoc& member, const std::string& path, uint32_t right,
                         CUserGroup*& testers, CUser*& bob)
{
    ASSERT_NO_FATAL_FAILURE(NewProjectWithMember(admin, path, testers, bob));
    ASSERT_TRUE(member.OpenProject(path, "bob", ""));
    ASSERT_TRUE(member.IsAllowed(right));
}
