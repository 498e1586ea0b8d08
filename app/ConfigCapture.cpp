/*
 * Moves a computer's description between a stored CSystemConfig and the plain values the
 * configuration pages edit, and fills part of those values from the running machine. A capture
 * goes in three steps: ReadMachineFacts collects raw facts, MapConfigFacts turns them into texts,
 * and ApplyCapture puts the texts into a ConfigValues. Nothing reaches the stored record until
 * StoreInto is called.
 */
#include "app/ConfigCapture.h"

#include "model/SystemConfig.h"
#include "platform/SystemInfo.h"

#include <cstdio>

void ConfigValues::LoadFrom(const CSystemConfig& c)
{
    c.GetModel(model);
    c.GetBrand(brand);
    c.GetCPUType(cpuType);
    c.GetCPUSpeed(cpuSpeed);
    c.GetRAM(ram);
    c.GetROM(rom);
    c.GetVideoController(videoController);
    c.GetHardDiskType(hardDiskType);
    c.GetHardDiskSize(hardDiskSize);
    c.GetOSName(osName);
    c.GetOSVersion(osVersion);
    // Flags are folded to 0 or 1 here, so the defaulted comparison of two ConfigValues sees equal
    // truth values as equal.
    multipleMonitors = c.GetMultipleMonitors() ? 1 : 0;
    hasCDROM = c.GetHasCDROM() ? 1 : 0;
    hasModem = c.GetHasModem() ? 1 : 0;
    hasPrinter = c.GetHasPrinter() ? 1 : 0;
    hasScanner = c.GetHasScanner() ? 1 : 0;
    c.GetCDROM(cdrom);
    c.GetModem(modem);
    c.GetPrinter(printer);
    c.GetScanner(scanner);
    c.GetOtherHardware(otherHardware);
}

// Writes all the fields back, changed or not, so the values should come from LoadFrom first; a
// fresh ConfigValues would blank what it doesn't set.
void ConfigValues::StoreInto(CSystemConfig& c) const
{
    c.SetModel(model);
    c.SetBrand(brand);
    c.SetCPUType(cpuType);
    c.SetCPUSpeed(cpuSpeed);
    c.SetRAM(ram);
    c.SetROM(rom);
    c.SetVideoController(videoController);
    c.SetHardDiskType(hardDiskType);
    c.SetHardDiskSize(hardDiskSize);
    c.SetOSName(osName);
    c.SetOSVersion(osVersion);
    c.SetMultipleMonitors(multipleMonitors);
    c.SetHasCDROM(hasCDROM);
    c.SetHasModem(hasModem);
    c.SetHasPrinter(hasPrinter);
    c.SetHasScanner(hasScanner);
    c.SetCDROM(cdrom);
    c.SetModem(modem);
    c.SetPrinter(printer);
    c.SetScanner(scanner);
    c.SetOtherHardware(otherHardware);
}

namespace {

// Null means the code is unknown, which makes MapConfigFacts take the machine's own names.
const char* PlatformName(int id)
{
    switch (id) {
    case 0: return "Win32s";
    case 1: return "Windows 95";
    case 2: return "Windows NT";
    default: return nullptr;
    }
}

const char* ProcessorName(uint32_t code)
{
    switch (code) {
    case 386: return "80386";
    case 486: return "80486";
    case 586: return "Pentium";
    case 4000: return "MIPS R4000";
    case 21064: return "Alpha 21064";
    default: return nullptr;
    }
}

}  // namespace

CapturedConfig MapConfigFacts(const ConfigFacts& facts)
{
    CapturedConfig out;
    // Name and version come from the same source: a known code gives both, as 1 with 4 and 0 gives
    // "Windows 95" and "4.0".
    if (const char* name = PlatformName(facts.platformId)) {
        out.osName = name;
        char version[32];
        std::snprintf(version, sizeof version, "%d.%d", facts.majorVersion, facts.minorVersion);
        out.osVersion = version;
    } else {
        out.osName = facts.osName;
        out.osVersion = facts.osRelease;
    }
    if (const char* cpu = ProcessorName(facts.processorType))
        out.cpuType = cpu;
    else
        out.cpuType = facts.machine;
    // Whole megabytes, rounded up; 64-bit so that large memories count right.
    out.ram = std::to_string((facts.memoryBytes + 1048575u) / 1048576u);
    const std::string& entry = facts.printerEntry;
    out.printer = !entry.empty();
    // Without a comma find gives npos and substr keeps the whole entry; "Laser,drv,LPT1" gives
    // "Laser", and an empty entry an empty model.
    out.printerModel = entry.substr(0, entry.find(','));
    return out;
}

void ApplyCapture(const CapturedConfig& captured, ConfigValues& values)
{
    values.osName = captured.osName;
    values.osVersion = captured.osVersion;
    values.cpuType = captured.cpuType;
    values.ram = captured.ram;
    values.hasPrinter = captured.printer ? 1 : 0;
    values.printer = captured.printerModel;
}

// Platform and processor codes keep their defaults, so MapConfigFacts falls back to the system's
// names for this machine.
ConfigFacts ReadMachineFacts(const std::string& printerEntry)
{
    const SystemFacts system = ReadSystemFacts();
    ConfigFacts facts;
    facts.osName = system.osName;
    facts.osRelease = system.osRelease;
    facts.machine = system.machine;
    facts.memoryBytes = system.memoryBytes;
    facts.printerEntry = printerEntry;
    return facts;
}
