// Each record kind's reader and the readers of the 'misc' items, on any
// bytes: the first byte picks the reader, the rest is the stored image.
// What a reader builds is written again and read back, so the writers see
// whatever a reader let through; the second image must equal the first.
#include "tests/fuzz/targets/FuzzTargets.h"

#include "app/DBDoc.h"
#include "app/ProjectInfo.h"
#include "app/ProjectSettings.h"
#include "app/Security.h"
#include "foundation/Streams.h"
#include "app/ImportClaims.h"
#include "model/DocBase.h"
#include "model/FieldValue.h"
#include "platform/File.h"
#include "store/DBRecord.h"
#include "store/DBRecordList.h"
#include "tests/fuzz/targets/FuzzEnvironment.h"

#include <cstdlib>
#include <memory>

namespace {

const uint32_t kRecordKinds[] = {kKindDefect, kKindUser,  kKindUserGroup, kKindTestConfig,
                                 kKindTask,   kKindType,  kKindSeverity,  kKindFilter,
                                 kKindReport};
constexpr uint8_t kMiscReaders = 6;

CDBRecordList* Table(uint32_t kind)
{
    if (CDBRecordList* table = FuzzDocument().GetTable(kind))
        return table;
    return FuzzDocument().GetListFieldTable(kind);
}

void ReadRecordTwice(uint32_t kind, const uint8_t* data, size_t size)
{
    CDBRecordList* table = Table(kind);
    if (!table)
        return;
    try {
        std::unique_ptr<CDBRecord> record(table->CreateRecordFromData(data, uint32_t(size)));
        if (!record)
            return;
        std::string name;
        record->GetName(name);
        std::vector<uint8_t> image;
        if (!record->SaveToBuffer(image))
            return;
        std::unique_ptr<CDBRecord> again(table->CreateRecordFromData(image.data(), uint32_t(image.size())));
        std::vector<uint8_t> twice;
        if (!again || !again->SaveToBuffer(twice) || twice != image)
            std::abort();  // what the program wrote it must read back unchanged
    } catch (uint32_t) {
        // A status thrown out of a reader is what the table's load reports.
    }
}

void ReadMiscItem(uint8_t which, const uint8_t* data, size_t size)
{
    const std::vector<uint8_t> item(data, data + size);
    try {
        switch (which) {
        case 0: {
            CSecurity security(nullptr);
            CMemFile file(item);
            security.Read(file);
            CMemFile out;
            security.Write(out);
            break;
        }
        case 1: {
            CProjectInfo info(nullptr);
            CMemFile file(item);
            info.Read(file);
            CMemFile out;
            info.Write(out);
            break;
        }
        case 2: {
            ListReportSettings settings;
            if (ReadListReportSettings(item, settings))
                WriteListReportSettings(settings);
            break;
        }
        case 3: {
            MailImportSettings settings;
            if (ReadMailImportSettings(item, settings))
                WriteMailImportSettings(settings);
            break;
        }
        case 4: {
            NumberingOptions options;
            if (ReadNumberingOptions(item, options))
                WriteNumberingOptions(options);
            break;
        }
        default: {
            ImportClaim claim;
            if (ReadImportClaim(item, claim)) {
                const std::vector<uint8_t> image = WriteImportClaim(claim);
                ImportClaim again;
                if (!ReadImportClaim(image, again) || WriteImportClaim(again) != image)
                    std::abort();  // what the program wrote it must read back unchanged
            }
            break;
        }
        }
    } catch (uint32_t) {
        // Refused schemas and versions are thrown as statuses by design.
    }
}

}  // namespace

int FuzzRecords(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    CDBDocBase::SetCurrent(&FuzzDocument());
    const uint8_t selector = data[0];
    constexpr size_t kinds = sizeof kRecordKinds / sizeof kRecordKinds[0];
    if (selector % (kinds + kMiscReaders) < kinds)
        ReadRecordTwice(kRecordKinds[selector % (kinds + kMiscReaders)], data + 1, size - 1);
    else
        ReadMiscItem(uint8_t(selector % (kinds + kMiscReaders) - kinds), data + 1, size - 1);
    return 0;
}
