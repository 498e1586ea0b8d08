// The list commands' writes of defects loaded earlier: each rewrite or
// delete under the defect's edit lock, the message to the other users, and
// how the commands name defects in what they tell the user.
#pragma once

#include <string>
#include <vector>

class CDBDoc;
class CDefect;

// "#12", or the summary in quotes for an unnumbered defect.
std::string DefectName(const CDefect& defect);
// The names joined by ", ".
std::string DefectNames(const std::vector<CDefect*>& defects);
// The warning naming the defects a command could not write (none: nothing).
void ReportNotWritten(const std::vector<CDefect*>& failed);

// Takes the edit lock, stamps and rewrites the defect, gives the lock
// back and tells the other users; on a failure the defect is read back
// from the file and false is answered.
bool SaveListedDefect(CDBDoc& doc, CDefect& defect, bool postMessage = true);
// Deletes the defect keeping it marked, under its edit lock, and takes it
// out of the list windows and the workbook; false when the file refused.
bool DeleteListedDefect(CDBDoc& doc, CDefect& defect);
