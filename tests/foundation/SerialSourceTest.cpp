#include "foundation/SerialSource.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

namespace {

struct TestSerials;

}  // namespace

// The start builds defects on several threads at once: their entries and
// events still get identities of their own.
TEST(SerialSource, ThreadsTakingAtOnceNeverShareANumber)
{
    constexpr int kThreads = 4, kEach = 5000;
    std::vector<std::vector<uint32_t>> taken(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&taken, t] {
            for (int i = 0; i < kEach; ++i)
                taken[t].push_back(TakeSerial<TestSerials>());
        });
    for (std::thread& t : threads)
        t.join();
    std::set<uint32_t> all;
    for (const auto& numbers : taken)
        all.insert(numbers.begin(), numbers.end());
    EXPECT_EQ(all.size(), size_t(kThreads * kEach));
    EXPECT_EQ(all.count(0), 0u);  // 0 stays "none"
}
