/*
 * Turns the bytes of a saved bug report into a CPellmarReport, and can read just a file's first
 * six bytes to tell what it is. ParsePellmarReport checks the signature and file version, then
 * loops over tags and hands one CReader to the matching section function, which moves the shared
 * read position on. Sections carry no length of their own, so fields must be read in exactly the
 * file's order and an unknown tag cannot be skipped. Past the header, PastEnd makes the report
 * corrupt, which the user may accept, while BadVersion fails it outright.
 */
#include "exchange/PellmarFile.h"

#include <cerrno>
#include <new>
#include <string_view>
#include <unistd.h>

#include "foundation/Strings.h"
#include "foundation/Utf8.h"
#include "platform/FolderFiles.h"
#include "platform/Locale.h"
#include "platform/UserInterface.h"

namespace {

constexpr uint32_t kTagReport = FourCC("binf");
constexpr uint32_t kTagReporter = FourCC("pinf");
constexpr uint32_t kTagComputer = FourCC("cinf");
constexpr uint32_t kTagAttachment = FourCC("ainf");
constexpr uint32_t kTagEnd = FourCC("****");

// Thrown when a length or field runs past the bytes left.
struct PastEnd {};
// Thrown for a section version out of range.
struct BadVersion {};

// Reads big-endian fields; every length is checked against the bytes left
// before anything is taken.
class CReader {
public:
    CReader(const std::vector<uint8_t>& bytes) : m_bytes(bytes) {}

    size_t Left() const { return m_bytes.size() - m_pos; }
    bool AtEnd() const { return m_pos >= m_bytes.size(); }
    const uint8_t* Take(size_t n)
    {
        // Compared with what is left, not as m_pos + n, so a huge length from the file cannot wrap
        // around. Nothing is consumed when it throws.
        if (n > Left())
            throw PastEnd{};
        const uint8_t* p = m_bytes.data() + m_pos;
        m_pos += n;
        return p;
    }
    uint16_t U16()
    {
        const uint8_t* p = Take(2);
        return uint16_t(p[0] << 8 | p[1]);
    }
    uint32_t U32()
    {
        const uint8_t* p = Take(4);
        return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
    }
    // A PString, converted to UTF-8 and cut to max bytes.
    std::string PString(size_t max)
    {
        // All the text is consumed even when the result is cut, so the next field starts in the
        // right place: 100 stored bytes read with max 63 still move the position by 101.
        const size_t n = *Take(1);
        return Text(Take(n), n, max);
    }
    // A u16 length and the text, with CR line ends.
    std::string LongText()
    {
        const size_t n = U16();
        const uint8_t* p = Take(n);
        return EditToStoredText(Text(p, n, n * 3));
    }

private:
    static std::string Text(const uint8_t* p, size_t n, size_t max)
    {
        return Utf8Cut(StoredTextToUtf8(reinterpret_cast<const char*>(p), n), max);
    }

    const std::vector<uint8_t>& m_bytes;
    // Stays at or below the size, since Take alone moves it; Left relies on this not to wrap below
    // zero.
    size_t m_pos = 0;
};

// The report's day as the tools that write reports give it, in any of
// the forms other programs write (platform/Locale.h).
bool ReadReportDay(const std::string& text, CalendarDate& date) { return ReadWrittenDate(text, date); }

constexpr size_t kWide = 255;
constexpr size_t kName = 63;

void ReadReport(CReader& in, CPellmarReportInfo& r)
{
    r = CPellmarReportInfo();
    r.version = in.U16();
    if (r.version < 1 || r.version > 3)
        throw BadVersion{};
    const std::string date = in.PString(kWide);
    CalendarDate day;
    // A date can stay unset in three ways: empty text leaves unsetDate empty and dateUnread false,
    // unreadable text sets both, and a readable day the project cannot hold sets only unsetDate.
    r.dateUnread = !date.empty() && !ReadReportDay(date, day);
    r.date = kDateNotSet;
    if (!date.empty() && !r.dateUnread)
        try {
            const uint32_t seconds = DateToSeconds(day.year, day.month, day.day, 0, 0, 0);
            r.date = IsDateSet(seconds) ? seconds : kDateNotSet;
        } catch (...) {
            // a day the project cannot hold
        }
    if (!date.empty() && r.date == kDateNotSet)
        r.unsetDate = Utf8Cut(date, 32);
    r.summary = in.PString(kWide);
    r.product = in.PString(kName);
    r.foundInVersion = in.PString(kName);
    r.type = in.PString(kName);
    r.severity = in.PString(kName);
    r.reproducible = in.PString(kName);
    r.description = in.LongText();
    // Version 1 ends after the description, 2 adds the steps, 3 the component as well. Reading a
    // field the version lacks would take the next tag's bytes as its text.
    if (r.version >= 2)
        r.steps = in.LongText();
    if (r.version >= 3)
        r.component = in.PString(kName);
}

void ReadReporter(CReader& in, CPellmarReporterInfo& p)
{
    if (in.U16() != 1)
        throw BadVersion{};
    p = CPellmarReporterInfo();
    // The person's setters cut each text to its field.
    p.firstName = in.PString(kWide);
    p.lastName = in.PString(kWide);
    p.company = in.PString(kWide);
    p.address = in.PString(kWide);
    for (int i = 0; i < 2; ++i) {
        p.phoneType[i] = in.U16();
        p.phone[i] = in.PString(kWide);
    }
    p.mailType = in.U16();
    p.email = in.PString(kWide);
}

void ReadComputer(CReader& in, CPellmarSystemInfo& c)
{
    if (in.U16() != 1)
        throw BadVersion{};
    c = CPellmarSystemInfo();
    // The order of this list is the file's order; moving an entry would put texts into the wrong
    // fields without any error.
    for (std::string* field : {&c.model, &c.brand, &c.cpuType, &c.cpuSpeed, &c.hardDiskType, &c.hardDiskSize,
                               &c.ram, &c.osName, &c.osVersion, &c.videoController})
        *field = in.PString(kWide);
    c.multipleMonitors = uint8_t(in.U16());
    c.hasCDROM = uint8_t(in.U16());
    c.cdrom = in.PString(kWide);
    c.hasScanner = uint8_t(in.U16());
    c.scanner = in.PString(kWide);
    c.hasModem = uint8_t(in.U16());
    c.modem = in.PString(kWide);
    c.hasPrinter = uint8_t(in.U16());
    c.printer = in.PString(kWide);
    c.otherHardware = in.PString(kWide);
    c.lastFlag = uint8_t(in.U16());
}

void ReadAttachment(CReader& in, CPellmarReport& out)
{
    auto attachment = std::make_unique<CAttachment>();
    const std::string name = in.PString(kWide);
    std::string plain = CAttachment::PlainFileName(name);
    // Leading dots are dropped, so .profile becomes profile; a name with nothing left becomes
    // attachment.
    const size_t dots = plain.find_first_not_of('.');
    plain.erase(0, dots == std::string::npos ? plain.size() : dots);
    attachment->SetFileName(plain.empty() ? std::string("attachment") : plain);
    attachment->SetDataKind(in.U16());
    in.U16();
    attachment->SetTypeCode(in.U32());
    attachment->SetCreatorCode(in.U32());
    attachment->SetCreated(in.U32());
    attachment->SetModified(in.U32());
    attachment->SetSize(in.U32());
    const uint32_t length = in.U32();
    const uint8_t* bytes = in.Take(length);  // checked before the buffer is had
    std::vector<uint8_t> data;
    try {
        data.assign(bytes, bytes + length);
    } catch (const std::bad_alloc&) {
        UI().Warning("Insufficient memory to load attachment.");
        // The bytes are already consumed, so parsing goes on at the next tag without this
        // attachment; one from an earlier section stays.
        return;
    }
    // Handed over together and only now, so a section cut short leaves no half-read attachment in
    // the report.
    out.attachment = std::move(attachment);
    out.data = std::move(data);
}

}  // namespace

PellmarLoad ParsePellmarReport(const std::vector<uint8_t>& bytes, const std::string& path, CPellmarReport& out,
                               bool unattended)
{
    out = CPellmarReport();
    CReader in(bytes);
    try {
        // A file of fewer than six bytes, or with another signature or version, fails here without
        // the question about corrupt files.
        out.signature = in.U32();
        if ((out.signature != kPellmarNew && out.signature != kPellmarImported) || in.U16() != kPellmarFileVersion)
            return PellmarLoad::failed;
    } catch (const PastEnd&) {
        return PellmarLoad::failed;
    }
    bool corrupt = false;
    try {
        for (;;) {
            // The end tag is required: a file that stops right after a complete section still
            // counts as corrupt.
            if (in.AtEnd()) {
                corrupt = true;
                break;
            }
            const uint32_t tag = in.U32();
            if (tag == kTagEnd)
                break;
            if (tag == kTagReport)
                ReadReport(in, out.report);
            else if (tag == kTagReporter)
                ReadReporter(in, out.reporter);
            else if (tag == kTagComputer)
                ReadComputer(in, out.computer);
            else if (tag == kTagAttachment)
                ReadAttachment(in, out);
            else {
                corrupt = true;
                break;
            }
        }
    } catch (const PastEnd&) {
        // Sections are filled in place, so the fields read before the cut remain in out if the
        // user answers Yes.
        corrupt = true;
    } catch (const BadVersion&) {
        return PellmarLoad::failed;
    }
    if (corrupt) {
        if (unattended || !UI().AskYesNo("Pellmar file " + path + " is corrupt. Import it it anyway?"))
            return PellmarLoad::corrupt;
    }
    return PellmarLoad::ok;
}

// When the file cannot be read, out keeps its earlier contents; otherwise ParsePellmarReport
// clears it first.
PellmarLoad LoadPellmarReport(const std::string& path, CPellmarReport& out, bool unattended)
{
    std::vector<uint8_t> bytes;
    std::string error;
    if (!ReadWholeFile(path, bytes, error))
        return PellmarLoad::failed;
    return ParsePellmarReport(bytes, path, out, unattended);
}

bool ReadPellmarSignature(const std::string& path, uint32_t& signature, uint16_t& version)
{
    const int fd = OpenRegularNoFollow(path, false);
    if (fd < 0)
        return false;
    uint8_t head[6];
    ssize_t n;
    do {
        // Tried again when a signal interrupts it. Fewer than six bytes count as failure, and
        // signature and version are then left untouched.
        n = ::pread(fd, head, sizeof head, 0);
    } while (n < 0 && errno == EINTR);
    ::close(fd);
    if (n != ssize_t(sizeof head))
        return false;
    signature = uint32_t(head[0]) << 24 | uint32_t(head[1]) << 16 | uint32_t(head[2]) << 8 | head[3];
    version = uint16_t(head[4] << 8 | head[5]);
    return true;
}
