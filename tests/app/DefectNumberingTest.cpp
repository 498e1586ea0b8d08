// Renumbering's plan: the numbers from the start on, skipping those in use
// only once one of them falls inside the range.
#include "app/DefectNumbering.h"

#include <gtest/gtest.h>

#include <vector>

TEST(DefectNumbering, RenumberingSkipsNumbersInUseOnlyAfterAClash)
{
    RenumberPlan plan = PlanRenumber(10, 3, {11, 40});
    EXPECT_TRUE(plan.clash);
    EXPECT_EQ(plan.numbers, (std::vector<uint32_t>{10, 12, 13}));
    plan = PlanRenumber(10, 3, {13, 9});
    EXPECT_FALSE(plan.clash);
    EXPECT_EQ(plan.numbers, (std::vector<uint32_t>{10, 11, 12}));
    plan = PlanRenumber(1, 2, {1, 2, 3});
    EXPECT_EQ(plan.numbers, (std::vector<uint32_t>{4, 5}));
}
