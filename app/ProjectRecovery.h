// Recovering a damaged project as the user sees it: what the new file
// holds, told by kind; a multi-user copy without any person (nobody could
// log on to it, its defects out of reach) offered as a single-user
// project; then the copy offered for opening.
#pragma once

#include <string>

// The recovered file when the user wants it opened; empty otherwise (also
// when nothing was recovered, which has been told).
std::string RecoverProject(const std::string& damagedPath);
