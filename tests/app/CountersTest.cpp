// Counters shared by several instances of one project file.
#include "tests/app/DocTestSupport.h"

#include "app/Counters.h"

#include <algorithm>
#include <set>
#include <thread>

// Checks that a stored counter gives out each number once and reports failures to its caller. The
// first test opens one file through two engines and increments from two threads, then compares the
// numbers received with the value stored. The second takes a counter through success, a lock held
// by another user and a missing record, first on the engine and then through the document.
TEST_F(DocTest, TwoEnginesNeverGetTheSameNumber)
{
    const std::string path = MakeFile(1);
    CDBEngine a, b;
    ASSERT_EQ(a.Open(path), 0u);
    ASSERT_EQ(b.Open(path), 0u);
    ASSERT_EQ(WriteCounter(a, kKindMisc, 7, 41, 0), 0u);

    constexpr int kEach = 150;
    std::vector<uint32_t> gotA, gotB;
    auto run = [](CDBEngine& engine, std::vector<uint32_t>& got) {
        for (int i = 0; i < kEach; ++i) {
            uint32_t value = 0;
            // A failed call only leaves its number out; the size check after the joins is what
            // reports it.
            if (IncrementCounter(engine, kKindMisc, 7, 0, value) == 0)
                got.push_back(value);
        }
    };
    // Each thread has its own engine and vector, so the two share only the file.
    std::thread ta(run, std::ref(a), std::ref(gotA));
    std::thread tb(run, std::ref(b), std::ref(gotB));
    ta.join();
    tb.join();

    ASSERT_EQ(gotA.size() + gotB.size(), size_t(2 * kEach));
    std::set<uint32_t> all(gotA.begin(), gotA.end());
    all.insert(gotB.begin(), gotB.end());
    // 300 distinct values with lowest 42 and highest 341 (41 + 300) leave no room for a gap or a
    // repeat.
    EXPECT_EQ(all.size(), size_t(2 * kEach));
    EXPECT_EQ(*all.begin(), 42u);
    EXPECT_EQ(*all.rbegin(), 41u + 2 * kEach);
    uint32_t stored = 0;
    EXPECT_EQ(ReadCounter(b, kKindMisc, 7, stored), 0u);
    EXPECT_EQ(stored, 41u + 2 * kEach);
}

TEST_F(DocTest, CounterEditLockAndFailures)
{
    const std::string path = MakeFile(1);
    CDBEngine a, b;
    ASSERT_EQ(a.Open(path), 0u);
    ASSERT_EQ(b.Open(path), 0u);
    ASSERT_EQ(a.LogIn(5), 0u);
    ASSERT_EQ(b.LogIn(6), 0u);
    ASSERT_EQ(WriteCounter(a, kKindMisc, 7, 41, 5), 0u);

    uint32_t value = 99;
    EXPECT_EQ(IncrementCounter(a, kKindMisc, 7, 5, value), 0u);
    EXPECT_EQ(value, 42u);

    // Another live user holds the edit lock: 1001, 0, nothing changed.
    ASSERT_EQ(b.LockRecord(kKindMisc, 7, 6), 0u);
    EXPECT_EQ(IncrementCounter(a, kKindMisc, 7, 5, value), uint32_t(dbRecordLocked));
    // The last success left 42 here, so 0 shows that the refused call overwrote it.
    EXPECT_EQ(value, 0u);
    ASSERT_EQ(b.UnlockRecord(kKindMisc, 7), 0u);
    uint32_t stored = 0;
    EXPECT_EQ(ReadCounter(a, kKindMisc, 7, stored), 0u);
    EXPECT_EQ(stored, 42u);
    // The edit lock is not left behind.
    bool locked = true;
    EXPECT_EQ(a.GetRecordLock(kKindMisc, 7, locked), 0u);
    EXPECT_FALSE(locked);

    // A missing counter is an error that reaches the caller.
    value = 99;
    EXPECT_EQ(IncrementCounter(a, kKindMisc, 6, 0, value), uint32_t(dbNoRecord));
    EXPECT_EQ(value, 0u);

    // The document: the import sequence number.
    OpenDoc(path);
    value = 99;
    EXPECT_EQ(doc->GetCounter6(value), dbNoRecord);
    EXPECT_EQ(value, 0u);
    // Storing 0 creates the record that was missing above, so the next call gives 1.
    ASSERT_EQ(doc->WriteCounter(kKindMisc, 6, 0), 0u);
    EXPECT_EQ(doc->GetCounter6(value), dbOK);
    EXPECT_EQ(value, 1u);
    EXPECT_EQ(doc->GetCounter6(value), dbOK);
    EXPECT_EQ(value, 2u);
}
