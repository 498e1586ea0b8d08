// The stored form of a filter, schemas kOldestSchema to kSchema. Every
// integer is big-endian; texts are PStrings; id lists are stored
// persistent arrays.
#include "filters/Filter.h"

#include "foundation/PersistentArray.h"
#include "foundation/Status.h"
#include "foundation/Streams.h"
#include "foundation/Utf8.h"
#include "platform/File.h"

namespace {

// Puts the parts of a filter into the file one after another, with no tags or field numbers
// between them. Each composite method has a twin in CImageReader that must take the same parts in
// the same order and width.
class CImageWriter {
public:
    explicit CImageWriter(CFile& file) : m_file(file) {}

    void U8(uint8_t v) { WriteByte(m_file, v, false); }
    void U16(uint16_t v) { WriteShort(m_file, v, false); }
    void U32(uint32_t v) { WriteLong(m_file, v, false); }
    void Text(const std::string& text) { WritePString(m_file, text, false); }
    void Range(const FilterRange& r)
    {
        U16(r.on);
        // Signed bounds go out as their 32-bit pattern, so -1 is stored as 0xFFFFFFFF and the
        // reader's cast to int32_t makes it -1 again.
        U32(uint32_t(r.from));
        U32(uint32_t(r.through));
    }
    // Never more than the reader takes back.
    void Text(const FilterText& r)
    {
        U16(r.on);
        Text(Utf8Cut(r.text, CFilter::kTextMax));
    }
    void List(const FilterList& r)
    {
        U16(r.on);
        WriteStoredIds(m_file, r.ids);
    }
    void Version(const FilterVersionRange& r)
    {
        U16(r.on);
        Text(Utf8Cut(r.from, CFilter::kVersionMax));
        Text(Utf8Cut(r.through, CFilter::kVersionMax));
    }
    void Date(const FilterDate& d)
    {
        U16(d.mode);
        U32(d.from);
        U32(d.through);
    }
    // Kept apart from Date because the image does not always hold the two side by side: the first
    // six dates have their periods in a group of their own further on, and schemas before 0x105
    // have no periods.
    void Period(const FilterDate& d)
    {
        U16(d.period);
        U16(d.count);
        U16(d.unit);
    }

private:
    CFile& m_file;
};

// Every read that finds the image too short, and every count or length
// beyond the bytes left, refuses the image with kStatusVersion.
class CImageReader {
public:
    explicit CImageReader(CFile& file) : m_file(file) {}

    uint8_t U8()
    {
        uint8_t v = 0;
        Check(ReadByte(m_file, v, true));
        return v;
    }
    uint16_t U16()
    {
        uint16_t v = 0;
        Check(ReadShort(m_file, v, true));
        return v;
    }
    uint32_t U32()
    {
        uint32_t v = 0;
        Check(ReadLong(m_file, v, true));
        return v;
    }
    // max is the longest text the field may hold; a failed read is refused like any other short
    // image.
    std::string Text(size_t max)
    {
        std::string text;
        Check(ReadPStringText(m_file, text, max, true));
        return text;
    }
    std::vector<uint32_t> Ids() { return ReadStoredIds(m_file); }
    void Range(FilterRange& r)
    {
        r.on = U16();
        r.from = int32_t(U32());
        r.through = int32_t(U32());
    }
    void Text(FilterText& r)
    {
        r.on = U16();
        r.text = Text(CFilter::kTextMax);
    }
    void List(FilterList& r)
    {
        r.on = U16();
        r.ids = Ids();
    }
    void Version(FilterVersionRange& r)
    {
        r.on = U16();
        r.from = Text(CFilter::kVersionMax);
        r.through = Text(CFilter::kVersionMax);
    }
    void Date(FilterDate& d)
    {
        d.mode = U16();
        d.from = U32();
        d.through = U32();
    }
    void Period(FilterDate& d)
    {
        d.period = U16();
        d.count = U16();
        d.unit = U16();
    }

private:
    // Turns a failed read into an exception, so that Read can take field after field without
    // testing each one.
    static void Check(bool ok)
    {
        if (!ok)
            ThrowStatus(kStatusVersion);
    }
    CFile& m_file;
};

// The dates whose period settings the image holds in one group (0x105).
constexpr size_t kFirstSixDates[] = {kFilterDateFound,   kFilterDateAssigned, kFilterDateFixed,
                                     kFilterDateVerified, kFilterDateEntered,  kFilterDateEstimated};

}  // namespace

// Cuts to the same limit that the writer and the reader use, so a text set here is stored and read
// back whole.
void FilterText::Set(uint16_t isOn, std::string_view value)
{
    on = isOn;
    text = Utf8Cut(value, CFilter::kTextMax);
}

void FilterVersionRange::Set(uint16_t isOn, std::string_view first, std::string_view last)
{
    on = isOn;
    from = Utf8Cut(first, CFilter::kVersionMax);
    through = Utf8Cut(last, CFilter::kVersionMax);
}

// Delegating to the owner constructor first means the object is complete before Read can throw, so
// its destructor runs when an image is refused. Null data counts as an empty image, which fails at
// the schema word.
CFilter::CFilter(const uint8_t* data, uint32_t size, CDBDocBase* owner) : CFilter(owner)
{
    CMemFile file(data, data ? size : 0);
    Read(file);
}

// Writes the newest schema whatever schema the filter was read from. The sequence below is the
// format: it must match the path Read takes for kSchema, and a new field needs a new schema number
// and a matching test in Read.
void CFilter::Write(CFile& file) const
{
    const FilterRestrictions& r = m_r;
    const auto& d = r.dates;
    CImageWriter w(file);
    w.U16(kSchema);
    w.U8(m_deleted);
    w.U16(m_kindWord);
    w.Text(m_name);
    w.Text(m_description);
    w.U32(m_ownerId);
    w.U16(m_shareMode);
    w.Range(r.number);
    w.Text(r.summary);
    // Resolution comes before type and priority here, unlike in the field ids. Read uses the same
    // list.
    for (const FilterList* l : {&r.product, &r.status, &r.resolution, &r.type, &r.priority})
        w.List(*l);
    w.Text(r.description);
    w.Date(d[kFilterDateFound]);
    w.List(r.foundBy);
    w.Date(d[kFilterDateAssigned]);
    w.List(r.assignedTo);
    w.Date(d[kFilterDateFixed]);
    w.List(r.fixedBy);
    w.U16(r.documentation);
    w.U16(r.testPlan);
    w.List(r.reproducible);
    w.U16(r.duplicate);
    w.List(r.testConfig);
    w.Date(d[kFilterDateVerified]);
    w.List(r.verifiedBy);
    w.Version(r.versionFound);
    w.Text(r.reference);
    w.List(r.component);
    w.Version(r.versionFixed);
    w.Date(d[kFilterDateEntered]);
    w.List(r.enteredBy);
    w.Date(d[kFilterDateEstimated]);
    w.List(r.estimatedBy);
    w.List(r.severity);
    for (size_t date : kFirstSixDates)
        w.Period(d[date]);
    w.Date(d[kFilterDateModified]);
    w.U16(r.releaseNotes);
    w.U16(r.userOrCustomer);
    w.Date(d[kFilterDateClosed]);
    w.Period(d[kFilterDateClosed]);
    w.List(r.closedBy);
    w.List(r.foundByGroup);
    w.List(r.disposition);
    w.U16(r.attachments);
    w.Date(d[kFilterDateEstimatedFix]);
    w.Period(d[kFilterDateEstimatedFix]);
    w.Version(r.estimatedVersion);
    w.Range(r.estimatedHours);
    w.Range(r.actualHours);
}

void CFilter::Read(CFile& file)
{
    // Clearing comes before anything that can throw, so a refused image leaves the filter cleared
    // and not with its former content.
    Clear();
    CImageReader in(file);
    const uint16_t schema = in.U16();
    // The layout depends on the schema alone, so an image newer than kSchema cannot be read in
    // part and is refused like one that is too old.
    if (schema < kOldestSchema || schema > kSchema)
        ThrowStatus(kStatusVersion);

    // Read into a fresh state; the filter takes it only once the whole
    // image was read.
    uint8_t deleted = 0;
    // Images before 0x101 have no such byte and count as not deleted.
    if (schema >= 0x101)
        deleted = in.U8();
    const uint16_t kindWord = in.U16();
    std::string name = in.Text(kNameMax);
    std::string description = in.Text(kDescriptionMax);
    const uint32_t ownerId = in.U32();
    const uint16_t shareMode = in.U16();

    // Fields that an older schema lacks keep the values they have in this fresh object.
    FilterRestrictions r;
    auto& d = r.dates;
    in.Range(r.number);
    in.Text(r.summary);
    for (FilterList* l : {&r.product, &r.status, &r.resolution, &r.type, &r.priority})
        in.List(*l);
    in.Text(r.description);
    in.Date(d[kFilterDateFound]);
    in.List(r.foundBy);
    in.Date(d[kFilterDateAssigned]);
    in.List(r.assignedTo);
    in.Date(d[kFilterDateFixed]);
    in.List(r.fixedBy);
    r.documentation = in.U16();
    r.testPlan = in.U16();
    if (schema >= 0x102) {
        in.List(r.reproducible);
    } else {
        // A single code: 1 and 2 stand for the levels 1 and 4; another
        // code stays on with no level, so it passes nothing.
        const uint16_t code = in.U16();
        // Code 0 leaves the field unrestricted. A code such as 3 stays in on with an empty id
        // list, and IsFieldRestricted counts it as restricted because it tests only for nonzero.
        r.reproducible.on = code;
        if (code == 1 || code == 2) {
            r.reproducible.on = 1;
            r.reproducible.ids = {code == 1 ? 1u : 4u};
        }
    }
    r.duplicate = in.U16();
    in.List(r.testConfig);
    in.Date(d[kFilterDateVerified]);
    in.List(r.verifiedBy);
    in.Version(r.versionFound);
    // Before 0x103 the fixed version follows the found version directly. From 0x103 on, the
    // reference and the component stand between them, and the entered and estimated fields come
    // after, so the two layouts cannot share one sequence.
    if (schema < 0x103) {
        in.Version(r.versionFixed);
    } else {
        in.Text(r.reference);
        in.List(r.component);
        in.Version(r.versionFixed);
        in.Date(d[kFilterDateEntered]);
        in.List(r.enteredBy);
        in.Date(d[kFilterDateEstimated]);
        in.List(r.estimatedBy);
    }
    // From here on each schema only adds to the end, so the tests build on each other: a 0x106
    // image yields the severity, the six periods and the modified date, and reading stops there.
    if (schema >= 0x104)
        in.List(r.severity);
    if (schema >= 0x105)
        for (size_t date : kFirstSixDates)
            in.Period(d[date]);
    if (schema >= 0x106)
        in.Date(d[kFilterDateModified]);
    if (schema >= 0x107)
        r.releaseNotes = in.U16();
    if (schema >= 0x108) {
        r.userOrCustomer = in.U16();
        in.Date(d[kFilterDateClosed]);
        in.Period(d[kFilterDateClosed]);
        in.List(r.closedBy);
    }
    if (schema >= 0x109) {
        in.List(r.foundByGroup);
        in.List(r.disposition);
        r.attachments = in.U16();
        in.Date(d[kFilterDateEstimatedFix]);
        in.Period(d[kFilterDateEstimatedFix]);
        in.Version(r.estimatedVersion);
        in.Range(r.estimatedHours);
        in.Range(r.actualHours);
    }

    // The whole image has been read by now, so no refusal can leave the filter with a mixture of
    // old and new fields.
    m_deleted = deleted;
    m_kindWord = kindWord;
    m_name = std::move(name);
    m_description = std::move(description);
    m_ownerId = ownerId;
    m_shareMode = shareMode;
    m_r = std::move(r);
    m_planned = false;
}

bool CFilter::SaveToBuffer(std::vector<uint8_t>& image) const
{
    return WriteToImage(image);
}
