// Defect numbers: the Defect Numbering command's options and next number,
// and renumbering chosen defects. Both count every number the project file
// holds (ReadStoredDefectNumbers), also one another user added since the
// last refresh.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

class CDBDoc;
class CDefect;

// Stores the three numbering flags (0/1) when they changed and sets the
// next defect number when it changed from counterRead + 1; never below a
// number in use (said).
void ApplyDefectNumbering(CDBDoc& doc, const int flags[3], uint32_t next, uint32_t counterRead);

// Renumbering: the numbers from start on, one per defect, skipping the
// numbers in use when any of them falls inside start..start+n-1 (a clash).
struct RenumberPlan {
    bool clash = false;
    std::vector<uint32_t> numbers;
};
RenumberPlan PlanRenumber(uint32_t start, uint32_t count, std::vector<uint32_t> inUse);

struct RenumberedDefect {
    CDefect* defect;
    uint32_t oldNumber;
};

// What renumbering asks of the window that runs it: save writes one defect
// (false: not written, the defect read back); saved hears the outcome
// before the counter moves (the defects not written, and those renumbered).
struct RenumberSteps {
    std::function<bool(CDefect&)> save;
    std::function<void(const std::vector<CDefect*>& failed, const std::vector<RenumberedDefect>& renumbered)> saved;
};

// Renumbers defects (in their order) from start on; counter is the last
// defect number read before the user chose start. A clash asks first; the
// counter is raised past the numbers used, never lowered.
void RenumberDefects(CDBDoc& doc, const std::vector<CDefect*>& defects, uint32_t start, uint32_t counter,
                     const RenumberSteps& steps);
