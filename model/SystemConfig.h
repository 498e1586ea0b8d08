// A test configuration: one computer's make, processor, memory, disks,
// operating system and peripherals. The same class is a record of the
// 'scfg' table and the embedded computer of person records and custom
// reported-by entries.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "store/DBRecord.h"
#include "store/TypedRecordList.h"

class CFile;
class CItemArray;

// String-table texts of the detail forms and list columns.
constexpr uint16_t kStringYes = 24700;
constexpr uint16_t kStringNo = 24701;
constexpr uint16_t kStringNone = 24702;

class CSystemConfig : public CDBRecord {
public:
    static constexpr uint16_t kVersion = 258;
    // Field capacities in bytes.
    static constexpr size_t kShortText = 32;
    static constexpr size_t kMediumText = 63;
    static constexpr size_t kLongText = 255;

    // List field ids.
    enum Field : uint16_t {
        kFieldName = 1,
        kFieldBrand,
        kFieldModel,
        kFieldCPUType,
        kFieldCPUSpeed,
        kFieldOSName,
        kFieldOSVersion,
        kFieldRAM,
        kFieldROM,
        kFieldHardDiskType,
        kFieldHardDiskSize,
        kFieldVideoController,
        kFieldMultipleMonitors,
        kFieldCDROM,
        kFieldScanner,
        kFieldModem,
        kFieldPrinter,
        kFieldVirtualMemory,
        kFieldCount = kFieldVirtualMemory
    };

    explicit CSystemConfig(CDBDocBase* owner);
    // Reads the stored form from the bytes (which stay the caller's); throws
    // what Read throws.
    CSystemConfig(const uint8_t* data, uint32_t size, CDBDocBase* owner);
    ~CSystemConfig() override;

    // A copy with the same owner, fields and deleted mark, and no record id.
    CSystemConfig* Clone() const;

    // The stored form, used both as the 'scfg' record image and embedded in
    // person records and custom reported-by entries (the holder calls Write
    // and Read at its place in its own image):
    //   u16 version (258), u8 deleted mark (257, 258), then name, second
    //   text, model, brand, CPU type, CPU speed, hard disk type, hard disk
    //   size, RAM, ROM, OS name, OS version, video controller (each u8
    //   length + bytes), u8 multiple monitors, u8 has CD-ROM, CD-ROM,
    //   u8 has scanner, scanner, u8 has modem, modem, u8 has printer,
    //   printer, other hardware, u8 virtual memory (258 only).
    // Write lets file errors through. Read throws kStatusVersion for a
    // version outside 256..258 or an image that ends early, leaving the
    // configuration as it was; a stored text longer than its field is cut.
    void Write(CFile& file) const override;
    void Read(CFile& file) override;
    bool SaveToBuffer(std::vector<uint8_t>& image) const override;

    void GetName(std::string& name) const override;
    // Text of list fields 1..18 (text emptied first); false for other ids.
    bool GetFieldText(uint16_t field, std::string& text, CLongText* longText) const override;

    // The test configuration editor on this record alone.
    void OpenEditWindow() override;
    void OpenViewWindow() override;

    void DrawDetail(CPageContext& page, CItemArray& items, int32_t& y) const override;
    void WriteDetailText(CFile& file) const override;
    void WriteDetailHtml(CFile& file) const override;

    // Each setter cuts the text to its field without splitting a character.
    void SetName(std::string_view text);
    void CopyName(std::string& text) const { text = m_f.name; }
    void SetModel(std::string_view text);
    void GetModel(std::string& text) const { text = m_f.model; }
    void SetBrand(std::string_view text);
    void GetBrand(std::string& text) const { text = m_f.brand; }
    void SetCPUType(std::string_view text);
    void GetCPUType(std::string& text) const { text = m_f.cpuType; }
    void SetCPUSpeed(std::string_view text);
    void GetCPUSpeed(std::string& text) const { text = m_f.cpuSpeed; }
    void SetHardDiskType(std::string_view text);
    void GetHardDiskType(std::string& text) const { text = m_f.hardDiskType; }
    void SetHardDiskSize(std::string_view text);
    void GetHardDiskSize(std::string& text) const { text = m_f.hardDiskSize; }
    void SetRAM(std::string_view text);
    void GetRAM(std::string& text) const { text = m_f.ram; }
    void SetROM(std::string_view text);
    void GetROM(std::string& text) const { text = m_f.rom; }
    void SetOSName(std::string_view text);
    void GetOSName(std::string& text) const { text = m_f.osName; }
    void SetOSVersion(std::string_view text);
    void GetOSVersion(std::string& text) const { text = m_f.osVersion; }
    void SetVideoController(std::string_view text);
    void GetVideoController(std::string& text) const { text = m_f.videoController; }
    void SetCDROM(std::string_view text);
    void GetCDROM(std::string& text) const { text = m_f.cdrom; }
    void SetScanner(std::string_view text);
    void GetScanner(std::string& text) const { text = m_f.scanner; }
    void SetModem(std::string_view text);
    void GetModem(std::string& text) const { text = m_f.modem; }
    void SetPrinter(std::string_view text);
    void GetPrinter(std::string& text) const { text = m_f.printer; }
    void SetOtherHardware(std::string_view text);
    void GetOtherHardware(std::string& text) const { text = m_f.otherHardware; }

    // The six flags, set directly by the editor and the report import. A
    // peripheral's text counts only while its flag is set.
    uint8_t GetMultipleMonitors() const { return m_f.multipleMonitors; }
    void SetMultipleMonitors(uint8_t on) { m_f.multipleMonitors = on; }
    uint8_t GetHasCDROM() const { return m_f.hasCDROM; }
    void SetHasCDROM(uint8_t on) { m_f.hasCDROM = on; }
    uint8_t GetHasScanner() const { return m_f.hasScanner; }
    void SetHasScanner(uint8_t on) { m_f.hasScanner = on; }
    uint8_t GetHasModem() const { return m_f.hasModem; }
    void SetHasModem(uint8_t on) { m_f.hasModem = on; }
    uint8_t GetHasPrinter() const { return m_f.hasPrinter; }
    void SetHasPrinter(uint8_t on) { m_f.hasPrinter = on; }
    uint8_t GetVirtualMemory() const { return m_f.virtualMemory; }
    void SetVirtualMemory(uint8_t on) { m_f.virtualMemory = on; }

private:
    struct Fields {
        std::string name;
        std::string secondText;  // stored and copied, never shown or edited
        std::string model;
        std::string brand;
        std::string cpuType;
        std::string cpuSpeed;
        std::string hardDiskType;
        std::string hardDiskSize;
        std::string ram;
        std::string rom;
        std::string osName;
        std::string osVersion;
        std::string videoController;
        uint8_t multipleMonitors = 0;
        uint8_t hasCDROM = 0;
        std::string cdrom;
        uint8_t hasScanner = 0;
        std::string scanner;
        uint8_t hasModem = 0;
        std::string modem;
        uint8_t hasPrinter = 0;
        std::string printer;
        std::string otherHardware;
        uint8_t virtualMemory = 0;
    };
    void OpenEditor(uint16_t mode);

    // Text of a peripheral for the detail forms: its text, or "None".
    static std::string Peripheral(uint8_t flag, const std::string& text);
    static std::string YesNo(uint8_t flag);

    Fields m_f;
};

// The project's standard test configurations, sorted by name.
class CSystemConfigList : public TDBRecordList<CSystemConfig> {
public:
    explicit CSystemConfigList(CDBDocBase* owner);
    ~CSystemConfigList() override;

    // Primary field, then the secondary one (or the name when there is
    // none and the primary is not the name); descending flips the sign.
    int CompareItems(void* a, void* b) override;

    bool GetFieldName(uint16_t field, std::string& name) override;
    uint16_t GetFieldCount() override;
    void GetFieldInfo(uint16_t field, FieldDescriptor& descriptor) override;
    int CompareField(uint16_t field, CDBRecord* a, CDBRecord* b) override;

    // The editor on browse at the 1-based position; an owned list becomes
    // the editor's.
    void OpenEditor(uint16_t mode, std::unique_ptr<CItemArray> browse, uint32_t position);
};

// Case-insensitive by name; a missing one sorts first, two missing ones
// are equal.
int CompareConfigNames(const CDBRecord* a, const CDBRecord* b);
