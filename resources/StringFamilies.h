// The string-table families the code loads, as (base id, count). A test
// checks that every entry of every family exists.
#pragma once

#define ORV_STRING_FAMILIES(X) \
    X(20600, 5) \
    X(20700, 5) \
    X(20900, 6) \
    X(22400, 6) \
    X(23100, 5) \
    X(24500, 4) \
    X(24600, 9) \
    X(25100, 6) \
    X(20100, 3) \
    X(24900, 67) \
    X(20800, 5) \
    X(23000, 8) \
    X(23200, 6) \
    X(21200, 2) \
    X(21100, 3) \
    X(23400, 3) \
    X(23500, 3) \
    X(24400, 14) \
    X(22601, 5)
