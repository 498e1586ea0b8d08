// libFuzzer's entry into one target, chosen when the program is built.
#include "tests/fuzz/targets/FuzzTargets.h"

#include <cstdlib>
#include <cstring>

namespace {

int (*Target())(const uint8_t*, size_t)
{
    static int (*run)(const uint8_t*, size_t) = [] {
        for (const FuzzTarget& t : FuzzTargets())
            if (std::strcmp(t.name, ORV_FUZZ_TARGET) == 0)
                return t.run;
        std::abort();
    }();
    return run;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return Target()(data, size);
}
