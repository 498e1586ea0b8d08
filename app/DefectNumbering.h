// Defect numbers: the Defect Numbering command's options and next number,
// numbering unnumbered defects, and renumbering chosen defects. Both count every number the project file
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

// What renumbering asks of the window that runs it: saved hears the
// defects renumbered, once the file lock is given back.
struct RenumberSteps {
    std::function<void(const std::vector<RenumberedDefect>& renumbered)> saved;
};

// Renumbers defects (in their order) from start on; counter is the last
// defect number read before the user chose start. A clash asks first.
// The run holds the file lock: it reads the numbers in use again, raises
// the counter past the numbers it gives before its first save (never
// lowering it), and writes each defect under its edit lock as the file
// holds it, so that no add and no other renumbering can get one of its
// numbers. (Every road that takes a number from the counter stores its
// defect under the same hold of the file lock.)
void RenumberDefects(CDBDoc& doc, const std::vector<CDefect*>& defects, uint32_t start, uint32_t counter,
                     const RenumberSteps& steps);

// Numbers the unnumbered defects from the counter, in their order: each
// number taken and its defect written under one hold of the file lock, a
// defect numbered meanwhile left as it is; mails each one as new.
void AssignDefectNumbers(CDBDoc& doc, const std::vector<CDefect*>& defects);
