// What this machine says about itself for a captured configuration: the
// operating system's name and release, the processor architecture and
// the physical memory. Nothing names the host or the user.
#pragma once

#include <cstdint>
#include <string>

struct SystemFacts {
    std::string osName;     // "Linux"
    std::string osRelease;  // the kernel release
    std::string machine;    // "x86_64", "aarch64", ...
    uint64_t memoryBytes = 0;
};

// Empty fields for what the system does not tell.
SystemFacts ReadSystemFacts();
