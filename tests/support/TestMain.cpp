// Test entry: keeps every run away from the user's own settings, secrets
// and temporary files by pointing the XDG folders at a scratch folder.
#include "platform/FailureCause.h"
#include "tests/support/ScratchHome.h"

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

namespace {
// A failure's words one test left untold are no later test's.
class CFreshFailureCause : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo&) override { ClearFailureCause(); }
};
}  // namespace

int main(int argc, char** argv)
{
    const std::string templ = MakeScratchHome("orv-home");
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    testing::InitGoogleTest(&argc, argv);
    testing::UnitTest::GetInstance()->listeners().Append(new CFreshFailureCause);
    const int rc = RUN_ALL_TESTS();
    std::error_code ec;
    if (!templ.empty())
        std::filesystem::remove_all(templ, ec);
    return rc;
}
