// Test entry: keeps every run away from the user's own settings, secrets
// and temporary files by pointing the XDG folders at a scratch folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

// fontconfig keeps its caches until the process ends.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

int main(int argc, char** argv)
{
    std::string templ = "/tmp/orv-home-XXXXXX";
    if (::mkdtemp(templ.data())) {
        for (const char* sub : {"config", "cache", "runtime", "data", "state"})
            std::filesystem::create_directories(templ + "/" + sub);
        std::filesystem::permissions(templ + "/runtime", std::filesystem::perms::owner_all);
        ::setenv("XDG_CONFIG_HOME", (templ + "/config").c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (templ + "/cache").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", (templ + "/runtime").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (templ + "/data").c_str(), 1);
        ::setenv("XDG_STATE_HOME", (templ + "/state").c_str(), 1);
        ::setenv("HOME", templ.c_str(), 1);
    }
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    testing::InitGoogleTest(&argc, argv);
    const int rc = RUN_ALL_TESTS();
    std::error_code ec;
    std::filesystem::remove_all(templ, ec);
    return rc;
}
