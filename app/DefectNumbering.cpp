#include "app/DefectNumbering.h"

#include "app/CommandText.h"
#include "app/Counters.h"
#include "app/DBDoc.h"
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

void RenumberDefects(CDBDoc& doc, const std::vector<CDefect*>& defects, uint32_t start, uint32_t counter,
                     const RenumberSteps& steps)
{
    const uint32_t n = uint32_t(defects.size());
    // Clashes count against every defect the file holds, shown or not.
    std::vector<uint32_t> selectedIds;
    for (CDefect* defect : defects)
        selectedIds.push_back(defect->GetId());
    std::sort(selectedIds.begin(), selectedIds.end());
    std::vector<StoredDefectNumber> stored;
    CDBEngine* engine = doc.GetEngine();
    if (const DBStatus status = engine && doc.GetDefectTable()
                                    ? ReadStoredDefectNumbers(*engine, *doc.GetDefectTable(), stored)
                                    : DBStatus(dbNoFile)) {
        UI().Warning(FormatInt("Cannot complete command. Database error %lld", int(uint32_t(status))));
        return;
    }
    std::vector<uint32_t> inUse;
    for (const StoredDefectNumber& d : stored)
        if (d.number && !std::binary_search(selectedIds.begin(), selectedIds.end(), d.id))
            inUse.push_back(d.number);
    const RenumberPlan plan = PlanRenumber(start, n, inUse);
    if (plan.clash &&
        UI().MessageBox("Renumbering will result in duplicate defect numbers. When duplicate numbers are "
                        "encountered, the next available number will be used.",
                        MsgIcon::exclamation, MsgButtons::okCancel, IDOK) != IDOK)
        return;
    const StatusBoxId box = UI().CreateStatusBox(RecordOf(1, n));
    std::vector<RenumberedDefect> renumbered;
    std::vector<CDefect*> failed;
    uint32_t lastUsed = 0;
    for (uint32_t i = 0; i < n; ++i) {
        UI().SetStatusBoxText(box, RecordOf(i + 1, n));
        CDefect* defect = defects[i];
        const uint32_t old = defect->GetNumber();
        const uint32_t k = plan.numbers[i];
        defect->SetNumber(k);
        if (!steps.save(*defect)) {
            failed.push_back(defect);
            continue;
        }
        lastUsed = std::max(lastUsed, k);
        renumbered.push_back({defect, old});
        doc.NotifyDefectChanged(defect, true);
    }
    steps.saved(failed, renumbered);
    // Never backwards: another instance may have moved the counter meanwhile.
    if (lastUsed > counter)
        if (const uint32_t status = doc.RaiseCounter(kKindMisc, kMiscLastDefectNumber, lastUsed))
            UI().Warning(FormatInt("The defect number counter could not be written (database error %lld).", status));
    UI().DestroyStatusBox(box);
    if (!renumbered.empty())
        UI().MessageBox(renumbered.size() == 1 ? std::string("1 defect was renumbered.")
                                               : FormatInt("%lld defects were renumbered.", static_cast<long long>(renumbered.size())),
                        MsgIcon::information, MsgButtons::ok);
}
