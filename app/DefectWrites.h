// The list commands' writes of defects loaded earlier: each change made
// under the defect's edit lock to the defect as the file holds it
// (app/RecordWrites.h), the message to the other users, and what a
// command tells the user about the defects it could not change.
#pragma once

#include "app/RecordWrites.h"

#include <functional>
#include <string>
#include <vector>

class CDBDoc;
class CDefect;
class CPermittedAct;

// "#12", or the summary in quotes for an unnumbered defect.
std::string DefectName(const CDefect& defect);
// The names joined by ", ".
std::string DefectNames(const std::vector<CDefect*>& defects);
// The warning naming the defects a command could not write (none: nothing).
void ReportNotWritten(const std::vector<CDefect*>& failed);

// The change of a list command written to the defect under its edit lock,
// re-read first (change answers false to leave it).
LockedWrite WriteListedDefect(CDBDoc& doc, CDefect& defect, const std::function<bool(CDefect&)>& change);
// A command about to act on the defects catches up with the file first, so
// that limits another instance stored hold for it: with its permission
// (the command's, 0: none) denied now it gets no defect and the user is
// told; else the defects the refresh freed leave (named as deleted
// meanwhile unless goneIsDone: the command is a delete), those the user
// may no longer see are named (what: what happens to them) and left out.
// act: the command's act (app/WriteGate.h), which the permission's answer
// passes for the writes that follow.
std::vector<CDefect*> CaughtUpDefects(CDBDoc& doc, std::vector<CDefect*> defects, const char* what,
                                      uint32_t permission, bool goneIsDone = false, CPermittedAct* act = nullptr);

// Deletes the defect keeping it marked, under its edit lock, and takes it
// out of the list windows and the workbook (gone: deleted by another user
// already).
LockedWrite DeleteListedDefect(CDBDoc& doc, CDefect& defect);
// The list's Delete on the defects (asked already): each deleted under its
// lock; a defect another user deleted meanwhile counts as deleted, and the
// defects not deleted are named.
void DeleteListedDefects(CDBDoc& doc, const std::vector<CDefect*>& defects);
// After the defect was marked deleted here: its rows and its workbook entry.
void AfterListedDelete(CDBDoc& doc, CDefect& defect);
// The list's Duplicate on the defects (those in use left out already): each
// copy stored with data of its own for every attachment and, for a
// numbered source, a new number taken under the same hold of the file
// lock; the copies that could not be numbered or stored are named. The
// copies stored, in order.
std::vector<CDefect*> DuplicateListedDefects(CDBDoc& doc, const std::vector<CDefect*>& defects);

// What a list command learns of its defects and tells once it is done:
// those it could not write (the file refused, or someone took them
// meanwhile) and those another user deleted meanwhile, which then leave
// this program's windows.
class CListedOutcomes {
public:
    explicit CListedOutcomes(CDBDoc& doc) : m_doc(doc) {}
    // True when the defect was written. goneIsDone: a defect deleted
    // meanwhile is what the command wanted (a delete).
    bool Note(CDefect& defect, const LockedWrite& result, bool goneIsDone = false);
    bool AnyGone() const { return m_anyGone; }
    // The warnings; the windows let go of the deleted defects only with
    // CatchUp, once the command holds none of them any more.
    void Report();
    void CatchUp();

private:
    CDBDoc& m_doc;
    std::vector<CDefect*> m_failed;
    std::vector<CDefect*> m_inUse;
    std::vector<CDefect*> m_gone;
    bool m_anyGone = false;
};
