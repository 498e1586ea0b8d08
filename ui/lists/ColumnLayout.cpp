/*
 * Keeps a list view's columns and sort marks consistent while columns are added, removed, replaced
 * or loaded. Positions are 1-based and go through At, which answers null outside the range. Each
 * change of widths or of the number of columns ends in RecomputeLefts, because ColumnAtX relies on
 * the left edges. The sort marks are positions, so inserting and removing shift them, while
 * ListSortKeys holds field ids that stay valid when columns move. WriteLayout and ReadLayout must
 * agree on the order of the stored values.
 */
#include "ui/lists/ColumnLayout.h"

#include "foundation/Utf8.h"

#include <algorithm>

namespace {

void PutBig16(std::string& out, uint16_t v)
{
    out.push_back(char(v >> 8));
    out.push_back(char(v & 0xFF));
}

// A bounded reader: every take checks the bytes left.
class CLayoutReader {
public:
    CLayoutReader(const void* data, size_t size) : m_p(static_cast<const uint8_t*>(data)), m_size(size) {}
    bool Take16(uint16_t& v)
    {
        // m_at never passes m_size, so the subtraction cannot wrap.
        if (m_size - m_at < 2)
            return false;
        v = uint16_t(m_p[m_at] << 8 | m_p[m_at + 1]);
        m_at += 2;
        return true;
    }
    bool TakeText(std::string& text)
    {
        if (m_at >= m_size)
            return false;
        const size_t length = m_p[m_at++];
        if (m_size - m_at < length)
            return false;
        text.assign(reinterpret_cast<const char*>(m_p + m_at), length);
        m_at += length;
        return true;
    }
    size_t Used() const { return m_at; }

private:
    const uint8_t* m_p;
    size_t m_size;
    size_t m_at = 0;
};

bool MarkInRange(int16_t mark, int count)
{
    // With 3 columns, -1 to 3 pass; -2 and 4 are refused.
    return mark == -1 || (mark >= 0 && mark <= count);
}

}  // namespace

const ColumnDescriptor* CColumnSet::At(int position) const
{
    return position >= 1 && position <= Count() ? &m_columns[size_t(position - 1)] : nullptr;
}

ColumnDescriptor* CColumnSet::At(int position)
{
    return position >= 1 && position <= Count() ? &m_columns[size_t(position - 1)] : nullptr;
}

int16_t CColumnSet::FieldAt(int position) const
{
    const ColumnDescriptor* c = At(position);
    return c ? c->fieldId : 0;
}

void CColumnSet::Append(const ColumnDescriptor& column)
{
    m_columns.push_back(column);
    RecomputeLefts();
}

void CColumnSet::SetWidth(int position, uint16_t width)
{
    if (ColumnDescriptor* c = At(position)) {
        c->width = width;
        RecomputeLefts();
    }
}

void CColumnSet::RecomputeLefts()
{
    uint32_t left = 0;
    for (ColumnDescriptor& c : m_columns) {
        // Left edges stop at 65535 instead of wrapping: after two columns of 40000 the third gets
        // 65535, not 14464.
        c.left = uint16_t(std::min<uint32_t>(left, 0xFFFF));
        left += c.width;
    }
}

std::string CColumnSet::WriteLayout() const
{
    // One column titled "Name" takes 29 bytes: 4 for version and count, 17 for the column (five
    // 16-bit values, the length byte, 4 of text, the flags) and 8 for the sort state.
    std::string out;
    PutBig16(out, kLayoutVersion);
    PutBig16(out, uint16_t(m_columns.size()));
    for (const ColumnDescriptor& c : m_columns) {
        PutBig16(out, uint16_t(c.fieldId));
        PutBig16(out, c.width);
        PutBig16(out, c.minWidth);
        PutBig16(out, c.maxWidth);
        PutBig16(out, c.format);
        // The length is stored in a single byte, so a longer title would no longer match its count
        // and the reader would lose its place.
        const std::string title = Utf8Cut(c.title, 255);
        out.push_back(char(uint8_t(title.size())));
        out += title;
        PutBig16(out, c.flags);
    }
    PutBig16(out, uint16_t(m_sort.primary));
    PutBig16(out, uint16_t(m_sort.secondary));
    PutBig16(out, m_sort.primaryDirection);
    PutBig16(out, m_sort.secondaryDirection);
    return out;
}

uint32_t CColumnSet::ReadLayout(const void* data, size_t size, size_t* used)
{
    CLayoutReader in(data, size);
    uint16_t version = 0, count = 0;
    if (!in.Take16(version))
        return kLayoutCutShort;
    if (version < kLayoutOldest || version > kLayoutVersion)
        return kLayoutBadVersion;
    if (!in.Take16(count))
        return kLayoutCutShort;
    if (count == 0)
        return kLayoutBadValue;  // a window never shows no column at all
    std::vector<ColumnDescriptor> columns;
    // The count comes from the data and may be far too large. A column takes at least 11 bytes
    // (five 16-bit values and a length byte), so 22 bytes claiming 60000 columns reserve room for
    // 2.
    columns.reserve(std::min<size_t>(count, size / 11));
    for (uint16_t i = 0; i < count; ++i) {
        ColumnDescriptor c;
        uint16_t field = 0;
        if (!in.Take16(field) || !in.Take16(c.width) || !in.Take16(c.minWidth) || !in.Take16(c.maxWidth) ||
            !in.Take16(c.format) || !in.TakeText(c.title))
            return kLayoutCutShort;
        c.fieldId = int16_t(field);
        if (version >= 0x0101) {
            if (!in.Take16(c.flags))
                return kLayoutCutShort;
        } else {
            // Layouts before 0x0101 carry no flags; there a negative field id marks a fixed
            // column.
            c.flags = c.fieldId < 0 ? kColumnFixed : 0;
        }
        // A placeholder is never fixed, whatever flags were stored, so CanRemove counts it among
        // the ordinary columns.
        if (c.fieldId == 0)
            c.flags = 0;
        columns.push_back(std::move(c));
    }
    // Layouts before 0x0102 carry no sort state, so the current one is kept, but it must still fit
    // the new number of columns to pass the check below.
    ColumnSortState sort = m_sort;
    if (version >= 0x0102) {
        uint16_t p = 0, s = 0;
        if (!in.Take16(p) || !in.Take16(s) || !in.Take16(sort.primaryDirection) ||
            !in.Take16(sort.secondaryDirection))
            return kLayoutCutShort;
        sort.primary = int16_t(p);
        sort.secondary = int16_t(s);
    }
    if (!MarkInRange(sort.primary, count) || !MarkInRange(sort.secondary, count) ||
        (sort.primaryDirection != 1 && sort.primaryDirection != 2) ||
        (sort.secondaryDirection != 1 && sort.secondaryDirection != 2))
        return kLayoutBadValue;
    m_columns = std::move(columns);
    m_sort = sort;
    RecomputeLefts();
    if (used)
        *used = in.Used();
    return 0;
}

int CColumnSet::ColumnAtX(int x) const
{
    for (int i = 1; i <= Count(); ++i) {
        const ColumnDescriptor& c = m_columns[size_t(i - 1)];
        // Both bounds are exclusive: a column at 100 with width 80 is hit from 104 to 176. One of
        // 7 pixels or less is never hit.
        if (c.left + 3 < x && x < c.left + c.width - 3)
            return i;
    }
    return 0;
}

void CColumnSet::InsertPlaceholder(int position)
{
    position = std::clamp(position, 1, Count() + 1);
    ColumnDescriptor c;
    c.title = "<not set>";
    m_columns.insert(m_columns.begin() + (position - 1), c);
    // Inserting at 2 moves a mark on 2 to 3. Marks of 0 or -1 mean none and must not be counted
    // up.
    if (m_sort.primary > 0 && position <= m_sort.primary)
        ++m_sort.primary;
    if (m_sort.secondary > 0 && position <= m_sort.secondary)
        ++m_sort.secondary;
    RecomputeLefts();
}

void CColumnSet::ReplaceField(int position, int16_t fieldId, const std::string& title, uint16_t format)
{
    ColumnDescriptor* c = At(position);
    if (!c)
        return;
    // Width, limits and flags stay those of the old column, and so do the sort marks, which go by
    // position.
    c->fieldId = fieldId;
    c->title = Utf8Cut(title, 255);
    c->format = format;
}

bool CColumnSet::CanRemove(int position) const
{
    const ColumnDescriptor* c = At(position);
    if (!c || Count() <= 1)
        return false;
    if (c->IsFixed())
        return true;
    // Beside one fixed column, a single ordinary column cannot go, but the fixed one can.
    return std::count_if(m_columns.begin(), m_columns.end(), [](const ColumnDescriptor& d) { return !d.IsFixed(); }) > 1;
}

bool CColumnSet::Remove(int position)
{
    if (!CanRemove(position))
        return false;
    m_columns.erase(m_columns.begin() + (position - 1));
    // A mark on the removed column takes its own value for none, 0 for primary and -1 for
    // secondary; with column 1 removed, a mark on 3 becomes 2. Unset marks are below any valid
    // position and stay.
    auto shift = [position](int16_t& mark, int16_t none) {
        if (mark == position)
            mark = none;
        else if (mark > position)
            --mark;
    };
    shift(m_sort.primary, 0);
    shift(m_sort.secondary, -1);
    RecomputeLefts();
    return true;
}

void CColumnSet::ClickColumn(int column, bool shift, ListSortKeys& keys)
{
    if (!At(column))
        return;
    const uint16_t field = uint16_t(FieldAt(column));
    // With shift only the secondary key changes; the primary key and the direction stay.
    if (shift) {
        m_sort.secondary = int16_t(column);
        keys.secondaryField = field;
        return;
    }
    // Compared by field with what the list sorts by now, not by position. A second click on the
    // same field turns the direction round; a click on another field keeps it.
    if (field == keys.primaryField) {
        keys.direction = keys.direction == 1 ? 2 : 1;
        m_sort.primaryDirection = keys.direction;
    } else {
        keys.primaryField = field;
    }
    m_sort.primary = int16_t(column);
}

ListSortKeys CColumnSet::KeysFromMarks() const
{
    ListSortKeys keys;
    // At answers null for marks of 0 and -1, which gives each key its value for none: 0 for the
    // primary, 0xFFFF for the secondary.
    keys.primaryField = At(m_sort.primary) ? uint16_t(FieldAt(m_sort.primary)) : 0;
    keys.secondaryField = At(m_sort.secondary) ? uint16_t(FieldAt(m_sort.secondary)) : 0xFFFF;
    keys.direction = m_sort.primaryDirection == 2 ? 2 : 1;
    return keys;
}

std::string HeaderTitle(const CColumnSet& set, int position)
{
    const ColumnDescriptor* c = set.At(position);
    if (!c)
        return {};
    return Utf8Cut(c->title, 127);
}

SortMark SortMarkOf(const CColumnSet& set, int position)
{
    if (!set.At(position))
        return {};
    const bool descending = set.Sort().primaryDirection == 2;
    // The primary is tested first, so a column that carries both marks shows as the primary.
    if (position == set.Sort().primary)
        return {1, descending};
    if (position == set.Sort().secondary)
        return {2, descending};
    return {};
}
