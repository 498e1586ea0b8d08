/*
 * Compares two paths by text first and by file identity second, and tests for a folder with lookup
 * errors answered as false.
 */
#include "app/PathChecks.h"

#include "platform/FileSystem.h"

#include <filesystem>
#include <system_error>

bool SameFile(const std::string& a, const std::string& b)
{
    if (a == b)
        return true;
    const auto ia = FileSystem().Identity(a);
    const auto ib = FileSystem().Identity(b);
    return ia && ib && *ia == *ib;
}

bool IsFolder(const std::string& path)
{
    std::error_code error;
    return std::filesystem::is_directory(path, error);
}
