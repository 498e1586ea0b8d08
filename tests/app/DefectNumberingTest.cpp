// Renumbering's plan: the numbers from the start on, skipping those in use
// only once one of them falls inside the range.
#include "app/DefectNumbering.h"

#include <gtest/gtest.h>

#include <vector>

TEST(DefectNumbering, RenumberingSkipsNumbersInUseOnlyAfterAClash)
{
    struct Case {
        const char* what;
        uint32_t start, count;
        std::vector<uint32_t> inUse;
        bool clash;
        std::vector<uint32_t> numbers;
    } cases[] = {
        {"inside", 10, 3, {11, 40}, true, {10, 12, 13}},
        {"just outside both ends", 10, 3, {13, 9}, false, {10, 11, 12}},
        {"on the start number", 10, 3, {10}, true, {11, 12, 13}},
        {"on the last number", 10, 3, {12}, true, {10, 11, 13}},
        {"every number", 1, 2, {1, 2, 3}, true, {4, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const RenumberPlan plan = PlanRenumber(c.start, c.count, c.inUse);
        EXPECT_EQ(plan.clash, c.clash);
        EXPECT_EQ(plan.numbers, c.numbers);
    }
}
