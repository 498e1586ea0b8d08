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
// the project then as it was. Gone multi-user, the file is shared at once
// (the single-user hold goes) and the user who switched is logged in, or
// told how to log in.
bool SwitchProjectMode(CDBDoc& doc, uint16_t mode);

class CDBEngine;

// The open: a file whose access type disagrees with the security item's
// mode (a switch cut short between its two writes, or a failed write of
// the access type) gets the access type of its mode. Single-user with
// shared access is set single-user only while no other instance has the
// file open, and then holds the file as a single-user open does; with
// another instance on it, kOpenSingleUserInUse (a single-user project
// opens in one instance; of openers meeting it at once, one wins).
// Multi-user on a file opened single-user (held by this instance alone) is
// shared. Any other status leaves the file as it was (said) and 0 is
// answered: the open goes on as the file says.
uint32_t MatchAccessTypeToMode(CDBEngine& engine, uint16_t mode);
