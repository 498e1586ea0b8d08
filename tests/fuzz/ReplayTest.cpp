// Every fuzz target's corpus, replayed through the same entry points the
// fuzzer drives: the seeds the program writes and the inputs kept in
// tests/fuzz/corpus/<target>/ (what fuzzing found that mattered). Under the
// sanitizers of the test build a fault in any reader fails here.
#include "tests/fuzz/targets/FuzzTargets.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

std::vector<uint8_t> Bytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

class CorpusReplay : public ::testing::TestWithParam<FuzzTarget> {};

}  // namespace

TEST_P(CorpusReplay, EveryInputRunsThrough)
{
    const FuzzTarget target = GetParam();
    size_t inputs = 0;
    for (const std::vector<uint8_t>& seed : FuzzSeeds(target.name)) {
        SCOPED_TRACE("seed " + std::to_string(inputs));
        EXPECT_EQ(target.run(seed.data(), seed.size()), 0);
        ++inputs;
    }
    EXPECT_GT(inputs, 0u) << "the program wrote no seeds";
    const std::filesystem::path kept = std::filesystem::path(ORV_FUZZ_CORPUS_DIR) / target.name;
    if (std::filesystem::is_directory(kept))
        for (const auto& entry : std::filesystem::directory_iterator(kept)) {
            SCOPED_TRACE(entry.path().string());
            const std::vector<uint8_t> input = Bytes(entry.path());
            EXPECT_EQ(target.run(input.data(), input.size()), 0);
            ++inputs;
        }
    // Empty and one-byte inputs: the shortest of everything.
    for (size_t size : {size_t(0), size_t(1)}) {
        SCOPED_TRACE(testing::Message() << "size " << size);
        const uint8_t zero[1] = {0};
        EXPECT_EQ(target.run(zero, size), 0);
    }
}

// The targets the entry points name are the build's list, in its order
// (the libFuzzer programs and ./run are made from that list).
TEST(FuzzTargetList, TheEntryPointsAreTheBuildsListOfTargets)
{
    std::string names;
    for (const FuzzTarget& target : FuzzTargets())
        names += (names.empty() ? "" : " ") + std::string(target.name);
    EXPECT_EQ(names, ORV_FUZZ_TARGET_NAMES);
}

INSTANTIATE_TEST_SUITE_P(Fuzz, CorpusReplay, ::testing::ValuesIn(FuzzTargets()),
                         [](const ::testing::TestParamInfo<FuzzTarget>& p) { return std::string(p.param.name); });
