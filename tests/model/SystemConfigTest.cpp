#include "model/SystemConfig.h"

#include "foundation/ItemArray.h"
#include "foundation/LongText.h"
#include "foundation/Status.h"
#include "model/DocBase.h"
#include "model/ModelServices.h"
#include "platform/File.h"
#include "store/DBEngine.h"
#include "tests/model/FakeDoc.h"
#include "tests/support/ProjectFile.h"
#include "tests/support/ServiceGuard.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// The stored layout written field by field, for any version.
struct Layout {
    uint8_t deleted = 0;
    // In stored order: name, a second text that has no setter, model, brand, CPU type and speed,
    // hard disk type and size, RAM, ROM, OS name and version, video controller. Tests address them
    // by index, so the order matters here as much as in the image.
    std::vector<std::string> texts = std::vector<std::string>(13);  // name .. video controller
    uint8_t monitors = 0, hasCD = 0, hasScanner = 0, hasModem = 0, hasPrinter = 0, virtualMemory = 0;
    std::string cd, scanner, modem, printer, other;
};

// Writes one length byte and then the text, so a text must stay below 256 bytes: a size of 300
// would be written as 44 and the rest of the image would be out of step.
void AddPString(std::vector<uint8_t>& out, const std::string& text)
{
    out.push_back(uint8_t(text.size()));
    out.insert(out.end(), text.begin(), text.end());
}

// Builds the image of one version, high byte first: 258 starts with the bytes 1 and 2. Version 257
// adds the deleted flag after the version and 258 adds the virtual memory flag at the end, so 256
// has neither. Version numbers outside these are written too, which gives the tests images that
// must be refused.
std::vector<uint8_t> Image(uint16_t version, const Layout& l)
{
    std::vector<uint8_t> out = {uint8_t(version >> 8), uint8_t(version)};
    if (version >= 257)
        out.push_back(l.deleted);
    for (const std::string& text : l.texts)
        AddPString(out, text);
    out.push_back(l.monitors);
    out.push_back(l.hasCD);
    AddPString(out, l.cd);
    // Each peripheral is a flag followed by its text, and the text is written even when the flag
    // is 0. A record can therefore remember the name of a device it does not have at the moment.
    out.push_back(l.hasScanner);
    AddPString(out, l.scanner);
    out.push_back(l.hasModem);
    AddPString(out, l.modem);
    out.push_back(l.hasPrinter);
    AddPString(out, l.printer);
    AddPString(out, l.other);
    if (version >= 258)
        out.push_back(l.virtualMemory);
    return out;
}

// Every field distinct, so a swapped pair shows in the bytes.
Layout FullLayout()
{
    Layout l;
    l.deleted = 1;
    l.texts = {"Lab 3",   "second", "Tower 9", "Quillon", "X86-64", "3200", "SATA SSD",
               "512000",  "16384",  "1",       "Debian",  "12.5",   "Onboard"};
    l.monitors = 1;
    l.hasCD = 1;
    l.cd = "DVD-RW";
    // The one peripheral that is switched off but still has a text: the text must survive storage
    // and yet stay out of columns and details.
    l.hasScanner = 0;
    l.scanner = "Flatbed (unplugged)";
    l.hasModem = 1;
    l.modem = "56k";
    l.hasPrinter = 1;
    l.printer = "Laser";
    l.other = "Docking station\rUSB hub";
    l.virtualMemory = 1;
    return l;
}

// Goes through the constructor that reads stored bytes, the same path a loaded record takes,
// instead of calling Read on an existing record.
std::unique_ptr<CSystemConfig> FromImage(const std::vector<uint8_t>& image, CDBDocBase* doc)
{
    return std::make_unique<CSystemConfig>(image.data(), uint32_t(image.size()), doc);
}

std::vector<uint8_t> Stored(const CSystemConfig& config)
{
    std::vector<uint8_t> image;
    // A failed save is reported here and the test goes on, so the comparison by the caller fails
    // as well.
    EXPECT_TRUE(config.SaveToBuffer(image));
    return image;
}

std::string Text(const CSystemConfig& config, uint16_t field)
{
    // Preset so that a field which answers true without writing its text is noticed: an expected
    // empty text would otherwise match by accident.
    std::string text = "stale";
    EXPECT_TRUE(config.GetFieldText(field, text, nullptr)) << field;
    return text;
}

std::string AsString(const std::vector<uint8_t>& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

// One call to the page, flattened. The flag tells a wrapped text block from a plain text item,
// since both land in the same vector to keep their relative order.
struct Item {
    std::string text;
    uint16_t style;
    int32_t x, y;
    uint16_t h;
    bool block;
};

class CRecordingPage : public CPageContext {
public:
    // A fixed height makes positions predictable: row n of a page starting at 1000 must be at 1000
    // + n * 200.
    uint16_t GetLineHeight() const override { return 200; }
    void AddTextItem(CItemArray&, const std::string& text, uint16_t style, int32_t x, int32_t y,
                     uint16_t h) override
    {
        items.push_back({text, style, x, y, h, false});
    }
    void AddOwnedTextBlockItem(CItemArray&, std::unique_ptr<CLongText> text, bool wrap, uint16_t style,
                               int32_t x, int32_t y, uint16_t h) override
    {
        EXPECT_TRUE(wrap);
        // The block arrives with its ownership and is destroyed when this call returns, so its
        // string is copied out.
        items.push_back({text->GetString(), style, x, y, h, true});
    }
    std::vector<Item> items;
};

// Keeps the arguments of each request to open an editor. The browse list is owned by the call and
// gone when it returns, so its count and first record pointer are taken here; later only the
// copied values may be looked at.
class CRecordingEditors : public IEditorService {
public:
    void OpenEditor(EditorKind kind, CDBDocBase& doc, uint16_t mode, std::unique_ptr<CItemArray> browse, uint32_t index) override
    {
        calls.push_back({kind, &doc, mode, index, browse != nullptr, browse ? browse->GetCount() : 0, nullptr});
        // Positions in the list start at 1. The call must already be in the vector, because the
        // pointer is written straight into its last element.
        if (browse && browse->GetCount() >= 1)
            browse->GetAt(1, &calls.back().first);
    }
    struct Call {
        EditorKind kind;
        CDBDocBase* doc;
        uint16_t mode;
        uint32_t index;
        bool owns;
        uint32_t count;
        void* first;
    };
    std::vector<Call> calls;
};

}  // namespace

TEST(SystemConfig, NewestFormRoundTripsByteForByte)
{
    CFakeDoc doc;
    CSystemConfig empty(&doc);
    // A new record is already in the newest form: 27 bytes, namely the version, the deleted flag,
    // thirteen zero lengths, the monitor flag, four empty peripherals, an empty other text and the
    // virtual memory flag.
    EXPECT_EQ(Stored(empty), Image(258, Layout{}));

    const std::vector<uint8_t> image = Image(258, FullLayout());
    auto config = FromImage(image, &doc);
    EXPECT_EQ(Stored(*config), image);
    EXPECT_TRUE(config->IsDeleted());
    EXPECT_EQ(config->GetOwner(), &doc);

    // Setters and flags produce the same image as the fixture.
    const Layout l = FullLayout();
    CSystemConfig built(&doc);
    built.SetDeleted(true);
    built.SetName(l.texts[0]);
    built.SetModel(l.texts[2]);
    built.SetBrand(l.texts[3]);
    built.SetCPUType(l.texts[4]);
    built.SetCPUSpeed(l.texts[5]);
    built.SetHardDiskType(l.texts[6]);
    built.SetHardDiskSize(l.texts[7]);
    built.SetRAM(l.texts[8]);
    built.SetROM(l.texts[9]);
    built.SetOSName(l.texts[10]);
    built.SetOSVersion(l.texts[11]);
    built.SetVideoController(l.texts[12]);
    // The flags are set apart from the texts. No call sets the scanner flag, as the fixture has it
    // at 0, and the scanner text must be stored all the same.
    built.SetMultipleMonitors(1);
    built.SetHasCDROM(1);
    built.SetCDROM(l.cd);
    built.SetScanner(l.scanner);
    built.SetHasModem(1);
    built.SetModem(l.modem);
    built.SetHasPrinter(1);
    built.SetPrinter(l.printer);
    built.SetOtherHardware(l.other);
    built.SetVirtualMemory(1);
    Layout withoutSecond = l;
    withoutSecond.texts[1].clear();  // no operation sets the second text
    EXPECT_EQ(Stored(built), Image(258, withoutSecond));
}

TEST(SystemConfig, OlderVersionsReadAndAreWrittenAsNewest)
{
    CFakeDoc doc;
    const Layout full = FullLayout();
    for (uint16_t version : {256, 257}) {
        // Fields an older image lacks keep what the configuration had.
        for (uint8_t before : {0, 1}) {
            CSystemConfig config(&doc);
            // Both values are tried as the starting state, because with just one of them a field
            // reset to a constant could pass for a field left alone.
            config.SetDeleted(before);
            config.SetVirtualMemory(before);
            CMemFile file(Image(version, full));
            ASSERT_NO_THROW(config.Read(file)) << version;
            Layout expected = full;
            // Version 257 stores the deleted flag as 1, which replaces a starting 0; version 256
            // has no such flag, so the starting value stays. The virtual memory flag is in
            // neither.
            expected.deleted = version == 256 ? before : full.deleted;
            expected.virtualMemory = before;
            EXPECT_EQ(Stored(config), Image(258, expected)) << version << " " << int(before);
        }
    }
}

TEST(SystemConfig, DamagedImagesThrowAndLeaveTheConfigurationAsItWas)
{
    CFakeDoc doc;
    // The image begins with two version bytes, the deleted flag, the length 5 and then "Lab 3". A
    // cut at 5 therefore keeps one character of the name, and a cut at 3 keeps only the version
    // and the flag.
    const std::vector<uint8_t> whole = Image(258, FullLayout());
    std::vector<std::vector<uint8_t>> images = {
        Image(255, FullLayout()),
        Image(259, FullLayout()),
        {},
        {0x01},
    };
    // Cut inside a text, after a length byte, and before the last flag.
    for (size_t cut : {size_t(5), size_t(3), whole.size() - 1})
        images.emplace_back(whole.begin(), whole.begin() + cut);
    for (size_t i = 0; i < images.size(); ++i) {
        CSystemConfig config(&doc);
        // Values that differ from the defaults and from the images, so both a partly applied read
        // and a reset record would change the bytes compared below.
        config.SetName("kept");
        config.SetHasModem(1);
        const std::vector<uint8_t> before = Stored(config);
        CMemFile file(images[i]);
        // The status is thrown as a plain number. Unknown versions and images that end too early
        // give the same status, so a caller cannot tell them apart by it.
        try {
            config.Read(file);
            ADD_FAILURE() << "no throw for image " << i;
        } catch (uint32_t status) {
            EXPECT_EQ(status, kStatusVersion) << i;
        }
        EXPECT_EQ(Stored(config), before) << i;
    }
}

TEST(SystemConfig, OverlongStoredTextsAreCutAndTheStreamStaysInStep)
{
    CFakeDoc doc;
    Layout l = FullLayout();
    l.texts[0] = std::string(40, 'n');   // name holds 32
    l.texts[10] = std::string(70, 'o');  // OS name holds 63
    // The reader has to consume the full stored length even though it keeps less: if it stopped
    // after 32 of the 40 bytes of the name, the next one would be taken for the length of the
    // second text.
    auto config = FromImage(Image(258, l), &doc);
    EXPECT_EQ(Text(*config, CSystemConfig::kFieldName), std::string(32, 'n'));
    EXPECT_EQ(Text(*config, CSystemConfig::kFieldOSName), std::string(63, 'o'));
    // The text after the cut OS name and the last flag of the image come out right only if both
    // overlong texts were skipped to their end.
    EXPECT_EQ(Text(*config, CSystemConfig::kFieldOSVersion), "12.5");
    EXPECT_EQ(config->GetVirtualMemory(), 1);
}

TEST(SystemConfig, SettersCutToTheFieldWithoutSplittingCharacters)
{
    CFakeDoc doc;
    CSystemConfig config(&doc);
    // Limits differ by field: the CPU type holds 32 bytes, the OS name 63 and the model 255.
    config.SetCPUType(std::string(40, 'c'));
    config.SetOSName(std::string(70, 'o'));
    config.SetModel(std::string(300, 'm'));
    std::string text;
    config.GetCPUType(text);
    EXPECT_EQ(text, std::string(32, 'c'));
    config.GetOSName(text);
    EXPECT_EQ(text, std::string(63, 'o'));
    config.GetModel(text);
    EXPECT_EQ(text, std::string(255, 'm'));

    config.SetName("1234567890123456789012345678901é");  // the é would end at byte 33
    // The é takes two bytes in UTF-8, the 32nd and the 33rd. A plain cut at 32 would leave half of
    // it, so the whole character goes and 31 bytes remain.
    config.CopyName(text);
    EXPECT_EQ(text, "1234567890123456789012345678901");
}

TEST(SystemConfig, FieldTexts)
{
    CFakeDoc doc;
    auto full = FromImage(Image(258, FullLayout()), &doc);
    CSystemConfig empty(&doc);
    // A text without its flag, to show that column 14 goes by the flag and stays empty.
    empty.SetCDROM("stored but off");
    const struct {
        uint16_t field;
        const char* full;
        const char* empty;
    } cases[] = {
        {1, "Lab 3", ""},           {2, "Quillon", ""},        {3, "Tower 9", ""},
        {4, "X86-64", ""},          {5, "3200 MHz", " MHz"},   {6, "Debian", ""},
        {7, "12.5", ""},            {8, "16384 MB", " MB"},    {9, "1 MB", " MB"},
        {10, "SATA SSD", ""},       {11, "512000 MB", " MB"},  {12, "Onboard", ""},
        {13, "Yes", "No"},          {14, "DVD-RW", ""},        {15, "", ""},
        {16, "56k", ""},            {17, "Laser", ""},         {18, "Yes", "No"},
    };
    // Numbers carry their unit even when there is no value, which is why the empty record shows "
    // MHz" and " MB". Column 15 is empty for the full record too, as its scanner flag is 0.
    for (const auto& c : cases) {
        EXPECT_EQ(Text(*full, c.field), c.full) << c.field;
        EXPECT_EQ(Text(empty, c.field), c.empty) << c.field;
    }
    std::string text = "untouched";
    // Columns run from 1 to 18; the numbers just outside are refused.
    EXPECT_FALSE(full->GetFieldText(0, text, nullptr));
    EXPECT_FALSE(full->GetFieldText(19, text, nullptr));
}

TEST(SystemConfig, CloneCopiesEverythingButTheId)
{
    CFakeDoc doc;
    auto config = FromImage(Image(258, FullLayout()), &doc);
    // The id is not part of the stored image, so it is checked on its own: 42 here, 0 in the copy.
    // The copy counts as a new record until it is given an id.
    config->SetId(42);
    std::unique_ptr<CSystemConfig> copy(config->Clone());
    EXPECT_EQ(copy->GetId(), 0u);
    EXPECT_EQ(copy->GetOwner(), &doc);
    EXPECT_TRUE(copy->IsDeleted());
    EXPECT_EQ(Stored(*copy), Stored(*config));
}

TEST(SystemConfig, EditorsOpenOnTheRecordAlone)
{
    CFakeDoc doc;
    CRecordingEditors editors;
    // Declared after the recorder, so it is destroyed first and the service does not point at a
    // recorder that is gone.
    CServiceGuard editorsGuard(SetEditorService, &editors);
    CSystemConfig config(&doc);
    config.OpenViewWindow();
    config.OpenEditWindow();
    CSystemConfigList list(&doc);
    // The list hands on the browse list and the index as given, here 3 with an empty list, whereas
    // a record builds its own list with itself as the single item and index 1.
    list.OpenEditor(kEditorModeView, std::make_unique<CItemArray>(sizeof(void*), 0), 3);
    editorsGuard.Restore();

    ASSERT_EQ(editors.calls.size(), 3u);
    for (size_t i = 0; i < 2; ++i) {
        const auto& call = editors.calls[i];
        EXPECT_EQ(call.kind, EditorKind::TestConfig);
        EXPECT_EQ(call.doc, &doc);
        EXPECT_EQ(call.mode, i == 0 ? kEditorModeView : kEditorModeEdit);
        EXPECT_EQ(call.index, 1u);
        EXPECT_TRUE(call.owns);
        EXPECT_EQ(call.count, 1u);
        EXPECT_EQ(call.first, &config);
    }
    EXPECT_EQ(editors.calls[2].mode, kEditorModeView);
    EXPECT_EQ(editors.calls[2].index, 3u);

    // Without a document there is no editor, and the list is not leaked.
    CSystemConfig orphan(nullptr);
    orphan.OpenEditWindow();
}

TEST(SystemConfig, DetailTextShowsPeripheralsByTheirFlags)
{
    CFakeDoc doc;
    auto config = FromImage(Image(258, FullLayout()), &doc);
    // Only the flag is cleared. The text "56k" is still in the record, and the detail must say
    // "None" nevertheless.
    config->SetHasModem(0);
    CMemFile file;
    // Units here follow the number without a space, and the hard disk size has none, unlike the
    // column texts "3200 MHz" and "512000 MB". The single \r kept in the other hardware text is
    // written as \r\n.
    config->WriteDetailText(file);
    EXPECT_EQ(AsString(file.Bytes()),
              "Name: Lab 3\r\n"
              "Model: Tower 9\r\n"
              "Brand: Quillon\r\n"
              "Operating System: Debian\r\n"
              "Version: 12.5\r\n"
              "CPU Type: X86-64\r\n"
              "CPU Speed: 3200MHz\r\n"
              "RAM: 16384MB\r\n"
              "ROM: 1MB\r\n"
              "Video Controller: Onboard\r\n"
              "Hard Disk Type: SATA SSD\r\n"
              "Hard Disk Size: 512000\r\n"
              "Multiple Monitors: Yes\r\n"
              "CD-ROM: DVD-RW\r\n"
              "Modem: None\r\n"
              "Printer: Laser\r\n"
              "Scanner: None\r\n"
              "Other Hardware: \r\n"
              "Docking station\r\nUSB hub\r\n");

    CSystemConfig empty(&doc);
    CMemFile bare;
    empty.WriteDetailText(bare);
    const std::string text = AsString(bare.Bytes());
    EXPECT_NE(text.find("Multiple Monitors: No\r\nCD-ROM: None\r\n"), std::string::npos);
    // The label with its line end is 18 characters long, so this proves that nothing follows it
    // when there is no other hardware.
    EXPECT_EQ(text.substr(text.size() - 18), "Other Hardware: \r\n");
}

TEST(SystemConfig, DetailHtmlEscapesEveryValue)
{
    CFakeDoc doc;
    auto config = FromImage(Image(258, FullLayout()), &doc);
    config->SetHasModem(0);
    // The name and the other hardware bring in the four characters that need escaping: &, <, > and
    // the double quote. The markup around the values must stay as it is.
    config->SetName("A&B <lab>");
    config->SetOtherHardware("\"hub\"");
    CMemFile file;
    // The table pairs its values two to a row, so the order differs from the text form: the
    // monitors stand beside the video controller and the printer beside the CD-ROM. Name and other
    // hardware span both columns.
    config->WriteDetailHtml(file);
    EXPECT_EQ(AsString(file.Bytes()),
              "<TABLE BORDER=0 CELLSPACING=0 CELLPADDING=4 WIDTH=100%>\n"
              "<TR BGCOLOR=#FFFFFF><TD COLSPAN=2><B>Name:</B> A&amp;B &lt;lab&gt;</TD>"
              "</TR>\n<TR BGCOLOR=#FFFFFF><TD><B>Model:</B> Tower 9</TD><TD><B>Brand:</B> Quillon</TD>"
              "</TR>\n<TR BGCOLOR=#FFFFFF><TD><B>Operating System:</B> Debian</TD><TD><B>Version:</B> 12.5</TD>"
              "</TR>\n<TR BGCOLOR=#FFFFFF><TD><B>CPU Type:</B> X86-64</TD><TD><B>CPU Speed:</B> 3200MHz</TD>"
              "</TR>\n<TR BGCOLOR=#FFFFFF><TD><B>RAM:</B> 16384MB</TD><TD><B>ROM:</B> 1MB</TD>"
              "</TR>\n<TR BGCOLOR=#FFFFFF><TD><B>Video Controller:</B> Onboard</TD>"
              "<TD><B>Multiple Monitors:</B> Yes</TD>"
              "</TR>\n<TR BGCOLOR=#FFFFFF><TD><B>Hard Disk Type:</B> SATA SSD</TD>"
              "<TD><B>Hard Disk Size:</B> 512000</TD>"
              "</TR>\n<TR BGCOLOR=#FFFFFF><TD><B>CD-ROM:</B> DVD-RW</TD><TD><B>Printer:</B> Laser</TD>"
              "</TR>\n<TR BGCOLOR=#FFFFFF><TD><B>Modem:</B> None</TD><TD><B>Scanner:</B> None</TD>"
              "</TR>\n<TR BGCOLOR=#FFFFFF><TD COLSPAN=2><B>Other Hardware:</B> &quot;hub&quot;</TD></TR>\n"
              "<TR BGCOLOR=#FFFFFF><TD WIDTH=200>&nbsp;</TD><TD WIDTH=200>&nbsp;</TD></TR></TABLE>\n");
}

TEST(SystemConfig, DetailPageHasLabelValueRowsAndAnOwnedBlock)
{
    CFakeDoc doc;
    auto config = FromImage(Image(258, FullLayout()), &doc);
    config->SetHasModem(0);
    CRecordingPage page;
    CItemArray items(sizeof(void*), 0);
    int32_t y = 1000;
    config->DrawDetail(page, items, y);

    // Seventeen rows of a label and a value, then the label and the block for other hardware: 36
    // items. The value of row n is therefore item 2n + 1.
    ASSERT_EQ(page.items.size(), 17u * 2 + 2);
    const char* const labels[] = {"Name: ", "Model: ", "Brand: ", "Operating System: ", "Version: ",
                                  "CPU Type: ", "CPU Speed: ", "RAM: ", "ROM: ", "Video Controller: ",
                                  "Hard Disk Type: ", "Hard Disk Size: ", "Multiple Monitors: ",
                                  "CD-ROM: ", "Modem: ", "Printer: ", "Scanner: "};
    for (size_t row = 0; row < 17; ++row) {
        const Item& label = page.items[row * 2];
        const Item& value = page.items[row * 2 + 1];
        EXPECT_EQ(label.text, labels[row]);
        EXPECT_EQ(label.style, CPageContext::kStyleLabel);
        EXPECT_EQ(label.x, 0);
        EXPECT_EQ(value.style, CPageContext::kStyleValue);
        // The value has no position of its own: a marker places it after the label before it, so
        // the two items have to be added in this order.
        EXPECT_EQ(value.x, CPageContext::kAfterPrevious);
        EXPECT_EQ(label.y, 1000 + int32_t(row) * 200);
        EXPECT_EQ(value.y, label.y);
        EXPECT_EQ(label.h, 200);
    }
    // Item 13 is the value of row 6, the CPU speed; 27 and 29 are rows 13 and 14, the CD-ROM and
    // the modem.
    EXPECT_EQ(page.items[13].text, "3200MHz");
    EXPECT_EQ(page.items[27].text, "DVD-RW");
    EXPECT_EQ(page.items[29].text, "None");
    EXPECT_EQ(page.items[34].text, "Other Hardware: ");
    EXPECT_EQ(page.items[35].text, "Docking station\rUSB hub");
    EXPECT_TRUE(page.items[35].block);
    EXPECT_EQ(page.items[35].x, 0);
    EXPECT_EQ(page.items[35].y, 1000 + 18 * 200);
    // y is left below what was drawn, ready for the next record: 17 rows, the label and one line
    // for the block make 19 lines, from 1000 to 4800.
    EXPECT_EQ(y, 1000 + 19 * 200);

    // No other hardware: the label alone, and no block.
    CSystemConfig empty(&doc);
    CRecordingPage bare;
    y = 0;
    empty.DrawDetail(bare, items, y);
    EXPECT_EQ(bare.items.size(), 17u * 2 + 1);
    EXPECT_EQ(y, 18 * 200);
}

namespace {

// Makes a named record and appends it. The list owns its records, so the pointer returned is valid
// only as long as the list. The record goes in at the end, unsorted, and the list is put in order
// when Names is called.
CSystemConfig* Config(CSystemConfigList& list, const std::string& name)
{
    auto* config = static_cast<CSystemConfig*>(list.NewRecord());
    config->SetName(name);
    // The list takes the address of a record pointer, so a variable of the base type is needed.
    CDBRecord* record = config;
    list.InsertItemsAt(1, list.GetCount() + 1, &record, 0);
    return config;
}

std::vector<std::string> Names(CSystemConfigList& list)
{
    // Sorting here makes each expectation depend on the current sort settings and not on the order
    // left by the check before.
    list.Sort();
    std::vector<std::string> names;
    for (uint32_t i = 1; i <= list.GetCount(); ++i) {
        std::string name;
        list.RecordAt(i)->GetName(name);
        names.push_back(name);
    }
    return names;
}

}  // namespace

TEST(SystemConfigList, SortsByEachKindOfField)
{
    CFakeDoc doc;
    CSystemConfigList list(&doc);
    CSystemConfig* a = Config(list, "alpha");
    CSystemConfig* b = Config(list, "Bravo");
    CSystemConfig* c = Config(list, "charlie");
    CSystemConfig* d = Config(list, "delta");
    using V = std::vector<std::string>;
    EXPECT_EQ(Names(list), (V{"alpha", "Bravo", "charlie", "delta"}));  // by name, case-insensitive

    // Text.
    a->SetBrand("Zeta");
    // Lower case on purpose: compared by character codes, "yellow" would come after "Zeta".
    b->SetBrand("yellow");
    c->SetBrand("Xeno");
    d->SetBrand("");
    list.SetPrimarySortField(CSystemConfig::kFieldBrand);
    EXPECT_EQ(Names(list), (V{"delta", "charlie", "Bravo", "alpha"}));

    // Number: empty first, then by value (not by text: 1000 after 200).
    a->SetRAM("1000");
    b->SetRAM("200");
    c->SetRAM("");
    d->SetRAM("30");
    list.SetPrimarySortField(CSystemConfig::kFieldRAM);
    EXPECT_EQ(Names(list), (V{"charlie", "delta", "Bravo", "alpha"}));

    // Flag: clear first; equal flags fall back on the name.
    b->SetMultipleMonitors(1);
    d->SetMultipleMonitors(1);
    list.SetPrimarySortField(CSystemConfig::kFieldMultipleMonitors);
    EXPECT_EQ(Names(list), (V{"alpha", "charlie", "Bravo", "delta"}));
    // ...or on the secondary field when there is one.
    list.SetSecondarySortField(CSystemConfig::kFieldRAM);
    // Among the clear flags charlie has no RAM and comes before alpha with 1000; among the set
    // ones delta with 30 comes before Bravo with 200. Descending order then turns the whole
    // sequence round, both fields included.
    EXPECT_EQ(Names(list), (V{"charlie", "alpha", "delta", "Bravo"}));
    list.SetSortDirection(kSortDescending);
    EXPECT_EQ(Names(list), (V{"Bravo", "delta", "alpha", "charlie"}));
    list.SetSortDirection(kSortAscending);
    list.SetSecondarySortField(kNoSortField);

    // Peripheral: without one first, texts without their flag do not count.
    a->SetHasModem(1);
    a->SetModem("beta modem");
    b->SetModem("aaa but unplugged");
    c->SetHasModem(1);
    c->SetModem("Alpha modem");
    list.SetPrimarySortField(CSystemConfig::kFieldModem);
    EXPECT_EQ(Names(list), (V{"Bravo", "delta", "charlie", "alpha"}));
    // Bravo's text has no flag, so it equals delta, which has neither. In the sorted list the name
    // decides between them.
    EXPECT_EQ(list.CompareField(CSystemConfig::kFieldModem, b, d), 0);
    EXPECT_EQ(list.CompareField(CSystemConfig::kFieldModem, b, a), -1);
    EXPECT_EQ(list.CompareField(CSystemConfig::kFieldModem, a, b), 1);

    // Unknown columns compare as equal instead of failing.
    EXPECT_EQ(list.CompareField(0, a, b), 0);
    EXPECT_EQ(list.CompareField(19, a, b), 0);
}

TEST(SystemConfigList, CompareItemsAnswersOnlyMinusOneZeroOrOne)
{
    CFakeDoc doc;
    CSystemConfigList list(&doc);
    CSystemConfig* a = Config(list, "same");
    CSystemConfig* b = Config(list, "SAME");
    CSystemConfig* c = Config(list, "other");
    for (uint16_t direction : {kSortAscending, kSortDescending}) {
        SCOPED_TRACE(testing::Message() << "direction " << direction);
        list.SetSortDirection(direction);
        // Names that differ only in case are equal in both directions; the reversal must turn 1
        // into -1 and leave 0 alone.
        EXPECT_EQ(list.CompareItems(a, b), 0);
        EXPECT_EQ(list.CompareItems(a, c), direction == kSortAscending ? 1 : -1);
        EXPECT_EQ(list.CompareItems(c, a), direction == kSortAscending ? -1 : 1);
    }
}

TEST(SystemConfigList, ColumnsAndFactories)
{
    CFakeDoc doc;
    CSystemConfigList list(&doc);
    EXPECT_EQ(list.GetKind(), kKindTestConfig);
    EXPECT_EQ(list.GetPrimarySortField(), 1);
    EXPECT_EQ(list.GetSecondarySortField(), kNoSortField);
    EXPECT_EQ(list.GetSortDirection(), kSortAscending);
    EXPECT_TRUE(list.OwnsRecords());
    EXPECT_EQ(list.GetFieldCount(), 18);

    const char* const names[] = {"Name", "Brand", "Model", "CPU Type", "CPU Speed", "OS Name", "OS Version",
                                 "RAM", "ROM", "Hard Disk Type", "Hard Disk Size", "Video Controller",
                                 "Mult. Monitors", "CD ROM", "Scanner", "Modem", "Printer", "Virtual Memory"};
    for (uint16_t field = 1; field <= 18; ++field) {
        std::string name;
        EXPECT_TRUE(list.GetFieldName(field, name));
        EXPECT_EQ(name, names[field - 1]);
        FieldDescriptor info;
        list.GetFieldInfo(field, info);
        EXPECT_EQ(info.name, names[field - 1]);
        EXPECT_EQ(info.flags, 129);
        EXPECT_EQ(info.field, field);
        EXPECT_EQ(info.reserved, 0);
    }
    // Preset to show that a refused column clears the text instead of leaving it.
    std::string name = "x";
    EXPECT_FALSE(list.GetFieldName(19, name));
    EXPECT_EQ(name, "");
    FieldDescriptor info{"x", 1, 2, 3};
    list.GetFieldInfo(0, info);
    EXPECT_EQ(info.name, "");
    EXPECT_EQ(info.flags + info.field + info.reserved, 0);

    // No data gives no record even with a length, whereas data of an unknown version throws, as
    // checked at the end.
    EXPECT_EQ(list.CreateRecordFromData(nullptr, 10), nullptr);
    // A new record belongs to the caller until it is put into a list, so it is held by a smart
    // pointer here.
    std::unique_ptr<CDBRecord> fresh(list.NewRecord());
    EXPECT_EQ(fresh->GetOwner(), &doc);
    EXPECT_EQ(Stored(static_cast<CSystemConfig&>(*fresh)), Image(258, Layout{}));
    const std::vector<uint8_t> bad = Image(259, Layout{});
    EXPECT_THROW(list.CreateRecordFromData(bad.data(), uint32_t(bad.size())), uint32_t);
}

TEST(SystemConfigList, RecordsSurviveTheProjectFile)
{
    CScratchProject project;
    ASSERT_TRUE(project.Open({kKindTestConfig}));
    CDBEngine& engine = project.engine;
    CFakeDoc doc;
    {
        // This list is gone before the second one loads, so what is found there can only have come
        // from the engine.
        CSystemConfigList list(&doc);
        list.SetEngine(&engine);
        auto* config = FromImage(Image(258, FullLayout()), &doc).release();
        config->SetDeleted(false);
        // The record is released to the list, which owns what is added to it.
        ASSERT_EQ(list.AddRecord(config), dbOK);
        auto* second = static_cast<CSystemConfig*>(list.NewRecord());
        second->SetName("Build box");
        ASSERT_EQ(list.AddRecord(second), dbOK);
    }
    CSystemConfigList loaded(&doc);
    loaded.SetEngine(&engine);
    ASSERT_NO_THROW(loaded.LoadAll(true));
    ASSERT_EQ(loaded.GetCount(), 2u);
    std::string name;
    // Added second but found first: the loaded list is in order of name, with "Build box" before
    // "Lab 3".
    loaded.RecordAt(1)->GetName(name);
    EXPECT_EQ(name, "Build box");
    Layout expected = FullLayout();
    expected.deleted = 0;
    EXPECT_EQ(Stored(static_cast<CSystemConfig&>(*loaded.RecordAt(2))), Image(258, expected));
}

TEST(CompareConfigNames, ByNameWithMissingFirst)
{
    CFakeDoc doc;
    CSystemConfig lab(&doc), upper(&doc), build(&doc);
    lab.SetName("lab");
    upper.SetName("LAB");
    build.SetName("Build");
    EXPECT_EQ(CompareConfigNames(&lab, &upper), 0);
    EXPECT_EQ(CompareConfigNames(&build, &lab), -1);
    EXPECT_EQ(CompareConfigNames(&lab, &build), 1);
    // A missing configuration comes before a named one on either side, and two missing ones are
    // equal, so the order stays consistent for sorting.
    EXPECT_EQ(CompareConfigNames(nullptr, &lab), -1);
    EXPECT_EQ(CompareConfigNames(&lab, nullptr), 1);
    EXPECT_EQ(CompareConfigNames(nullptr, nullptr), 0);
}
