// Tells of every test during which a write of a governed kind was made
// outside a passed act (CGovernedWriteWatch), and with
// ORV_UNNAMED_WRITES=fail in the environment fails it: a new road that
// writes without naming its command shows in the first test that takes it.
// Telling only is the default while fixtures that seed records through the
// document's tables with a user logged in are still being named
// (CFixtureAct). Linked into the test binaries whose libraries hold the
// document.
#include "app/WriteGate.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

namespace {

class CUnnamedWritesCheck : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo&) override { m_before = CGovernedWriteWatch::UnnamedInProcess(); }
    // Run before the result printer's (gtest ends in reverse order), so the
    // failure is this test's and is printed with it.
    void OnTestEnd(const testing::TestInfo&) override
    {
        const uint64_t now = CGovernedWriteWatch::UnnamedInProcess();
        if (now == m_before)
            return;
        const uint32_t kind = CGovernedWriteWatch::LastUnnamedKindInProcess();
        std::ostringstream words;
        words << now - m_before << " write(s) of a governed kind outside a passed act, the last of kind '"
              << std::string{char(kind >> 24), char(kind >> 16), char(kind >> 8), char(kind)}
              << "': the road must open its command's act (CPermittedAct) and pass it; a fixture's own "
                 "writes open a CFixtureAct";
        m_before = now;
        if (m_fail)
            ADD_FAILURE() << words.str();
        else
            std::fprintf(stderr, "note: %s\n", words.str().c_str());
    }
    uint64_t m_before = 0;
    const bool m_fail = [] {
        const char* mode = std::getenv("ORV_UNNAMED_WRITES");
        return mode && std::string(mode) == "fail";
    }();
};

// Before main: the listener list lives in the gtest singleton, which
// InitGoogleTest keeps.
const bool g_installed = [] {
    testing::UnitTest::GetInstance()->listeners().Append(new CUnnamedWritesCheck);
    return true;
}();

}  // namespace
