// The one test of which defects a user's group lets the user see and work
// with, asked by every road that shows or opens a defect: with "only the
// defects they added" the defects whose first reported-by entry names the
// user, and with a visibility filter the defects that pass it (a filter
// that is gone passes none). Nobody logged in limits nothing. Deleted
// defects are the caller's to leave out.
#pragma once

#include <cstdint>
#include <vector>

class CDBDocBase;
class CDefect;
class CDefectTable;
class CFilterBase;
class CUser;

class CDefectVisibility {
public:
    // Prepares the group's filter once for a run of Passes.
    explicit CDefectVisibility(const CUser* viewer);
    // The logged-in user of the document (none: nobody).
    explicit CDefectVisibility(CDBDocBase* doc);

    bool Passes(const CDefect& defect) const;
    bool LimitsAny() const { return m_ownOnly || m_filter; }

    // The same test for a caller that prepared the group's filter for its
    // own run (the defect list, once per fill).
    static bool PassesPrepared(const CUser& viewer, const CDefect& defect);
    // Keeps, in order, the defects that pass; the filter matches them in
    // runs. The group's filter is prepared as for PassesPrepared.
    static void KeepPassingPrepared(const CUser& viewer, std::vector<CDefect*>& defects);

private:
    CDefectVisibility(uint32_t viewerId, bool ownOnly, const CFilterBase* filter)
        : m_viewerId(viewerId), m_ownOnly(ownOnly), m_filter(filter)
    {
    }

    uint32_t m_viewerId = 0;
    bool m_ownOnly = false;
    const CFilterBase* m_filter = nullptr;
};

// Keeps, in order, the defects the prepared filter passes, matched in runs.
void KeepDefectsMatching(const CFilterBase& filter, uint32_t userId, std::vector<CDefect*>& defects);

// The defects of the table not deleted that the filter passes (none: every
// one) and that the user's group lets the user see, in list order: the
// table's Select with the filter for predicate, but the filter, prepared
// by the caller, matches the defects in runs, which is what makes a report
// of many defects fast.
std::vector<CDefect*> SelectDefectsPassing(CDefectTable& table, const CFilterBase* filter, uint32_t userId);

// One defect; the group's filter is prepared for this call.
bool UserMaySeeDefect(const CUser* viewer, const CDefect& defect);
