// Switching a project between single-user and multi-user use. Going
// multi-user makes sure someone can log in (an "admin" person when nobody
// has a login) and offers a group to the logins that have none.
#pragma once

#include <cstdint>

class CDBDoc;

// mode 0 single-user, 1 multi-user; false when refused or failed (said).
bool SwitchProjectMode(CDBDoc& doc, uint16_t mode);
