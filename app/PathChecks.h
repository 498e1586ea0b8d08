// Questions about paths the document's commands ask before they write.
#pragma once

#include <string>

// The same file by name, or by identity when the names differ (a link, a
// name that differs in case where case does not count).
bool SameFile(const std::string& a, const std::string& b);
bool IsFolder(const std::string& path);
