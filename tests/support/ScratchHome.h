// A scratch folder standing in for the user's home: the XDG folders and
// HOME point into it, so that no test or fuzz run touches the user's own
// settings, secrets, state or temporary files. Empty when none was made.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

inline std::string MakeScratchHome(const std::string& prefix)
{
    std::string templ = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (!::mkdtemp(templ.data()))
        return {};
    for (const char* sub : {"config", "cache", "runtime", "data", "state"})
        std::filesystem::create_directories(templ + "/" + sub);
    std::filesystem::permissions(templ + "/runtime", std::filesystem::perms::owner_all);
    ::setenv("XDG_CONFIG_HOME", (templ + "/config").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (templ + "/cache").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (templ + "/runtime").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (templ + "/data").c_str(), 1);
    ::setenv("XDG_STATE_HOME", (templ + "/state").c_str(), 1);
    ::setenv("HOME", templ.c_str(), 1);
    return templ;
}
