/*
 * Checks the string table as data: the members of a family have consecutive ids from its base, and
 * all of them must exist in the table.
 */
#include "platform/StringTable.h"
#include "resources/StringFamilies.h"
#include "resources/StringTableData.h"

#include <gtest/gtest.h>

#include <vector>

namespace {
struct Family {
    uint32_t base;
    uint32_t count;
};

const std::vector<Family> kFamilies = {
#define X(base, count) {base, count},
    ORV_STRING_FAMILIES(X)
#undef X
};
}  // namespace

TEST(StringFamilies, EveryFamilyEntryExists)
{
    for (const Family& f : kFamilies) {
        EXPECT_GT(f.count, 0u) << "family " << f.base;
        for (uint32_t i = 0; i < f.count; ++i)
            EXPECT_TRUE(HasTableString(f.base + i)) << "family " << f.base << " index " << i + 1;
    }
}

TEST(StringFamilies, IdsAscendAndFitSixteenBits)
{
    const StringTableEntry* e = StringTableEntries();
    for (size_t i = 0; i < StringTableSize(); ++i) {
        EXPECT_LE(e[i].id, 0xFFFFu);
        // Strictly smaller, so a duplicate id fails as well as one out of order; the first entry
        // has no predecessor to compare.
        if (i > 0) {
            EXPECT_LT(e[i - 1].id, e[i].id) << "after id " << e[i - 1].id;
        }
    }
}
