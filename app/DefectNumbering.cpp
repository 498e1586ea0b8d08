#include "app/DefectNumbering.h"

#include "app/CommandText.h"
#include "app/Counters.h"
#include "app/DBDoc.h"
#include "app/DocCommands.h"
#include "app/DefectWrites.h"
#include "app/MailServices.h"
#include "app/HeldFileLock.h"
#include "app/ProjectSettings.h"
#include "foundation/WarningBox.h"
#include "model/Defect.h"
#include "model/DefectTable.h"
#include "platform/UserInterface.h"
#include "store/DBEngine.h"
#include "store/DBStatus.h"
#include "store/FourCC.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

std::string RecordOf(uint32_t i, uint32_t n)
{
    char text[64];
    std::snprintf(text, sizeof text, "Renumbering record %u of %u", i, n);
    return text;
}

}  // namespace

void ApplyDefectNumbering(CDBDoc& doc, const int flags[3], uint32_t next, uint32_t counterRead)
{
    NumberingOptions& options = doc.Numbering();
    bool changed = false;
    for (int i = 0; i < 3; ++i)
        if ((options.bytes[i] != 0) != (flags[i] != 0)) {
            options.bytes[i] = flags[i] ? 1 : 0;
            changed = true;
        }
    if (changed)
        if (const uint32_t s = doc.SaveNumberingOptions())
            WarningBox(FormatInt("Error %d occured while saving the numbering options.", s));
    if (next == counterRead + 1 || next == 0)
        return;
    CDBEngine& engine = *doc.GetEngine();
    // Read, check and write under one hold of the file lock: another user
    // may number defects meanwhile.
    CHeldFileLock lock(engine);
    if (lock.Status()) {
        WarningBox(FormatInt("Error %d occured while setting the next defect number.", lock.Status()));
        return;
    }
    uint32_t counter = 0;
    if (const uint32_t s = doc.ReadCounter(kKindMisc, kMiscLastDefectNumber, counter)) {
        WarningBox(FormatInt("Error %d occured while setting the next defect number.", s));
        return;
    }
    if (next > counterRead + 1) {
        if (counter >= next - 1)
            return;
    } else {
        std::vector<StoredDefectNumber> numbers;
        if (const DBStatus s = ReadStoredDefectNumbers(engine, *doc.GetDefectTable(), numbers)) {
            WarningBox(FormatInt("Error %d occured while setting the next defect number.", s));
            return;
        }
        uint32_t highest = 0;
        for (const StoredDefectNumber& n : numbers)
            highest = std::max(highest, n.number);
        if (next <= highest) {
            WarningBox("You must enter a defect number that is higher than the highest defect number.");
            return;
        }
    }
    if (const uint32_t s = doc.WriteCounter(kKindMisc, kMiscLastDefectNumber, next - 1))
        WarningBox(FormatInt("Error %d occured while setting the next defect number.", s));
}


RenumberPlan PlanRenumber(uint32_t start, uint32_t count, std::vector<uint32_t> inUse)
{
    RenumberPlan plan;
    const uint64_t last = uint64_t(start) + count - 1;
    for (uint32_t n : inUse)
        if (n >= start && n <= last)
            plan.clash = true;
    std::sort(inUse.begin(), inUse.end());
    uint64_t k = start;
    for (uint32_t i = 0; i < count; ++i) {
        if (plan.clash)
            while (std::binary_search(inUse.begin(), inUse.end(), uint32_t(k)))
                ++k;
        plan.numbers.push_back(uint32_t(k));
        ++k;
    }
    return plan;
}

namespace {

// The numbers the file's defects hold, those of the given ids aside.
DBStatus NumbersInUse(CDBDoc& doc, const std::vector<uint32_t>& exceptIds, std::vector<uint32_t>& inUse)
{
    inUse.clear();
    std::vector<StoredDefectNumber> stored;
    CDBEngine* engine = doc.GetEngine();
    if (!engine || !doc.GetDefectTable())
        return dbNoFile;
    if (const DBStatus status = ReadStoredDefectNumbers(*engine, *doc.GetDefectTable(), stored))
        return status;
    for (const StoredDefectNumber& d : stored)
        if (d.number && !std::binary_search(exceptIds.begin(), exceptIds.end(), d.id))
            inUse.push_back(d.number);
    return dbOK;
}

}  // namespace

void RenumberDefects(CDBDoc& doc, const std::vector<CDefect*>& given, uint32_t start, uint32_t counter,
                     const RenumberSteps& steps)
{
    const std::vector<CDefect*> defects = CaughtUpDefects(doc, given, "They will not be renumbered.", kPermRenumberDefects);
    const uint32_t n = uint32_t(defects.size());
    CDBEngine* engine = doc.GetEngine();
    if (n == 0 || !engine)
        return;
    // Clashes count against every defect the file holds, shown or not.
    std::vector<uint32_t> selectedIds;
    for (CDefect* defect : defects)
        selectedIds.push_back(defect->GetId());
    std::sort(selectedIds.begin(), selectedIds.end());
    auto cannot = [](uint32_t status) {
        UI().Warning(FormatInt("Cannot complete command. Database error %lld", int(status)));
    };
    std::vector<uint32_t> inUse;
    if (const DBStatus status = NumbersInUse(doc, selectedIds, inUse)) {
        cannot(status);
        return;
    }
    if (PlanRenumber(start, n, inUse).clash &&
        UI().MessageBox("Renumbering will result in duplicate defect numbers. When duplicate numbers are "
                        "encountered, the next available number will be used.",
                        MsgIcon::exclamation, MsgButtons::okCancel, IDOK) != IDOK)
        return;

    CListedOutcomes outcomes(doc);
    std::vector<RenumberedDefect> renumbered;
    const StatusBoxId box = UI().CreateStatusBox(RecordOf(1, n));
    {
        // Every road that takes a number from the counter stores its defect
        // under the same hold of the file lock: under it, the numbers the
        // file holds are all the numbers given.
        CHeldFileLock lock(*engine);
        DBStatus status = DBStatus(lock.Status());
        if (status == dbOK)
            status = NumbersInUse(doc, selectedIds, inUse);
        if (status != dbOK) {
            UI().DestroyStatusBox(box);
            cannot(status);
            return;
        }
        // A clash that arose since the question is skipped too, as it said.
        const RenumberPlan plan = PlanRenumber(start, n, inUse);
        const uint32_t highest = *std::max_element(plan.numbers.begin(), plan.numbers.end());
        // Reserved before the first save; never lowered, since another
        // instance may have moved the counter meanwhile.
        if (highest > counter)
            if (const uint32_t s = doc.RaiseCounter(kKindMisc, kMiscLastDefectNumber, highest)) {
                UI().DestroyStatusBox(box);
                UI().Warning(FormatInt("The defect number counter could not be written (database error %lld). "
                                       "No defect was renumbered.",
                                       s));
                return;
            }
        for (uint32_t i = 0; i < n; ++i) {
            UI().SetStatusBoxText(box, RecordOf(i + 1, n));
            CDefect* defect = defects[i];
            uint32_t old = 0;
            const LockedWrite written = WriteListedDefect(doc, *defect, [&](CDefect& fresh) {
                old = fresh.GetNumber();
                fresh.SetNumber(plan.numbers[i]);
                return true;
            });
            if (!outcomes.Note(*defect, written))
                continue;
            renumbered.push_back({defect, old});
            doc.NotifyDefectChanged(defect, true);
        }
    }
    UI().DestroyStatusBox(box);
    outcomes.Report();
    if (steps.saved)
        steps.saved(renumbered);
    if (!renumbered.empty())
        UI().MessageBox(renumbered.size() == 1 ? std::string("1 defect was renumbered.")
                                               : FormatInt("%lld defects were renumbered.", static_cast<long long>(renumbered.size())),
                        MsgIcon::information, MsgButtons::ok);
    outcomes.CatchUp();
}

void AssignDefectNumbers(CDBDoc& doc, const std::vector<CDefect*>& given)
{
    const std::vector<CDefect*> defects = CaughtUpDefects(doc, given, "They will not be numbered.", kPermNumberDefects);
    CDBEngine* engine = doc.GetEngine();
    if (defects.empty() || !engine)
        return;
    const uint32_t count = uint32_t(defects.size());
    auto text = [&](uint32_t i) {
        char line[64];
        std::snprintf(line, sizeof line, "Numbering record %u of %u", i, count);
        return std::string(line);
    };
    const StatusBoxId box = UI().CreateStatusBox(text(1));
    CListedOutcomes outcomes(doc);
    uint32_t numbered = 0;
    uint32_t failure = 0;
    for (uint32_t i = 0; i < count && !failure; ++i) {
        UI().SetStatusBoxText(box, text(i + 1));
        CDefect* defect = defects[i];
        // The number is taken and stored in one hold of the file lock: a
        // renumbering reads numbers in use only under it.
        CHeldFileLock lock(*engine);
        if (lock.Status()) {
            failure = lock.Status();
            break;
        }
        const LockedWrite written = WriteListedDefect(doc, *defect, [&](CDefect& fresh) {
            if (fresh.GetNumber() != 0)
                return false;  // numbered by another user meanwhile
            uint32_t number = 0;
            const uint32_t status = doc.IncrementCounter(kKindMisc, kMiscLastDefectNumber, number);
            if (status != dbOK || number == 0) {
                failure = status ? status : dbUnknownError;
                return false;
            }
            fresh.SetNumber(number);
            return true;
        });
        if (!outcomes.Note(*defect, written))
            continue;
        ++numbered;
        doc.NotifyDefectChanged(defect, true);
        MailService().NotifyNewDefect(doc, *defect);
    }
    UI().DestroyStatusBox(box);
    outcomes.Report();
    if (failure == dbRangeEnd) {
        UI().Warning(DefectNumbersEndText(std::to_string(numbered) + " of " + std::to_string(count) +
                                          " defects were numbered."));
    } else if (failure) {
        char line[200];
        std::snprintf(line, sizeof line,
                      "The defect number counter could not be read (database error %u). %u of %u defects were "
                      "numbered.",
                      failure, numbered, count);
        UI().Warning(line);
    }
    MailService().DeliverQueuedMail();
    outcomes.CatchUp();
}
