// The string-table families the code loads, as (base id, count). A test
// checks that every entry of every family exists.
#pragma once

#define ORV_STRING_FAMILIES(X)
