// Switching a project between single-user and multi-user use. Going
// multi-user makes sure someone can log in (an "admin" person, stored
// before the mode, unless a user can log on and work: CUser::HasUsableLogin
// with no group or one that reads) and offers a group to the logins that
// have none. The security item's mode is the write that commits: a
// failure before it puts everything back, a failure after it changes
// nothing that decides who can log in.
#pragma once

#include <cstdint>

class CDBDoc;

// mode 0 single-user, 1 multi-user; false when refused or failed (said),
// the project then as it was.
bool SwitchProjectMode(CDBDoc& doc, uint16_t mode);
