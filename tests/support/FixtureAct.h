// A test's own writes made on purpose outside every user road (setting up
// its fixture while a user is logged in): named as such, so the check of
// unnamed writes passes them.
#pragma once

#include "app/WriteGate.h"

class CFixtureAct : public CPermittedAct {
public:
    explicit CFixtureAct(CDBDoc& doc) : CPermittedAct(doc, 0) { PassAsFixture(); }
};
