/*
 * Describes a test computer as a database record and keeps a sortable list of such records. The
 * stored form passes through Write and Read, which must walk the same fields in the same order;
 * the byte constructor, SaveToBuffer and Clone all rest on that pair, so a field missing from
 * either one is lost on saving and copying alike. The detail view exists as drawn page, plain text
 * and HTML, and the three share Peripheral and YesNo for their wording. In the list, KindOf
 * decides how CompareField orders a column: as text, number, flag or peripheral.
 */
#include "model/SystemConfig.h"

#include <memory>
#include <new>

#include "foundation/Compare.h"
#include "foundation/ItemArray.h"
#include "foundation/LongText.h"
#include "foundation/Status.h"
#include "foundation/Streams.h"
#include "foundation/Strings.h"
#include "foundation/Utf8.h"
#include "model/DocBase.h"
#include "model/HtmlEscape.h"
#include "model/ModelServices.h"
#include "platform/File.h"
#include "platform/StringTable.h"

namespace {

// The oldest image Read accepts. It goes straight from the version to the name, with no deleted
// mark and no virtual memory flag at the end.
constexpr uint16_t kVersion256 = 256;
// From here on a deleted mark follows the version.
constexpr uint16_t kVersion257 = 257;

constexpr uint16_t kColumnLeft = 129;

// Stored texts are read whole (the length byte allows 255) and then cut to
// the field, so the stream stays in step with any longer text.
void ReadText(CFile& file, std::string& field, size_t capacity)
{
    // Room for 255 bytes and the closing zero, since the buffer is handed on as a C string.
    char buffer[256];
    // A text that ends early gets the same status as an unknown version, so a caller of Read sees
    // one status for a bad image.
    if (!ReadPString(file, buffer, 255, false))
        ThrowStatus(kStatusVersion);
    // A stored name of 40 bytes with a capacity of 32 gives a field of at most 32 bytes, while the
    // stream already stands behind all 40.
    field = Utf8Cut(buffer, capacity);
}

// The byte is kept as stored, not reduced to 0 or 1, so users of a flag have to test for nonzero.
void ReadFlag(CFile& file, uint8_t& flag)
{
    if (!ReadByte(file, flag, false))
        ThrowStatus(kStatusVersion);
}

// The ways CompareField can order a column. None makes any two records equal.
enum class CompareKind { None, Text, Number, Flag, Peripheral };

// Sorts the list field ids into kinds of comparison. An id without a case here ends as None, so a
// new column does not sort until it is added. CompareField has further switches inside the Number
// and Peripheral kinds that must know the new id as well.
CompareKind KindOf(uint16_t field)
{
    switch (field) {
    case CSystemConfig::kFieldName:
    case CSystemConfig::kFieldBrand:
    case CSystemConfig::kFieldModel:
    case CSystemConfig::kFieldCPUType:
    case CSystemConfig::kFieldOSName:
    case CSystemConfig::kFieldOSVersion:
    case CSystemConfig::kFieldHardDiskType:
    case CSystemConfig::kFieldVideoController:
        return CompareKind::Text;
    case CSystemConfig::kFieldCPUSpeed:
    case CSystemConfig::kFieldRAM:
    case CSystemConfig::kFieldROM:
    case CSystemConfig::kFieldHardDiskSize:
        return CompareKind::Number;
    case CSystemConfig::kFieldMultipleMonitors:
    case CSystemConfig::kFieldVirtualMemory:
        return CompareKind::Flag;
    case CSystemConfig::kFieldCDROM:
    case CSystemConfig::kFieldScanner:
    case CSystemConfig::kFieldModem:
    case CSystemConfig::kFieldPrinter:
        return CompareKind::Peripheral;
    default:
        return CompareKind::None;
    }
}

// Indexed by field id minus one, so the order must follow the Field enum: kFieldCPUSpeed is 5 and
// its name stands at index 4. A name left out would leave a null pointer at the end, which
// GetFieldName would assign to a string.
const char* const kColumnNames[CSystemConfig::kFieldCount] = {
    "Name", "Brand", "Model", "CPU Type", "CPU Speed", "OS Name", "OS Version", "RAM", "ROM",
    "Hard Disk Type", "Hard Disk Size", "Video Controller", "Mult. Monitors", "CD ROM", "Scanner",
    "Modem", "Printer", "Virtual Memory",
};

// Takes the text by value so that the line end can be added without touching the caller's string.
void WriteLine(CFile& file, std::string text)
{
    text += "\r\n";
    WritePaddedText(file, text, 0);
}

}  // namespace

CSystemConfig::CSystemConfig(CDBDocBase* owner) : CDBRecord(owner) {}

// Null data gives a blank configuration. Data that Read refuses makes the constructor throw, so no
// half-filled object comes into being.
CSystemConfig::CSystemConfig(const uint8_t* data, uint32_t size, CDBDocBase* owner) : CDBRecord(owner)
{
    if (!data)
        return;
    CMemFile file(data, size);
    Read(file);
}

CSystemConfig::~CSystemConfig() = default;

// Copies by writing the stored form and reading it back, so the copy holds exactly what Write
// stores, including peripheral texts whose flag is clear. Nothing is cut on the way, because the
// setters and Read use the same capacities. The caller owns the new object.
CSystemConfig* CSystemConfig::Clone() const
{
    std::vector<uint8_t> image;
    SaveToBuffer(image);
    return new CSystemConfig(image.data(), uint32_t(image.size()), m_owner);
}

// Uses the newest version whatever the record was read from: a configuration loaded from a version
// 256 image is written back as 258, with its deleted mark and virtual memory flag.
void CSystemConfig::Write(CFile& file) const
{
    const Fields& f = m_f;
    WriteShort(file, kVersion, false);
    WriteByte(file, m_deleted, false);
    // This order is the file format and must match the calls in Read; it differs from the order of
    // the list field ids. Each text fits the one-byte length, since the largest field capacity is
    // 255.
    for (const std::string* text : {&f.name, &f.secondText, &f.model, &f.brand, &f.cpuType, &f.cpuSpeed,
                                    &f.hardDiskType, &f.hardDiskSize, &f.ram, &f.rom, &f.osName,
                                    &f.osVersion, &f.videoController})
        WritePString(file, *text, false);
    WriteByte(file, f.multipleMonitors, false);
    WriteByte(file, f.hasCDROM, false);
    // The peripheral texts are written even when their flag is clear. Read expects a text after
    // each flag, and the text is still there if the flag is set again later.
    WritePString(file, f.cdrom, false);
    WriteByte(file, f.hasScanner, false);
    WritePString(file, f.scanner, false);
    WriteByte(file, f.hasModem, false);
    WritePString(file, f.modem, false);
    WriteByte(file, f.hasPrinter, false);
    WritePString(file, f.printer, false);
    WritePString(file, f.otherHardware, false);
    WriteByte(file, f.virtualMemory, false);
}

void CSystemConfig::Read(CFile& file)
{
    uint16_t version = 0;
    if (!ReadShort(file, version, false) || version < kVersion256 || version > kVersion)
        ThrowStatus(kStatusVersion);
    // Into a copy, so a damaged image leaves this configuration as it was.
    Fields f = m_f;
    // Starts from the present mark, so a version 256 image, which has none, leaves it unchanged.
    uint8_t deleted = m_deleted;
    if (version >= kVersion257)
        ReadFlag(file, deleted);
    // The capacities here are the ones the setters use for the same fields; changing one side
    // alone would make a saved text come back shorter.
    ReadText(file, f.name, kShortText);
    ReadText(file, f.secondText, kLongText);
    ReadText(file, f.model, kLongText);
    ReadText(file, f.brand, kLongText);
    ReadText(file, f.cpuType, kShortText);
    ReadText(file, f.cpuSpeed, kShortText);
    ReadText(file, f.hardDiskType, kLongText);
    ReadText(file, f.hardDiskSize, kShortText);
    ReadText(file, f.ram, kShortText);
    ReadText(file, f.rom, kShortText);
    ReadText(file, f.osName, kMediumText);
    ReadText(file, f.osVersion, kShortText);
    ReadText(file, f.videoController, kMediumText);
    ReadFlag(file, f.multipleMonitors);
    ReadFlag(file, f.hasCDROM);
    ReadText(file, f.cdrom, kMediumText);
    ReadFlag(file, f.hasScanner);
    ReadText(file, f.scanner, kMediumText);
    ReadFlag(file, f.hasModem);
    ReadText(file, f.modem, kMediumText);
    ReadFlag(file, f.hasPrinter);
    ReadText(file, f.printer, kMediumText);
    ReadText(file, f.otherHardware, kLongText);
    // Older images end after the other hardware text. Reading one more byte there would fail, or
    // take a byte of the holder's own data when the configuration is embedded. The flag then keeps
    // its earlier value, which is 0 in a new object.
    if (version == kVersion)
        ReadFlag(file, f.virtualMemory);
    m_f = std::move(f);
    m_deleted = deleted;
}

// The caller's vector is replaced only after Write has finished, so an exception leaves it as it
// was. Failures arrive as exceptions; the result is true whenever the method returns.
bool CSystemConfig::SaveToBuffer(std::vector<uint8_t>& image) const
{
    CMemFile file;
    Write(file);
    image = file.Detach();
    return true;
}

void CSystemConfig::GetName(std::string& name) const
{
    name = m_f.name;
}

// Builds the text a list column shows. Units are added here, so a stored speed of "200" is shown
// as "200 MHz"; CompareField fetches the bare value for sorting.
bool CSystemConfig::GetFieldText(uint16_t field, std::string& text, CLongText*) const
{
    const Fields& f = m_f;
    // An absent peripheral gives an empty cell in the list, where the detail forms say "None"
    // through the member function Peripheral.
    const auto peripheral = [](uint8_t flag, const std::string& value) { return flag ? value : std::string(); };
    switch (field) {
    case kFieldName: text = f.name; break;
    case kFieldBrand: text = f.brand; break;
    case kFieldModel: text = f.model; break;
    case kFieldCPUType: text = f.cpuType; break;
    case kFieldCPUSpeed: text = f.cpuSpeed + " MHz"; break;
    case kFieldOSName: text = f.osName; break;
    case kFieldOSVersion: text = f.osVersion; break;
    case kFieldRAM: text = f.ram + " MB"; break;
    case kFieldROM: text = f.rom + " MB"; break;
    case kFieldHardDiskType: text = f.hardDiskType; break;
    case kFieldHardDiskSize: text = f.hardDiskSize + " MB"; break;
    case kFieldVideoController: text = f.videoController; break;
    case kFieldMultipleMonitors: text = YesNo(f.multipleMonitors); break;
    case kFieldCDROM: text = peripheral(f.hasCDROM, f.cdrom); break;
    case kFieldScanner: text = peripheral(f.hasScanner, f.scanner); break;
    case kFieldModem: text = peripheral(f.hasModem, f.modem); break;
    case kFieldPrinter: text = peripheral(f.hasPrinter, f.printer); break;
    case kFieldVirtualMemory: text = YesNo(f.virtualMemory); break;
    default: return false;
    }
    return true;
}

// Does nothing without an owner, because the editor service takes the document by reference. The
// browse list holds this record alone, hence position 1.
void CSystemConfig::OpenEditor(uint16_t mode)
{
    if (m_owner)
        EditorService().OpenEditor(EditorKind::TestConfig, *m_owner, mode, BrowseList({this}), 1);
}

void CSystemConfig::OpenEditWindow()
{
    OpenEditor(kEditorModeEdit);
}

void CSystemConfig::OpenViewWindow()
{
    OpenEditor(kEditorModeView);
}

// Looks at the flag first, so a text left over from a peripheral that was switched off is not
// shown.
std::string CSystemConfig::Peripheral(uint8_t flag, const std::string& text)
{
    return flag ? text : TableText(kStringNone, "None");
}

std::string CSystemConfig::YesNo(uint8_t flag)
{
    return flag ? TableText(kStringYes, "Yes") : TableText(kStringNo, "No");
}

// Lays out one row per line height and moves y along, so the caller can go on drawing below. The
// 17 rows and the last heading add 18 line heights: with h = 12, y grows by 216, and by 12 more
// when there is other hardware.
void CSystemConfig::DrawDetail(CPageContext& page, CItemArray& items, int32_t& y) const
{
    const Fields& f = m_f;
    const uint16_t h = page.GetLineHeight();
    const std::pair<const char*, std::string> rows[] = {
        {"Name: ", f.name},
        {"Model: ", f.model},
        {"Brand: ", f.brand},
        {"Operating System: ", f.osName},
        {"Version: ", f.osVersion},
        {"CPU Type: ", f.cpuType},
        {"CPU Speed: ", f.cpuSpeed + "MHz"},
        {"RAM: ", f.ram + "MB"},
        {"ROM: ", f.rom + "MB"},
        {"Video Controller: ", f.videoController},
        {"Hard Disk Type: ", f.hardDiskType},
        {"Hard Disk Size: ", f.hardDiskSize},
        {"Multiple Monitors: ", YesNo(f.multipleMonitors)},
        {"CD-ROM: ", Peripheral(f.hasCDROM, f.cdrom)},
        {"Modem: ", Peripheral(f.hasModem, f.modem)},
        {"Printer: ", Peripheral(f.hasPrinter, f.printer)},
        {"Scanner: ", Peripheral(f.hasScanner, f.scanner)},
    };
    for (const auto& [label, value] : rows) {
        // The label must be added before its value, because the value is placed relative to the
        // previous item.
        page.AddTextItem(items, label, CPageContext::kStyleLabel, 0, y, h);
        page.AddTextItem(items, value, CPageContext::kStyleValue, CPageContext::kAfterPrevious, y, h);
        y += h;
    }
    page.AddTextItem(items, "Other Hardware: ", CPageContext::kStyleLabel, 0, y, h);
    y += h;
    if (!f.otherHardware.empty()) {
        // The page item needs a CLongText while the field is a plain string, so one is made for it
        // and its ownership is passed on.
        auto text = std::make_unique<CLongText>();
        text->SetString(f.otherHardware);
        page.AddOwnedTextBlockItem(items, std::move(text), true, CPageContext::kStyleValue, 0, y, h);
        y += h;
    }
}

// Gives the same rows in the same order and with the same units as DrawDetail; a change to one
// belongs in the other too.
void CSystemConfig::WriteDetailText(CFile& file) const
{
    const Fields& f = m_f;
    WriteLine(file, "Name: " + f.name);
    WriteLine(file, "Model: " + f.model);
    WriteLine(file, "Brand: " + f.brand);
    WriteLine(file, "Operating System: " + f.osName);
    WriteLine(file, "Version: " + f.osVersion);
    WriteLine(file, "CPU Type: " + f.cpuType);
    WriteLine(file, "CPU Speed: " + f.cpuSpeed + "MHz");
    WriteLine(file, "RAM: " + f.ram + "MB");
    WriteLine(file, "ROM: " + f.rom + "MB");
    WriteLine(file, "Video Controller: " + f.videoController);
    WriteLine(file, "Hard Disk Type: " + f.hardDiskType);
    WriteLine(file, "Hard Disk Size: " + f.hardDiskSize);
    WriteLine(file, "Multiple Monitors: " + YesNo(f.multipleMonitors));
    WriteLine(file, "CD-ROM: " + Peripheral(f.hasCDROM, f.cdrom));
    WriteLine(file, "Modem: " + Peripheral(f.hasModem, f.modem));
    WriteLine(file, "Printer: " + Peripheral(f.hasPrinter, f.printer));
    WriteLine(file, "Scanner: " + Peripheral(f.hasScanner, f.scanner));
    WriteLine(file, "Other Hardware: ");
    if (!f.otherHardware.empty()) {
        // Converted in a copy, so the stored text keeps its own line ends.
        std::string text = f.otherHardware;
        ConvertCRToCRLF(text);
        WriteLine(file, text);
    }
}

// Builds a two-column table in one string and writes it with a single call at the end. Name and
// other hardware span both columns; the other rows hold two cells.
void CSystemConfig::WriteDetailHtml(CFile& file) const
{
    const Fields& f = m_f;
    // The opening part is fixed markup with the label and goes in unchanged. Only the value is
    // escaped, so values must be passed as the second argument.
    const auto cell = [](const char* open, const std::string& value) {
        return std::string(open) + HtmlEscaped(value) + "</TD>";
    };
    // Closes one row and opens the next. The first row is opened together with the table and the
    // last is closed by hand after other hardware, so this goes between rows only.
    const char* const nextRow = "</TR>\n<TR BGCOLOR=#FFFFFF>";
    std::string html = "<TABLE BORDER=0 CELLSPACING=0 CELLPADDING=4 WIDTH=100%>\n<TR BGCOLOR=#FFFFFF>";
    html += cell("<TD COLSPAN=2><B>Name:</B> ", f.name);
    html += nextRow;
    html += cell("<TD><B>Model:</B> ", f.model);
    html += cell("<TD><B>Brand:</B> ", f.brand);
    html += nextRow;
    html += cell("<TD><B>Operating System:</B> ", f.osName);
    html += cell("<TD><B>Version:</B> ", f.osVersion);
    html += nextRow;
    html += cell("<TD><B>CPU Type:</B> ", f.cpuType);
    html += cell("<TD><B>CPU Speed:</B> ", f.cpuSpeed + "MHz");
    html += nextRow;
    html += cell("<TD><B>RAM:</B> ", f.ram + "MB");
    html += cell("<TD><B>ROM:</B> ", f.rom + "MB");
    html += nextRow;
    html += cell("<TD><B>Video Controller:</B> ", f.videoController);
    html += cell("<TD><B>Multiple Monitors:</B> ", YesNo(f.multipleMonitors));
    html += nextRow;
    html += cell("<TD><B>Hard Disk Type:</B> ", f.hardDiskType);
    html += cell("<TD><B>Hard Disk Size:</B> ", f.hardDiskSize);
    html += nextRow;
    html += cell("<TD><B>CD-ROM:</B> ", Peripheral(f.hasCDROM, f.cdrom));
    html += cell("<TD><B>Printer:</B> ", Peripheral(f.hasPrinter, f.printer));
    html += nextRow;
    html += cell("<TD><B>Modem:</B> ", Peripheral(f.hasModem, f.modem));
    html += cell("<TD><B>Scanner:</B> ", Peripheral(f.hasScanner, f.scanner));
    html += nextRow;
    html += cell("<TD COLSPAN=2><B>Other Hardware:</B> ", f.otherHardware);
    html += "</TR>\n";
    // An empty last row with two cells of set width, which gives both columns a width that the
    // spanning cells cannot give.
    html += "<TR BGCOLOR=#FFFFFF><TD WIDTH=200>&nbsp;</TD><TD WIDTH=200>&nbsp;</TD></TR>";
    html += "</TABLE>\n";
    WritePaddedText(file, html, 0);
}

// The capacity counts bytes, not characters: 31 ASCII letters followed by a two-byte character
// make 33 bytes, and the cut to 32 leaves the 31 letters. The setters below work the same way with
// their own capacities and change only the object in memory.
void CSystemConfig::SetName(std::string_view text) { m_f.name = Utf8Cut(text, kShortText); }
void CSystemConfig::SetModel(std::string_view text) { m_f.model = Utf8Cut(text, kLongText); }
void CSystemConfig::SetBrand(std::string_view text) { m_f.brand = Utf8Cut(text, kLongText); }
void CSystemConfig::SetCPUType(std::string_view text) { m_f.cpuType = Utf8Cut(text, kShortText); }
void CSystemConfig::SetCPUSpeed(std::string_view text) { m_f.cpuSpeed = Utf8Cut(text, kShortText); }
void CSystemConfig::SetHardDiskType(std::string_view text) { m_f.hardDiskType = Utf8Cut(text, kLongText); }
void CSystemConfig::SetHardDiskSize(std::string_view text) { m_f.hardDiskSize = Utf8Cut(text, kShortText); }
void CSystemConfig::SetRAM(std::string_view text) { m_f.ram = Utf8Cut(text, kShortText); }
void CSystemConfig::SetROM(std::string_view text) { m_f.rom = Utf8Cut(text, kShortText); }
void CSystemConfig::SetOSName(std::string_view text) { m_f.osName = Utf8Cut(text, kMediumText); }
void CSystemConfig::SetOSVersion(std::string_view text) { m_f.osVersion = Utf8Cut(text, kShortText); }
void CSystemConfig::SetVideoController(std::string_view text) { m_f.videoController = Utf8Cut(text, kMediumText); }
void CSystemConfig::SetCDROM(std::string_view text) { m_f.cdrom = Utf8Cut(text, kMediumText); }
void CSystemConfig::SetScanner(std::string_view text) { m_f.scanner = Utf8Cut(text, kMediumText); }
void CSystemConfig::SetModem(std::string_view text) { m_f.modem = Utf8Cut(text, kMediumText); }
void CSystemConfig::SetPrinter(std::string_view text) { m_f.printer = Utf8Cut(text, kMediumText); }
void CSystemConfig::SetOtherHardware(std::string_view text) { m_f.otherHardware = Utf8Cut(text, kLongText); }

// Starts sorted by name, ascending, with no second field. The list owns its records, so a list
// that merely borrows records must have that switched off.
CSystemConfigList::CSystemConfigList(CDBDocBase* owner) : TDBRecordList(kKindTestConfig, owner)
{
    m_sortDirection = kSortAscending;
    m_primaryField = CSystemConfig::kFieldName;
    m_secondaryField = kNoSortField;
    m_ownsRecords = 1;
}

CSystemConfigList::~CSystemConfigList() = default;  // the base deletes the records

// The entries arrive untyped and are taken as CDBRecord pointers, so nothing else may be put in
// the list.
int CSystemConfigList::CompareItems(void* a, void* b)
{
    return CompareWithFallback(static_cast<CDBRecord*>(a), static_cast<CDBRecord*>(b), CSystemConfig::kFieldName);
}

// Ids run from 1 to 18. For 0 or 19 the name is emptied and the result is false, which
// GetFieldInfo relies on.
bool CSystemConfigList::GetFieldName(uint16_t field, std::string& name)
{
    if (field < 1 || field > CSystemConfig::kFieldCount) {
        name.clear();
        return false;
    }
    name = kColumnNames[field - 1];
    return true;
}

uint16_t CSystemConfigList::GetFieldCount()
{
    return CSystemConfig::kFieldCount;
}

void CSystemConfigList::GetFieldInfo(uint16_t field, FieldDescriptor& descriptor)
{
    // Reset first, so a wrong id leaves a default descriptor and no values from an earlier call.
    descriptor = FieldDescriptor{};
    if (!GetFieldName(field, descriptor.name))
        return;
    descriptor.flags = kColumnLeft;
    descriptor.field = field;
}

// Gives the ascending order; the sort direction is not applied here. A null pointer or a record of
// another class fails the cast and counts as equal.
int CSystemConfigList::CompareField(uint16_t field, CDBRecord* a, CDBRecord* b)
{
    const auto* ca = dynamic_cast<const CSystemConfig*>(a);
    const auto* cb = dynamic_cast<const CSystemConfig*>(b);
    if (!ca || !cb)
        return 0;
    std::string ta, tb;
    switch (KindOf(field)) {
    case CompareKind::Text:
        ca->GetFieldText(field, ta, nullptr);
        cb->GetFieldText(field, tb, nullptr);
        return CompareStrings(ta, tb);
    case CompareKind::Number: {
        // The stored number, without the unit of the list text.
        const auto raw = [field](const CSystemConfig& c, std::string& t) {
            // The default stands for the hard disk size, the one Number id left over. Another id
            // added to KindOf as Number would compare disk sizes until it gets its own case here.
            switch (field) {
            case CSystemConfig::kFieldCPUSpeed: c.GetCPUSpeed(t); break;
            case CSystemConfig::kFieldRAM: c.GetRAM(t); break;
            case CSystemConfig::kFieldROM: c.GetROM(t); break;
            default: c.GetHardDiskSize(t); break;
            }
        };
        raw(*ca, ta);
        raw(*cb, tb);
        // Compared as plain text, "128" would come before "64".
        return CompareNumericStrings(ta, tb);
    }
    case CompareKind::Flag: {
        const bool monitors = field == CSystemConfig::kFieldMultipleMonitors;
        const uint8_t fa = monitors ? ca->GetMultipleMonitors() : ca->GetVirtualMemory();
        const uint8_t fb = monitors ? cb->GetMultipleMonitors() : cb->GetVirtualMemory();
        // Compared as set or clear, so 1 and 2 are equal. A clear flag comes before a set one.
        if ((fa != 0) == (fb != 0))
            return 0;
        return fa ? 1 : -1;
    }
    case CompareKind::Peripheral: {
        // The list text is empty exactly when the flag is clear.
        const auto has = [field](const CSystemConfig& c) -> uint8_t {
            switch (field) {
            case CSystemConfig::kFieldCDROM: return c.GetHasCDROM();
            case CSystemConfig::kFieldScanner: return c.GetHasScanner();
            case CSystemConfig::kFieldModem: return c.GetHasModem();
            default: return c.GetHasPrinter();
            }
        };
        const bool ha = has(*ca) != 0, hb = has(*cb) != 0;
        // Texts matter only when both records have the peripheral.
        if (ha && hb) {
            ca->GetFieldText(field, ta, nullptr);
            cb->GetFieldText(field, tb, nullptr);
            return CompareStrings(ta, tb);
        }
        // Otherwise the flags decide: a record without the peripheral comes first, and two without
        // it are equal whatever text they still hold.
        if (ha == hb)
            return 0;
        return ha ? 1 : -1;
    }
    default:
        return 0;
    }
}

// Takes over the browse list in every case. Without an owner no editor opens and the list is freed
// on return.
void CSystemConfigList::OpenEditor(uint16_t mode, std::unique_ptr<CItemArray> browse, uint32_t position)
{
    if (!m_owner) {
        return;
    }
    EditorService().OpenEditor(EditorKind::TestConfig, *m_owner, mode, std::move(browse), position);
}

// Works for any record class, as it needs only the virtual GetName. The null checks must come
// before those calls.
int CompareConfigNames(const CDBRecord* a, const CDBRecord* b)
{
    // Two missing ones are equal, so the order stays consistent.
    if (!a)
        return b ? -1 : 0;
    if (!b)
        return 1;
    std::string na, nb;
    a->GetName(na);
    b->GetName(nb);
    return CompareStrings(na, nb);
}
