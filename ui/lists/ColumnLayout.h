// The columns of a record list view without the widgets: descriptors,
// their stored layout, the sort marks and the rules of the header's clicks
// and of inserting and removing columns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr uint16_t kFormatLeft = 0x81;
constexpr uint16_t kFormatRight = 0x82;
constexpr uint16_t kColumnFixed = 0x0001;

constexpr uint16_t kLayoutVersion = 0x0102;
constexpr uint16_t kLayoutOldest = 0x0100;

// Read statuses of a stored layout.
constexpr uint32_t kLayoutBadVersion = 1;
constexpr uint32_t kLayoutCutShort = 2;
constexpr uint32_t kLayoutBadValue = 3;

struct ColumnDescriptor {
    int16_t fieldId = 0;  // 0: placeholder column
    uint16_t width = 64;
    uint16_t minWidth = 20;
    uint16_t maxWidth = 400;
    uint16_t format = kFormatLeft;
    std::string title;  // at most 255 bytes
    uint16_t flags = 0;
    uint16_t left = 0;  // recomputed, never stored

    bool IsFixed() const { return (flags & kColumnFixed) != 0; }
    bool operator==(const ColumnDescriptor&) const = default;
};

// The sort columns are 1-based positions; 0 or -1 means none.
struct ColumnSortState {
    int16_t primary = 2;
    int16_t secondary = -1;
    uint16_t primaryDirection = 1;
    uint16_t secondaryDirection = 1;
    bool operator==(const ColumnSortState&) const = default;
};

// What the shown list sorts by (its fields, not positions).
struct ListSortKeys {
    uint16_t primaryField = 0;
    uint16_t secondaryField = 0xFFFF;  // none
    uint16_t direction = 1;
    bool operator==(const ListSortKeys&) const = default;
};

class CColumnSet {
public:
    const std::vector<ColumnDescriptor>& Columns() const { return m_columns; }
    int Count() const { return int(m_columns.size()); }
    // 1-based; null outside the range.
    const ColumnDescriptor* At(int position) const;
    ColumnDescriptor* At(int position);
    // Field id of a 1-based column, 0 when there is none.
    int16_t FieldAt(int position) const;
    ColumnSortState& Sort() { return m_sort; }
    const ColumnSortState& Sort() const { return m_sort; }

    void Append(const ColumnDescriptor& column);
    void SetWidth(int position, uint16_t width);
    void RecomputeLefts();

    // The stored layout, big-endian, always of the current version.
    std::string WriteLayout() const;
    // Parses the whole layout before it replaces anything: on a failure the
    // columns and sort settings stay as they were. used: bytes taken.
    uint32_t ReadLayout(const void* data, size_t size, size_t* used = nullptr);

    // The column whose inner part (3 pixels in from each edge) holds x; 0
    // for none.
    int ColumnAtX(int x) const;

    // A placeholder column at position p (1..count+1); sort marks at or
    // behind it move right.
    void InsertPlaceholder(int position);
    // Puts a field's column in place of the one at position p.
    void ReplaceField(int position, int16_t fieldId, const std::string& title, uint16_t format);
    // False when refused: the last column that is not fixed stays. A sort
    // column removed stops being one; those behind it move left.
    bool Remove(int position);
    bool CanRemove(int position) const;

    // A click on column c (1-based) of the header; keys follow the marks.
    void ClickColumn(int column, bool shift, ListSortKeys& keys);
    // The keys the marks stand for (field ids; none when a mark is unset).
    ListSortKeys KeysFromMarks() const;

private:
    std::vector<ColumnDescriptor> m_columns;
    ColumnSortState m_sort;
};

// The header text of column position (1-based).
std::string HeaderTitle(const CColumnSet& set, int position);

// What a column's header shows of the sort: which key it is and which way
// it runs. The list turns its whole comparison round for a descending
// order, so the secondary key runs the primary's way.
struct SortMark {
    int key = 0;  // 0 none, 1 primary, 2 secondary
    bool descending = false;
    bool operator==(const SortMark&) const = default;
};
SortMark SortMarkOf(const CColumnSet& set, int position);
