// A computer's description as the configuration pages edit it, and the
// capture that fills five of its boxes from the running machine. The
// mapping is plain data in, texts out, so that every code can be tested.
#pragma once

#include <cstdint>
#include <string>

class CSystemConfig;

// The CPU and Peripherals pages' values. Texts as typed (other hardware
// with CR line ends, as stored); flags 0 or 1.
struct ConfigValues {
    std::string model, brand, cpuType, cpuSpeed, ram, rom, videoController, hardDiskType, hardDiskSize;
    std::string osName, osVersion;
    uint8_t multipleMonitors = 0;
    uint8_t hasCDROM = 0, hasModem = 0, hasPrinter = 0, hasScanner = 0;
    std::string cdrom, modem, printer, scanner, otherHardware;

    void LoadFrom(const CSystemConfig& config);
    void StoreInto(CSystemConfig& config) const;
    bool operator==(const ConfigValues&) const = default;
};

// What the capture reads. The platform and processor codes are those of
// the older systems the stored files come from (-1 / 0: not known); the
// names are this machine's own and stand in where no code is known.
struct ConfigFacts {
    int platformId = -1;  // 0 Win32s, 1 Windows 95, 2 Windows NT
    int majorVersion = 0, minorVersion = 0;
    uint32_t processorType = 0;  // 386, 486, 586, 4000, 21064
    std::string osName, osRelease, machine;
    uint64_t memoryBytes = 0;
    std::string printerEntry;  // "name" or "name,driver,port"; empty: none
};

struct CapturedConfig {
    std::string osName, osVersion, cpuType, ram;
    bool printer = false;
    std::string printerModel;
};

CapturedConfig MapConfigFacts(const ConfigFacts& facts);
// The five boxes take the captured texts; the others keep theirs.
void ApplyCapture(const CapturedConfig& captured, ConfigValues& values);
// This machine (uname, sysinfo) with the given printer entry.
ConfigFacts ReadMachineFacts(const std::string& printerEntry);
