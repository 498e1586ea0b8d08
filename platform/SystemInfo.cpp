/*
 * Fills the facts from two independent system calls; one that fails leaves just its own fields at
 * their defaults.
 */
#include "platform/SystemInfo.h"

#include <sys/sysinfo.h>
#include <sys/utsname.h>

SystemFacts ReadSystemFacts()
{
    SystemFacts facts;
    struct utsname names {};
    if (uname(&names) == 0) {
        facts.osName = names.sysname;
        facts.osRelease = names.release;
        facts.machine = names.machine;
    }
    struct sysinfo info {};
    // totalram counts units of mem_unit bytes, hence the product.
    if (sysinfo(&info) == 0)
        facts.memoryBytes = uint64_t(info.totalram) * uint64_t(info.mem_unit ? info.mem_unit : 1);
    return facts;
}
