// Recovering a damaged project as the user sees it: what the new file
// holds, told by kind; the settings items an open needs rebuilt with their
// defaults when they were lost or do not read (said); a multi-user copy
// nobody can work in (no user left, customers being none, or every user's
// group lost) offered as a single-user project; then the copy offered for
// opening, with its mode and who can log on to it.
#pragma once

#include <string>

// The recovered file when the user wants it opened; empty otherwise (also
// when nothing was recovered or the copy cannot be opened, which has been
// told).
std::string RecoverProject(const std::string& damagedPath);
