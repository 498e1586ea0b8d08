// Entries of the administrator's pick lists (types, resolutions, priorities,
// products, components, severities, reproducible levels, dispositions and
// the state names): a name and a sort order, one table per list kind.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "store/DBRecord.h"
#include "store/TypedRecordList.h"

class CFile;

// String-table bases of the default entries a new project gets.
constexpr uint16_t kDefaultTypesBase = 20600;
constexpr uint16_t kDefaultPrioritiesBase = 20700;
constexpr uint16_t kDefaultResolutionsBase = 20900;
constexpr uint16_t kDefaultStateNamesBase = 22400;
constexpr uint16_t kDefaultReproducibleBase = 23100;
constexpr uint16_t kDefaultSeveritiesBase = 24500;
constexpr uint16_t kDefaultDispositionsBase = 25100;

class CFieldValue : public CDBRecord {
public:
    static constexpr uint16_t kVersion = 257;
    static constexpr size_t kMaxName = 255;

    explicit CFieldValue(CDBDocBase* owner);
    // Reads the stored image; the bytes stay the caller's.
    CFieldValue(const uint8_t* data, uint32_t size, CDBDocBase* owner);
    ~CFieldValue() override;

    // Stored image: u16 version (257), u8 deleted mark (257 only), the name
    // (u8 length + bytes), u32 order. Write swallows file errors; Read
    // leaves the entry as it was for another version or a short image.
    void Write(CFile& file) const override;
    void Read(CFile& file) override;
    bool SaveToBuffer(std::vector<uint8_t>& image) const override;
    // Entries are edited in the list dialogs, not in a window of their own.
    void OpenEditWindow() override;
    void GetName(std::string& name) const override;

    // Cut to 255 bytes without splitting a character.
    void SetName(std::string_view name);
    uint32_t GetOrder() const { return m_order; }
    void SetOrder(uint32_t order) { m_order = order; }

private:
    std::string m_name;
    uint32_t m_order = 0;
};

// One pick list; its entries are kept in order of their sort orders.
class CFieldValueTable : public TDBRecordList<CFieldValue> {
public:
    CFieldValueTable(uint32_t kind, CDBDocBase* owner);
    ~CFieldValueTable() override;

    // By sort order (signed); equal orders keep their insertion order.
    int CompareItems(void* a, void* b) override;

    // Adds the string-table entries baseId, baseId + 1, ... up to the first
    // missing one, with orders 1, 2, ...; stops at the first failed add and
    // answers its status.
    DBStatus FillDefaults(uint16_t baseId);
};

// Two list values by sort order; a missing one (or one that is not a list
// value) sorts first, two missing ones are equal.
int CompareFieldValuesByOrder(const CDBRecord* a, const CDBRecord* b);
