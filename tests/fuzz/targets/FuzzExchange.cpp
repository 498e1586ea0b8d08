// The readers of delimited text and of templates on any bytes. "import":
// the first byte picks the import options, the rest is the text file,
// imported into a new project through every field of the default mapping.
// "templates": the first byte picks an import template (0), an export
// template (1) or a template text expanded against a filled defect (2);
// each template read is written, read and written again, and both images
// must be equal.
#include "tests/fuzz/targets/FuzzTargets.h"

#include "app/DBDoc.h"
#include "exchange/DelimitedImport.h"
#include "exchange/DelimitedReader.h"
#include "exchange/ExportTemplate.h"
#include "exchange/ImportTemplate.h"
#include "foundation/LongText.h"
#include "mail/TemplateText.h"
#include "model/Defect.h"
#include "model/DefectEvent.h"
#include "platform/File.h"
#include "store/FourCC.h"
#include "tests/fuzz/targets/FuzzEnvironment.h"

#include <cstdlib>
#include <memory>

namespace {

ImportOptions OptionsOf(uint8_t choice)
{
    static const uint8_t kDelimiters[] = {9, ',', ';', ' '};
    ImportOptions options;
    options.delimiter = kDelimiters[choice & 3];
    options.quoted = (choice >> 2) & 1;
    options.ignoreFirst = (choice >> 3) & 1;
    options.mapVerticalTab = (choice >> 4) & 1;
    return options;
}

// A template read is written, read and written again: both images equal.
template <class Settings, class Result>
void RoundTrip(const std::vector<uint8_t>& bytes, Result (*read)(const std::vector<uint8_t>&, Settings&),
               std::vector<uint8_t> (*write)(const Settings&), Result ok)
{
    Settings settings;
    if (read(bytes, settings) != ok)
        return;
    const std::vector<uint8_t> image = write(settings);
    Settings again;
    if (read(image, again) != ok || write(again) != image)
        std::abort();  // a template the program wrote must read back unchanged
}

const CDefect& FilledDefect()
{
    static CDefect* defect = [] {
        auto* d = new CDefect(&FuzzDocument());  // lives as long as the process
        d->SetSummary("Crashes on save");
        CLongText notes("Seen twice\rafter a restart");
        d->AddEvent(std::make_unique<CAssignEvent>(1, 100, &notes));
        d->AddEvent(std::make_unique<CCommentEvent>(2, 200, &notes));
        return d;
    }();
    return *defect;
}

void ExpandTemplate(const uint8_t* data, size_t size)
{
    CTemplateText text;
    text.SetMarkerText(FourCC("CHNG"), "Status: Fixed");
    (void)text.Expand(&FilledDefect(), reinterpret_cast<const char*>(data), uint32_t(size));  // any status is an answer
    (void)text.Replace("%ORIGINAL%", "the mail");
}

}  // namespace

int FuzzImport(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const ImportOptions options = OptionsOf(data[0]);
    const std::string path = WriteFuzzFile(data + 1, size - 1, "import.txt");
    std::unique_ptr<CDBDoc> doc = OpenFuzzProject();
    uint32_t total = 0;
    {
        CDiskFile file(path, CDiskFile::readOnly);
        const ReaderOptions reading{options.quoted != 0, options.mapVerticalTab != 0, char(options.delimiter)};
        total = uint32_t(CountDelimitedRecords(file, reading).size());
    }
    (void)ImportTextFile(*doc, path, DefaultImportRows(), options, total);  // refusals are reported in it
    (void)doc->CloseProject();                                              // a scratch file
    return 0;
}

int FuzzTemplates(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    EnsureFuzzEnvironment();
    const std::vector<uint8_t> rest(data + 1, data + size);
    switch (data[0] % 3) {
    case 0: RoundTrip(rest, &ReadImportTemplateImage, &ImportTemplateImage, kItmOk); break;
    case 1: RoundTrip(rest, &ReadExportTemplateImage, &ExportTemplateImage, kEtmOk); break;
    default: ExpandTemplate(data + 1, size - 1); break;
    }
    return 0;
}

std::vector<std::vector<uint8_t>> ExchangeFuzzSeeds(const std::string& target)
{
    auto selected = [](uint8_t selector, const std::vector<uint8_t>& bytes) {
        std::vector<uint8_t> seed{selector};
        seed.insert(seed.end(), bytes.begin(), bytes.end());
        return seed;
    };
    auto text = [](const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); };
    std::vector<std::vector<uint8_t>> seeds;
    if (target == "import") {
        seeds.push_back(selected(0x04, text("Number\tSummary\tStatus\r\n12\t\"Crash, \"\"big\"\"\"\tOpen\r\n"
                                            "\tSecond\t\t03/04/24\tAnn Lee\r\n")));
        seeds.push_back(selected(0x0D, text("a,b,c\n1,\"two\nlines\",3\n,,,,\n")));
        return seeds;
    }
    ImportMapping mapping{DefaultImportRows(), ImportOptions{}};
    seeds.push_back(selected(0, ImportTemplateImage(mapping)));
    ExportSettings settings;
    settings.entries = {MakeFieldListEntry(kKindDefect, 1, 1, "Number"), MakeFieldListEntry(kKindDefect, 2, 1, "Summary")};
    seeds.push_back(selected(1, ExportTemplateImage(settings)));
    seeds.push_back(selected(2, text("Defect %DNUM% (%SUMM%) %DATL%\r%CHNG%\r%EVNT% 100%% %UNKNOWN% %")));
    return seeds;
}
