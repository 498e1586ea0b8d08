// One-word counter records ('misc' items 5, 6 and 7, or any kind and id
// holding one big-endian u32). In a file opened with locking every read,
// increment and write runs under the file lock, so two instances never get
// the same number; a logged-in user also takes the record's edit lock, as
// older instances do.
#pragma once

#include "store/DBStatus.h"

#include <cstdint>
#include <string>
#include <vector>

class CDBEngine;
class CDefectTable;

// value is 0 unless the answer is 0.
uint32_t ReadCounter(CDBEngine& engine, uint32_t kind, uint32_t id, uint32_t& value);
// userId 0: nobody is logged in. Replaces the record, or writes it with the
// id when it is missing.
uint32_t WriteCounter(CDBEngine& engine, uint32_t kind, uint32_t id, uint32_t value, uint32_t userId);
// value is the new number, 0 unless the answer is 0; a failure changes
// nothing. 1001 when another live instance holds the edit lock; dbRangeEnd
// when the counter stands at highest or above.
uint32_t IncrementCounter(CDBEngine& engine, uint32_t kind, uint32_t id, uint32_t userId, uint32_t& value,
                          uint32_t highest = 0xFFFFFFFF);
// What a user told that the defect counter is at its end reads, with what
// became of the defects (a sentence of its own, or empty).
std::string DefectNumbersEndText(const std::string& outcome);
// Makes the counter at least atLeast (never lowers it), under the same
// locks; value is the counter afterwards.
uint32_t RaiseCounter(CDBEngine& engine, uint32_t kind, uint32_t id, uint32_t userId, uint32_t atLeast,
                      uint32_t& value);

// The defect numbers in use, as the project file holds them: read under the
// file lock in one pass, so that a defect another copy added since the last
// refresh counts, and so does one marked deleted and not yet purged. An
// image no reader accepts holds no number. Defect numbering and
// renumbering both ask it; 0 or the first failure of the file.
struct StoredDefectNumber {
    uint32_t id = 0;
    uint32_t number = 0;
};
DBStatus ReadStoredDefectNumbers(CDBEngine& engine, CDefectTable& defects, std::vector<StoredDefectNumber>& numbers);

// The last-defect-number counter ('misc' item 7) made at least the highest
// number the loaded defects hold (a recovered copy may have kept an older
// image of it). before is the counter as it stood and highest that number;
// raised says whether it had to be raised.
struct CounterRepair {
    uint32_t before = 0;
    uint32_t highest = 0;
    bool raised = false;
};
DBStatus RaiseDefectCounterPastNumbers(CDBEngine& engine, CDefectTable& defects, uint32_t userId,
                                       CounterRepair& repair);
// The same for a highest number already known (the start's read of the
// defects finds it on the way).
DBStatus RaiseDefectCounterTo(CDBEngine& engine, uint32_t highest, uint32_t userId, CounterRepair& repair);
