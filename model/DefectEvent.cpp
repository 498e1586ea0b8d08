/*
 * Creates, copies, loads, stores and summarises the events in a defect's history. A typed event is
 * made by its constructor or by Create, and Read then fills it: the shared person, date and notes
 * come first through ReadBase, followed by the type's own fields. m_sourceSchema selects among the
 * older stored layouts, so it must be set before Read is called. Write does not look at it and
 * puts out one current layout, in the same field order, so each Read and Write pair has to be
 * changed together.
 */
#include "model/DefectEvent.h"

#include "foundation/Dates.h"
#include "foundation/SerialSource.h"
#include "foundation/Status.h"
#include "foundation/Streams.h"
#include "foundation/Strings.h"
#include "foundation/Utf8.h"
#include "platform/File.h"
#include "platform/StringTable.h"

#include <algorithm>

namespace {

// Serves only as the template argument that tells TakeSerial which sequence to use, so it needs no
// definition.
struct EventSerials;

// Characters read from a stored block; a NUL inside them reads as a blank, as
// in every other stored string.
std::string StoredChars(const uint8_t* bytes, size_t n, size_t max)
{
    // The length is passed explicitly because building from the pointer alone would stop at the
    // first NUL and lose the characters after it.
    std::string text(reinterpret_cast<const char*>(bytes), n);
    std::replace(text.begin(), text.end(), '\0', ' ');
    return Utf8Cut(text, max);
}

// The fixed 33-byte version block: a length byte, the characters, padding.
constexpr uint32_t kVersionBlockSize = 33;

// The whole block is read whatever its length byte says, so the file position ends up right for
// the next field. A length byte of 200 is taken as 32.
void ReadVersionBlock(CFile& file, std::string& version)
{
    uint8_t block[kVersionBlockSize];
    Need(ReadBytes(file, block, sizeof block, true));
    // A length byte past the block cannot be right; keep what the block holds.
    const size_t n = std::min<size_t>(block[0], kVersionBlockSize - 1);
    version = StoredChars(block + 1, n, kVersionBlockSize - 1);
}

void WriteVersionBlock(CFile& file, const std::string& version)
{
    // Zeroed first so that the padding has a defined value. A version of 5 ASCII characters is
    // stored as the byte 5, the characters and 27 zero bytes. The text length n must not exceed
    // 32, the room left after the length byte.
    uint8_t block[kVersionBlockSize] = {};
    const size_t n = Utf8CutLength(version.data(), version.size(), kVersionBlockSize - 1);
    block[0] = uint8_t(n);
    std::copy_n(version.data(), n, block + 1);
    WriteBytes(file, block, sizeof block, false);
}

// A length byte and that many characters, cut to max when read.
void ReadShortText(CFile& file, std::string& text, size_t max)
{
    uint8_t length = 0;
    Need(ReadByte(file, length, true));
    // A length beyond the end of the data is refused before the read is tried.
    Need(length <= file.BytesLeft());
    // 255 is the largest value a length byte can hold, so this buffer fits any stored text. The
    // cut to max comes after the read, so the position still moves past the full text.
    uint8_t bytes[255];
    Need(ReadBytes(file, bytes, length, true));
    text = StoredChars(bytes, length, max);
}

void WriteShortText(CFile& file, const std::string& text, size_t max)
{
    // The length has to fit one byte, whatever max is: 300 would be stored as 44, and a reader
    // would take the remaining characters for the next field.
    const size_t n = Utf8CutLength(text.data(), text.size(), std::min<size_t>(max, 255));
    WriteByte(file, uint8_t(n), false);
    WriteBytes(file, text.data(), uint32_t(n), false);
}

}  // namespace

// ---- CDefectEvent ----------------------------------------------------------

CDefectEvent::CDefectEvent() : CDefectEvent(kEventOpen) {}

// The other constructors in this class delegate here, so a newly built event takes exactly one
// serial. DefectChanges.cpp pairs the events of two defect copies by that number.
CDefectEvent::CDefectEvent(uint16_t type) : m_serial(TakeSerial<EventSerials>()), m_type(type) {}

// Null or empty notes are both allowed and leave m_notes in its default state. Person and date are
// assigned in the body because a delegating constructor cannot initialise members itself.
CDefectEvent::CDefectEvent(uint16_t type, uint32_t person, uint32_t date, const CLongText* notes)
    : CDefectEvent(type)
{
    m_person = person;
    m_date = date;
    if (notes && notes->GetLength() > 0)
        m_notes.Copy(notes);
}

// Gives an empty event of the class that belongs to the type, ready for Read. The result is null
// for kEventOpen and for unknown types, so the caller has to check it.
std::unique_ptr<CDefectEvent> CDefectEvent::Create(uint16_t type)
{
    switch (type) {
    case kEventAssign: return std::make_unique<CAssignEvent>();
    case kEventFix: return std::make_unique<CFixEvent>();
    case kEventVerify: return std::make_unique<CVerifyEvent>();
    case kEventClose: return std::make_unique<CCloseEvent>();
    case kEventReopen: return std::make_unique<CReopenEvent>();
    case kEventEstimate: return std::make_unique<CEstimateEvent>();
    case kEventComment: return std::make_unique<CCommentEvent>();
    case kEventReleaseNotes: return std::make_unique<CReleaseNotesEvent>();
    default: return nullptr;
    }
}

// Maps a type to its place in an ordering that differs from the type numbers. Sorted by rank, the
// types come as 1, 2, 8, 7, 3, 4, 5, 6, 9; for example type 7 has rank 4 and type 3 has rank 5.
// Types past the table get 0 and so rank before all of these.
uint16_t CDefectEvent::RankOf(uint16_t type)
{
    static const uint16_t kRanks[] = {0, 1, 2, 5, 6, 7, 8, 4, 3, 9};
    return type < std::size(kRanks) ? kRanks[type] : 0;
}

// Leaves the string untouched, whereas the overrides below replace its content. A caller that
// reuses a string should clear it first.
void CDefectEvent::GetOtherInfo(std::string&) const {}

// Enough for an event that stores nothing beyond person, date and notes. Types with more fields
// call ReadBase and then go on with their own.
void CDefectEvent::Read(CFile& file)
{
    ReadBase(file);
}

void CDefectEvent::Write(CFile& file) const
{
    WriteBase(file);
}

// Each class needs its own override, because copying through the base class would slice off the
// derived fields and the type's behaviour. The schema is reset, so before a Read into the copy
// m_sourceSchema must be set again, or the oldest layout is assumed.
std::unique_ptr<CDefectEvent> CDefectEvent::Clone() const
{
    auto copy = std::make_unique<CDefectEvent>(*this);
    copy->m_sourceSchema = kEventSchemaOldest;
    return copy;
}

void CDefectEvent::ReadBase(CFile& file)
{
    Need(ReadLong(file, m_person, true));
    Need(ReadLong(file, m_date, true));
    // The long-text readers refuse a length past the bytes left (status 1)
    // but read a missing length as 0, so that case is refused here.
    if (m_sourceSchema >= kEventSchemaLongNotes) {
        // The newer notes form opens with a 16-bit length, so at least those two bytes must be
        // present.
        Need(file.BytesLeft() >= 2);
        m_notes.Read(&file);
    } else {
        // The older form has a length of one byte, hence the smaller minimum.
        Need(file.BytesLeft() >= 1);
        m_notes.ReadOld(&file);
    }
}

// Writes the notes with a 16-bit length, the form ReadBase expects from kEventSchemaLongNotes on,
// even if the event was loaded from an older layout.
void CDefectEvent::WriteBase(CFile& file) const
{
    WriteLong(file, m_person, false);
    WriteLong(file, m_date, false);
    // Without a text pointer the length is forced to 0, so the stored length and the bytes that
    // follow agree.
    const uint32_t length = m_notes.GetText() ? m_notes.GetLength() : 0;
    WriteShort(file, uint16_t(length), false);
    WriteBytes(file, m_notes.GetText(), length, false);
}

// The type serves as the index from the base string id. A type outside the known range gives an
// empty name instead of an unrelated string.
void CDefectEvent::GetActionName(std::string& out) const
{
    out.clear();
    if (m_type >= kEventOpen && m_type <= kEventReleaseNotes)
        LoadIndexedString(out, kEventActionNameBase, m_type);
}

void CDefectEvent::SetNotes(const std::string& text)
{
    m_notes.SetString(text);
}

// ---- CAssignEvent, CReopenEvent, CCommentEvent -----------------------------

CAssignEvent::CAssignEvent() : CDefectEvent(kEventAssign) {}

CAssignEvent::CAssignEvent(uint32_t person, uint32_t date, const CLongText* notes)
    : CDefectEvent(kEventAssign, person, date, notes)
{
}

std::unique_ptr<CDefectEvent> CAssignEvent::Clone() const
{
    auto copy = std::make_unique<CAssignEvent>(*this);
    copy->m_sourceSchema = kEventSchemaOldest;
    return copy;
}

CReopenEvent::CReopenEvent() : CDefectEvent(kEventReopen) {}

CReopenEvent::CReopenEvent(uint32_t person, uint32_t date, const CLongText* notes)
    : CDefectEvent(kEventReopen, person, date, notes)
{
}

std::unique_ptr<CDefectEvent> CReopenEvent::Clone() const
{
    auto copy = std::make_unique<CReopenEvent>(*this);
    copy->m_sourceSchema = kEventSchemaOldest;
    return copy;
}

CCommentEvent::CCommentEvent() : CDefectEvent(kEventComment) {}

CCommentEvent::CCommentEvent(uint32_t person, uint32_t date, const CLongText* notes)
    : CDefectEvent(kEventComment, person, date, notes)
{
}

std::unique_ptr<CDefectEvent> CCommentEvent::Clone() const
{
    auto copy = std::make_unique<CCommentEvent>(*this);
    copy->m_sourceSchema = kEventSchemaOldest;
    return copy;
}

// ---- CFixEvent --------------------------------------------------------------

CFixEvent::CFixEvent() : CDefectEvent(kEventFix) {}

CFixEvent::CFixEvent(uint32_t person, uint32_t date, const CLongText* notes, double hours,
                     uint8_t affectsDocs, uint8_t affectsTestPlan, uint32_t resolution,
                     std::string_view version)
    : CDefectEvent(kEventFix, person, date, notes),
      m_hours(hours),
      m_affectsDocs(affectsDocs),
      m_affectsTestPlan(affectsTestPlan),
      m_resolution(resolution)
{
    // Goes through SetVersion so that the length limit holds for constructed events as well as for
    // later changes.
    SetVersion(version);
}

void CFixEvent::SetVersion(std::string_view version)
{
    m_version = Utf8Cut(version, kVersionLength);
}

// Builds a one-line summary. With hours set and both flags on, the part after the number reads "
// hours Affects Docs and Test Plans"; with one flag on, the "and" is left out.
void CFixEvent::GetOtherInfo(std::string& out) const
{
    out = "Effort: ";
    if (m_hours < 0) {
        out += "??";
        return;
    }
    out += HoursToString(m_hours);
    out += " hours";
    if (m_affectsDocs || m_affectsTestPlan)
        out += " Affects";
    if (m_affectsDocs)
        out += " Docs";
    if (m_affectsDocs && m_affectsTestPlan)
        out += " and";
    if (m_affectsTestPlan)
        out += " Test Plans";
}

// Only the hours differ between schemas at this level: a 16-bit whole number, then an unreadable
// 12-byte value, then a double. The fields after them have the same form in all three cases.
void CFixEvent::Read(CFile& file)
{
    ReadBase(file);
    if (m_sourceSchema < kEventSchemaLongNotes) {
        int16_t hours = 0;
        Need(ReadShort(file, hours, true));
        // The old integer form marked unset hours with -1, which is turned into today's marker.
        // Other values are taken as whole hours.
        m_hours = hours == -1 ? kHoursNotSet : double(hours);
    } else if (m_sourceSchema < kEventSchemaDoubleHours) {
        // These schemas kept a 12-byte value nobody can read back.
        uint8_t skipped[12];
        // The bytes must still be consumed, or the flags below would be read from the middle of
        // this value.
        Need(ReadBytes(file, skipped, sizeof skipped, true));
        m_hours = 0.0;
    } else {
        Need(ReadDouble(file, m_hours, true));
    }
    Need(ReadByte(file, m_affectsDocs, true));
    Need(ReadByte(file, m_affectsTestPlan, true));
    Need(ReadLong(file, m_resolution, true));
    ReadVersionBlock(file, m_version);
}

// Hours go out as a double whatever layout they came from. For Read to understand the bytes, they
// must later be loaded with a schema of at least kEventSchemaDoubleHours.
void CFixEvent::Write(CFile& file) const
{
    WriteBase(file);
    WriteDouble(file, m_hours, false);
    WriteByte(file, m_affectsDocs, false);
    WriteByte(file, m_affectsTestPlan, false);
    WriteLong(file, m_resolution, false);
    WriteVersionBlock(file, m_version);
}

std::unique_ptr<CDefectEvent> CFixEvent::Clone() const
{
    auto copy = std::make_unique<CFixEvent>(*this);
    copy->m_sourceSchema = kEventSchemaOldest;
    return copy;
}

// ---- CVerifyEvent ------------------------------------------------------------

CVerifyEvent::CVerifyEvent() : CDefectEvent(kEventVerify) {}

CVerifyEvent::CVerifyEvent(uint32_t person, uint32_t date, const CLongText* notes, uint8_t passed)
    : CDefectEvent(kEventVerify, person, date, notes), m_passed(passed)
{
}

// EventChanges in DefectChanges.cpp uses the same two string ids for passed and failed, so a
// change here has to be made there too.
void CVerifyEvent::GetOtherInfo(std::string& out) const
{
    out = TableText(m_passed ? 24703 : 24704);
}

void CVerifyEvent::Read(CFile& file)
{
    ReadBase(file);
    Need(ReadByte(file, m_passed, true));
}

void CVerifyEvent::Write(CFile& file) const
{
    WriteBase(file);
    WriteByte(file, m_passed, false);
}

std::unique_ptr<CDefectEvent> CVerifyEvent::Clone() const
{
    auto copy = std::make_unique<CVerifyEvent>(*this);
    copy->m_sourceSchema = kEventSchemaOldest;
    return copy;
}

// ---- CCloseEvent --------------------------------------------------------------

CCloseEvent::CCloseEvent() : CDefectEvent(kEventClose) {}

CCloseEvent::CCloseEvent(uint32_t person, uint32_t date, const CLongText* notes, uint32_t resolution)
    : CDefectEvent(kEventClose, person, date, notes), m_resolution(resolution)
{
}

void CCloseEvent::Read(CFile& file)
{
    ReadBase(file);
    Need(ReadLong(file, m_resolution, true));
}

void CCloseEvent::Write(CFile& file) const
{
    WriteBase(file);
    WriteLong(file, m_resolution, false);
}

std::unique_ptr<CDefectEvent> CCloseEvent::Clone() const
{
    auto copy = std::make_unique<CCloseEvent>(*this);
    copy->m_sourceSchema = kEventSchemaOldest;
    return copy;
}

// ---- CEstimateEvent ------------------------------------------------------------

CEstimateEvent::CEstimateEvent() : CDefectEvent(kEventEstimate) {}

CEstimateEvent::CEstimateEvent(uint32_t person, uint32_t date, const CLongText* notes, double hours,
                               uint32_t completionDate, std::string_view version)
    : CDefectEvent(kEventEstimate, person, date, notes), m_hours(hours), m_completionDate(completionDate)
{
    SetVersion(version);
}

void CEstimateEvent::SetVersion(std::string_view version)
{
    m_version = Utf8Cut(version, kVersionLength);
}

// Lists just the parts that are set, separated by commas. With no hours, a date and version "2.0"
// the result is "Date: ..., Version: 2.0"; with nothing set, out becomes empty.
void CEstimateEvent::GetOtherInfo(std::string& out) const
{
    std::string text;
    // The separator is added only when something is already there, so any part can be the first
    // one.
    auto part = [&text](const std::string& piece) {
        if (!text.empty())
            text += ", ";
        text += piece;
    };
    // Zero hours is a real estimate and is shown; only negative values count as unset.
    if (m_hours >= 0)
        part("Hours: " + HoursToString(m_hours));
    if (m_completionDate != kDateNotSet) {
        std::string date;
        FormatDate(m_completionDate, false, date);
        part("Date: " + date);
    }
    if (!m_version.empty())
        part("Version: " + m_version);
    out = text;
}

// The schema still matters here through ReadBase, which picks the form of the notes.
void CEstimateEvent::Read(CFile& file)
{
    ReadBase(file);
    // One form in every schema.
    Need(ReadDouble(file, m_hours, true));
    Need(ReadLong(file, m_completionDate, true));
    ReadVersionBlock(file, m_version);
}

void CEstimateEvent::Write(CFile& file) const
{
    WriteBase(file);
    WriteDouble(file, m_hours, false);
    WriteLong(file, m_completionDate, false);
    WriteVersionBlock(file, m_version);
}

std::unique_ptr<CDefectEvent> CEstimateEvent::Clone() const
{
    auto copy = std::make_unique<CEstimateEvent>(*this);
    copy->m_sourceSchema = kEventSchemaOldest;
    return copy;
}

// ---- CReleaseNotesEvent ----------------------------------------------------------

CReleaseNotesEvent::CReleaseNotesEvent() : CDefectEvent(kEventReleaseNotes) {}

CReleaseNotesEvent::CReleaseNotesEvent(uint32_t person, uint32_t date, const CLongText* notes,
                                       std::string_view version)
    : CDefectEvent(kEventReleaseNotes, person, date, notes)
{
    SetVersion(version);
}

void CReleaseNotesEvent::SetVersion(std::string_view version)
{
    m_version = Utf8Cut(version, kVersionLength);
}

void CReleaseNotesEvent::GetOtherInfo(std::string& out) const
{
    out = "Released in Version: ";
    // An empty version is replaced by a text from the string table, so the label is not left
    // without a value.
    out += m_version.empty() ? TableText(24710) : m_version;
}

// The version is stored here as a length byte and just its characters, not as the fixed 33-byte
// block that fix and estimate events use. The two forms cannot be exchanged without breaking
// stored data.
void CReleaseNotesEvent::Read(CFile& file)
{
    ReadBase(file);
    ReadShortText(file, m_version, kVersionLength);
}

void CReleaseNotesEvent::Write(CFile& file) const
{
    WriteBase(file);
    WriteShortText(file, m_version, kVersionLength);
}

std::unique_ptr<CDefectEvent> CReleaseNotesEvent::Clone() const
{
    auto copy = std::make_unique<CReleaseNotesEvent>(*this);
    copy->m_sourceSchema = kEventSchemaOldest;
    return copy;
}
