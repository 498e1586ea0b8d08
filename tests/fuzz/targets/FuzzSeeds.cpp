// Seeds written by the program itself: a record of every kind as a new
// record and as a filled one, every 'misc' item, and whole projects of
// both kinds (the shared one also with single fields damaged). Every reader
// the document knows gets a seed from here.
#include "tests/fuzz/targets/FuzzTargets.h"

#include "app/DBDoc.h"
#include "app/ProjectInfo.h"
#include "app/ProjectSettings.h"
#include "app/Security.h"
#include "foundation/LongText.h"
#include "app/ImportClaims.h"
#include "model/Defect.h"
#include "model/DefectEvent.h"
#include "model/DefectTable.h"
#include "model/FieldValue.h"
#include "model/User.h"
#include "model/UserTable.h"
#include "platform/File.h"
#include "store/DBEngine.h"
#include "store/DBRecord.h"
#include "store/DBRecordList.h"
#include "tests/fuzz/targets/FuzzEnvironment.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

namespace {

// The same order as the selector of FuzzRecords.
const uint32_t kSeedKinds[] = {kKindDefect, kKindUser, kKindUserGroup, kKindTestConfig, kKindTask,
                               kKindType,   kKindSeverity, kKindFilter, kKindReport};

// Puts the selector byte in front of the image, the layout FuzzRecords takes: selector 2 and a 10
// byte image give 11 bytes, the first of them 2. An empty image still gives a valid input of one
// byte.
std::vector<uint8_t> Selected(uint8_t selector, const std::vector<uint8_t>& image)
{
    std::vector<uint8_t> input(image.size() + 1);
    input[0] = selector;
    std::copy(image.begin(), image.end(), input.begin() + 1);
    return input;
}

// A file that cannot be opened gives an empty vector rather than an error; ProjectSeed hands that
// on and FuzzSeeds drops it. Binary mode keeps the bytes as they are on disk.
std::vector<uint8_t> FileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The casts are unchecked, so kind must be the one the record was created for. Kinds other than
// defect and user are left untouched, so RecordSeeds saves a plain new record for them in both
// passes.
void Filled(CDBRecord& record, uint32_t kind)
{
    if (kind == kKindDefect) {
        auto& defect = static_cast<CDefect&>(record);
        defect.SetSummary("Crashes on save");
        CLongText notes("Seen twice\rafter a restart");
        defect.AddEvent(std::make_unique<CAssignEvent>(1, 100, &notes));
        defect.AddEvent(std::make_unique<CCommentEvent>(2, 200, &notes));
        // Dated ones out of workflow order and one undated between them: an
        // order that depended on the order of adding moved them at every read.
        defect.AddEvent(std::make_unique<CReopenEvent>(2, 300, nullptr));
        defect.AddEvent(std::make_unique<CFixEvent>(2, 400, nullptr, 2.0, 1, 0, 0, "2.0"));
        defect.AddEvent(std::make_unique<CVerifyEvent>(1, kDateNotSet, nullptr, 0));
    } else if (kind == kKindUser) {
        auto& person = static_cast<CUser&>(record);
        person.SetLogin("ann");
        person.SetFirstName("Ann");
        person.SetPassword("pw");
        person.SetNotes("Line one\rline two");
    }
}

std::vector<std::vector<uint8_t>> RecordSeeds()
{
    EnsureFuzzEnvironment();
    std::vector<std::vector<uint8_t>> seeds;
    CDBDoc doc;
    // The position in kSeedKinds is itself the selector byte, so a kind that is skipped below does
    // not shift the numbers of those after it.
    for (uint8_t i = 0; i < sizeof kSeedKinds / sizeof kSeedKinds[0]; ++i) {
        const uint32_t kind = kSeedKinds[i];
        CDBRecordList* table = doc.GetTable(kind);
        // Kinds without a table of their own are looked for among the list field tables; one found
        // in neither place yields no seed.
        if (!table)
            table = doc.GetListFieldTable(kind);
        if (!table)
            continue;
        for (bool fill : {false, true}) {
            // The record is never added to the table, so it stays owned here and is freed at the
            // end of the pass.
            std::unique_ptr<CDBRecord> record(table->NewRecord());
            if (!record)
                break;
            if (fill)
                Filled(*record, kind);
            std::vector<uint8_t> image;
            if (record->SaveToBuffer(image))
                seeds.push_back(Selected(i, image));
        }
    }
    // The 'misc' items are numbered straight after the record kinds: with nine kinds misc is 9,
    // and the items below use selectors 9 to 14. A kind added to kSeedKinds moves them all up by
    // one, and the selector of FuzzRecords has to move with them.
    const uint8_t misc = uint8_t(sizeof kSeedKinds / sizeof kSeedKinds[0]);
    CSecurity security(nullptr);
    security.SetSecurityMode(1);
    security.SetProjectPassword("secret");
    CMemFile securityItem;
    security.Write(securityItem);
    seeds.push_back(Selected(misc, securityItem.Bytes()));
    CProjectInfo info(nullptr);
    CMemFile infoItem;
    info.Write(infoItem);
    seeds.push_back(Selected(misc + 1, infoItem.Bytes()));
    seeds.push_back(Selected(misc + 2, WriteListReportSettings(ListReportSettings())));
    seeds.push_back(Selected(misc + 3, WriteMailImportSettings(MailImportSettings())));
    seeds.push_back(Selected(misc + 4, WriteNumberingOptions(NumberingOptions())));
    // Every field is set here, unlike the three settings items above, which are written with their
    // defaults. The scope and the id each carry two parts split by a line feed.
    ImportClaim claim;
    claim.source = kClaimMail;
    claim.scope = "pop.example.org:110\nbugs";
    claim.id = "U:1a2b\nM:<one@example.org>";
    claim.defect = 7;
    claim.key = 0x01020304;
    seeds.push_back(Selected(misc + 5, WriteImportClaim(claim)));
    return seeds;
}

// A project as the program makes it, with a defect, a person and, in a
// shared one, a message from another user.
std::vector<uint8_t> ProjectSeed(uint16_t mode)
{
    const std::string path = FuzzScratchPath(mode ? "seed-shared.ovr" : "seed-single.ovr");
    std::error_code ec;
    // A file left by an earlier run would otherwise be in the way of NewProject. The error_code
    // form keeps a missing file from throwing.
    std::filesystem::remove(path, ec);
    {
        // The document lives in an inner block, so it is closed and destroyed before FileBytes
        // reads the file.
        CDBDoc doc;
        if (!doc.NewProject(path, mode))
            return {};
        CDefectTable* defects = doc.GetDefectTable();
        auto* defect = static_cast<CDefect*>(defects->NewRecord());
        Filled(*defect, kKindDefect);
        // The table owns the record only once AddRecord has returned dbOK; after any other result
        // it still belongs to this function and is deleted here. The person below follows the same
        // rule.
        if (defects->AddRecord(defect) != dbOK)
            delete defect;
        CUserTable* persons = doc.GetUserTable();
        auto* person = static_cast<CUser*>(persons->NewRecord());
        Filled(*person, kKindUser);
        if (persons->AddRecord(person) != dbOK)
            delete person;
        if (mode) {
            // A second engine on the same file, opened while the document still has it open,
            // stands for the other user. Its result is dropped because the project is a usable
            // seed without the message too.
            CDBEngine other;
            // The length is passed as 8 because the data holds zero bytes: four letters, three
            // zeros and a 1. Measured as a C string it would end after the letters, at 4.
            if (other.Open(path) == 0)
                (void)other.PostUserMessage(99, 1002, 8, "dfct\0\0\0\1");
        }
        doc.CloseProject();
    }
    return FileBytes(path);
}

// Writes the value with its highest byte first, whatever the byte order of the machine: 200
// becomes 00 00 00 C8.
void PutBig32(std::vector<uint8_t>& bytes, uint64_t at, uint32_t value)
{
    // All four bytes must fit or nothing is written: in 100 bytes, 96 is the last position
    // accepted. The seed then stays an undamaged copy.
    if (at + 4 > bytes.size())
        return;
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = uint8_t(value >> (24 - 8 * i));
}

// The shared project with one number set to what damaged files were found
// to hold: counts and next ids far beyond the records, a message table
// without an index, a login table that is not valid.
std::vector<std::vector<uint8_t>> DamagedSeeds(const std::vector<uint8_t>& shared)
{
    // The engine opens files by path, so the bytes go to a scratch file first. That file only
    // serves to find the offsets; the damage is done to copies of the bytes in memory.
    const std::string path = WriteFuzzFile(shared.data(), shared.size(), "seed-damaged.ovr");
    uint64_t logins = 0, defects = 0, messages = 0;
    {
        CDBEngine e;
        if (e.Open(path) != 0)
            return {};
        logins = e.GetHeader().loginOffset;
        for (uint32_t i = 0; i < dbfmt::kDirEntryCount; ++i) {
            if (e.GetDirectory().entries[i].kind == kKindDefect)
                defects = e.DirEntryOffset(i);
            if (e.GetDirectory().entries[i].kind == FourCC("msgs"))
                messages = e.DirEntryOffset(i);
        }
    }
    // Positions are counted from the start of each table as the engine reported it. With the
    // defect table at 1000, the record count is bytes 1004 to 1007 and the next id 1008 to 1011.
    const struct {
        uint64_t at;
        uint32_t value;
    } fields[] = {
        {defects + 4, 0xFFFFFFFF},  // record count
        {defects + 8, 0xFFFFFFF0},  // next id
        {messages + 8, 0xFFFFFFF0},
        {messages + 12, 0},          // no index
        {logins + 8, 200},           // login count
    };
    std::vector<std::vector<uint8_t>> seeds;
    // Each seed starts again from the intact project, so it carries one damaged field and the five
    // damages never mix.
    for (const auto& field : fields) {
        std::vector<uint8_t> seed = shared;
        PutBig32(seed, field.at, field.value);
        seeds.push_back(std::move(seed));
    }
    return seeds;
}

}  // namespace

// Picks the seeds by target name. Names not tested for here, "engine" and "open" among them, fall
// through to the whole projects, as both of those read a project file.
std::vector<std::vector<uint8_t>> FuzzSeeds(const std::string& target)
{
    if (target == "records")
        return RecordSeeds();
    if (target == "pellmar")
        return PellmarFuzzSeeds();
    if (target == "reports")
        return ReportFuzzSeeds();
    if (target == "queue" || target == "mail" || target == "replies")
        return MailFuzzSeeds(target);
    if (target == "import" || target == "templates")
        return ExchangeFuzzSeeds(target);
    std::vector<std::vector<uint8_t>> seeds;
    // The shared project (mode 1) is made first because DamagedSeeds is given seeds.front(). A
    // project that could not be made is left out.
    for (uint16_t mode : {uint16_t(1), uint16_t(0)})
        if (std::vector<uint8_t> seed = ProjectSeed(mode); !seed.empty())
            seeds.push_back(std::move(seed));
    if (!seeds.empty())
        for (std::vector<uint8_t>& damaged : DamagedSeeds(seeds.front()))
            seeds.push_back(std::move(damaged));
    return seeds;
}

// The table is built on the first call and lives until the program ends, so callers may keep the
// reference. A target added here also needs a branch in FuzzSeeds unless its input is a whole
// project file.
const std::vector<FuzzTarget>& FuzzTargets()
{
    static const std::vector<FuzzTarget> targets = {
        {"records", &FuzzRecords},
        {"engine", &FuzzEngine},
        {"open", &FuzzOpen},
        {"pellmar", &FuzzPellmar},
        {"reports", &FuzzReports},
        {"queue", &FuzzQueue},
        {"mail", &FuzzMail},
        {"replies", &FuzzReplies},
        {"import", &FuzzImport},
        {"templates", &FuzzTemplates},
    };
    return targets;
}
