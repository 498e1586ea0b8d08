/*
 * Fits filters into the general record list: it builds a CFilter from stored bytes, describes the
 * list's columns and hands a request for the editor to the editor service with the table's
 * document.
 */
#include "filters/FilterTable.h"

#include <cstdio>
#include <new>

#include "filters/Filter.h"
#include "foundation/ItemArray.h"
#include "foundation/Status.h"
#include "foundation/WarningBox.h"
#include "model/DocBase.h"
#include "store/RecordLoadContext.h"

namespace {

const char* const kColumnNames[] = {"Name", "Description", "Owner", "Access"};
constexpr uint16_t kColumnCount = 4;

}  // namespace

CFilterTable::CFilterTable(CDBDocBase* owner) : TDBRecordList(kKindFilter, owner) {}

CFilterTable::~CFilterTable() = default;

CDBRecord* CFilterTable::CreateRecordFromData(const uint8_t* data, uint32_t size)
{
    if (!data)
        return nullptr;
    // The CFilter constructor throws on an image it refuses. Running out of memory gives none
    // without a message, while any other failure is reported by record number. The image holds no
    // record id, so the number comes from the load context, which must describe the record being
    // loaded.
    try {
        return new CFilter(data, size, m_owner);
    } catch (const std::bad_alloc&) {
        return nullptr;
    } catch (...) {
        char text[160];
        std::snprintf(text, sizeof text, "Filter #%u could not be read and was left out.",
                      GetRecordLoadContext().id);
        WarningBox(text);
        return nullptr;
    }
}

uint16_t CFilterTable::GetFieldCount()
{
    return kColumnCount;
}

void CFilterTable::GetFieldInfo(uint16_t field, FieldDescriptor& descriptor)
{
    descriptor = FieldDescriptor{};
    // Fields count from 1; any other number leaves the descriptor blank.
    if (field < 1 || field > kColumnCount)
        return;
    descriptor.name = kColumnNames[field - 1];
    descriptor.flags = 0x81;
    descriptor.field = field;
}

void CFilterTable::OpenEditor(uint16_t mode, std::unique_ptr<CItemArray> browse, uint32_t index)
{
    if (!m_owner) {
        return;
    }
    EditorService().OpenEditor(EditorKind::Filter, *m_owner, mode, std::move(browse), index);
}
