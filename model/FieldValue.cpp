/*
 * Keeps the entries of a value list, each with a name, an order number and a deleted mark, and
 * turns them into stored images and back. Write and Read must agree on the sequence of fields, and
 * SaveToBuffer runs Write against a memory file. The table sorts its entries by order number and
 * can fill itself from a string table.
 */
#include "model/FieldValue.h"

#include <new>

#include "foundation/Compare.h"
#include "foundation/Status.h"
#include "foundation/Streams.h"
#include "foundation/Strings.h"
#include "foundation/Utf8.h"
#include "platform/File.h"

namespace {

constexpr uint16_t kOldVersion = 256;

}  // namespace

CFieldValue::CFieldValue(CDBDocBase* owner) : CDBRecord(owner) {}

CFieldValue::CFieldValue(const uint8_t* data, uint32_t size, CDBDocBase* owner) : CDBRecord(owner)
{
    if (!data)
        return;
    CMemFile file(data, size);
    Read(file);
}

CFieldValue::~CFieldValue() = default;

void CFieldValue::Write(CFile& file) const
{
    // Quiet primitives: what reaches the file is judged by the engine call.
    try {
        if (!WriteShort(file, kVersion, true) || !WriteByte(file, m_deleted, true) ||
            !WritePString(file, m_name, true))
            return;
        WriteLong(file, m_order, true);
    } catch (uint32_t) {
    }
}

void CFieldValue::Read(CFile& file)
{
    try {
        uint16_t version = 0;
        if (!ReadShort(file, version, true) || (version != kOldVersion && version != kVersion))
            return;
        // The older version has no deleted byte, so an entry read from it keeps the mark it
        // already had.
        uint8_t deleted = m_deleted;
        if (version == kVersion && !ReadByte(file, deleted, true))
            return;
        char name[kMaxName + 1] = {};
        uint32_t order = 0;
        // An image that ends early leaves the entry as it was, never half read.
        if (!ReadPString(file, name, kMaxName, true) || !ReadLong(file, order, true))
            return;
        m_deleted = deleted;
        m_name = Utf8Cut(name, kMaxName);
        m_order = order;
    } catch (uint32_t) {
    }
}

bool CFieldValue::SaveToBuffer(std::vector<uint8_t>& image) const
{
    CMemFile file;
    Write(file);
    image = file.Detach();
    return true;
}

void CFieldValue::OpenEditWindow() {}

void CFieldValue::GetName(std::string& name) const
{
    name = m_name;
}

void CFieldValue::SetName(std::string_view name)
{
    m_name = Utf8Cut(name, kMaxName);
}

CFieldValueTable::CFieldValueTable(uint32_t kind, CDBDocBase* owner) : TDBRecordList(kind, owner) {}

CFieldValueTable::~CFieldValueTable() = default;  // the base deletes the entries

int CFieldValueTable::CompareItems(void* a, void* b)
{
    // Order numbers are stored unsigned but compared as signed, so 0xFFFFFFFF counts as -1 and
    // sorts before 0.
    return CompareInts(int32_t(static_cast<CFieldValue*>(a)->GetOrder()),
                       int32_t(static_cast<CFieldValue*>(b)->GetOrder()));
}

DBStatus CFieldValueTable::FillDefaults(uint16_t baseId)
{
    // Without a file an added entry would be neither stored nor listed.
    if (!m_engine)
        return dbNoFile;
    std::string text;
    // Runs until the first index without a string, numbering the entries 1, 2, 3 in the order of
    // the texts.
    for (uint16_t i = 1; LoadIndexedString(text, baseId, i); ++i) {
        auto* entry = static_cast<CFieldValue*>(NewRecord());
        entry->SetOrder(i);
        entry->SetName(text);
        const DBStatus status = AddRecord(entry);
        if (status != dbOK) {
            // An entry the table refused still belongs to this function. Entries added before the
            // failure stay in the table.
            delete entry;
            return status;
        }
    }
    return dbOK;
}

int CompareFieldValuesByOrder(const CDBRecord* a, const CDBRecord* b)
{
    const auto* va = dynamic_cast<const CFieldValue*>(a);
    const auto* vb = dynamic_cast<const CFieldValue*>(b);
    // Null or a record of another class sorts before real entries, and two such records are equal,
    // which keeps the order consistent for sorting.
    if (!va)
        return vb ? -1 : 0;
    if (!vb)
        return 1;
    return CompareInts(int32_t(va->GetOrder()), int32_t(vb->GetOrder()));
}
