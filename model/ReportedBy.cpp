/*
 * Keeps one report of a defect, stores and reads its image, and renders it as page items, plain
 * text or HTML. Write and Read walk the fields in the same order, so a change to one needs the
 * matching change in the other. The configuration kind decides which configuration counts, and
 * both the image and the detail forms branch on it. Reporter, reproduced level and standard
 * configuration are kept as ids and looked up in the current document on each request, so the
 * names shown depend on which document is current. FindRecordByName stands apart as a linear
 * search over a record list.
 */
#include "model/ReportedBy.h"

#include <algorithm>

#include "foundation/Compare.h"
#include "foundation/Dates.h"
#include "foundation/ItemArray.h"
#include "foundation/SerialSource.h"
#include "foundation/Status.h"
#include "foundation/Streams.h"
#include "foundation/Strings.h"
#include "foundation/Utf8.h"
#include "model/Attachment.h"
#include "model/DocBase.h"
#include "model/HtmlEscape.h"
#include "model/ModelServices.h"
#include "model/SystemConfig.h"
#include "model/User.h"
#include "platform/File.h"
#include "store/DBRecordList.h"

namespace {

// The incomplete type is enough, since it serves only as the template argument of TakeSerial.
struct EntrySerials;

// One length byte plus the kVersionMax characters: 1 + 32 = 33. Write and Read share this size,
// and changing it would put every later field of existing images out of step.
constexpr uint32_t kVersionBlockSize = 33;
// The smallest stored attachment: version, kind, flags, empty name, six words.
constexpr uint64_t kMinAttachmentBytes = 2 + 2 + 2 + 1 + 6 * 4;

// Zero bytes inside the counted characters become spaces, so the text does not seem to end early
// where it is used as a C string. The cut to max comes after the replacement.
std::string StoredChars(const uint8_t* bytes, size_t n, size_t max)
{
    std::string text(reinterpret_cast<const char*>(bytes), n);
    std::replace(text.begin(), text.end(), '\0', ' ');
    return Utf8Cut(text, max);
}

// A length byte and the characters; a longer stored text is cut to max and
// the stream stays in step.
void ReadShortText(CFile& file, std::string& text, size_t max)
{
    uint8_t length = 0;
    Need(ReadByte(file, length, true));
    // A length byte reaches at most 255, so the buffer holds any stored text, and all its bytes
    // are consumed before the cut to max.
    uint8_t bytes[255];
    Need(ReadBytes(file, bytes, length, true));
    text = StoredChars(bytes, length, max);
}

void ReadLongText(CFile& file, CLongText& text)
{
    // The text throws status 1 for a length past the bytes left; a missing
    // length is refused here.
    if (file.BytesLeft() < 2)
        ThrowStatus(kStatusVersion);
    text.Read(&file);
}

void WriteLongText(CFile& file, const CLongText& text)
{
    // The length comes from the text itself and not from a terminator; a null text pointer is
    // written as an empty string.
    WriteCountedString(file, std::string_view(text.GetText() ? text.GetText() : "", text.GetLength()), false);
}

// Shared by the reproduced level and the standard configuration, so all three detail forms use the
// same words when an id leads to no record.
std::string NotSetText()
{
    std::string text;
    LoadIndexedString(text, 21300, 7);
    return text;
}

std::string WithCRLF(const CLongText& text)
{
    std::string s = text.GetString();
    ConvertCRToCRLF(s);
    return s;
}

}  // namespace

// Each new entry takes a number of its own; Clone overwrites it afterwards.
CReportedBy::CReportedBy() : m_serial(TakeSerial<EntrySerials>()) {}

CReportedBy::~CReportedBy() = default;

std::unique_ptr<CReportedBy> CReportedBy::Clone() const
{
    // The constructor draws a fresh serial for the copy, which the assignment at the end replaces
    // by this entry's. A new field has to be added here by hand, as the copy constructor is
    // deleted.
    auto copy = std::make_unique<CReportedBy>();
    copy->m_reporter = m_reporter;
    copy->m_dateFound = m_dateFound;
    copy->m_contact = m_contact;
    copy->m_version = m_version;
    copy->m_comments.Copy(&m_comments);
    copy->m_reproduced = m_reproduced;
    copy->m_steps.Copy(&m_steps);
    copy->m_configKind = m_configKind;
    copy->m_standardConfig = m_standardConfig;
    if (m_customConfig)
        copy->m_customConfig.reset(m_customConfig->Clone());
    copy->m_otherHardware.Copy(&m_otherHardware);
    for (const auto& attachment : m_attachments)
        copy->m_attachments.push_back(attachment->Clone());
    copy->m_serial = m_serial;
    return copy;
}

void CReportedBy::Write(CFile& file) const
{
    WriteShort(file, kVersion, false);
    WriteLong(file, m_reporter, false);
    WritePString(file, Utf8Cut(m_contact, kContactMax), false);
    WriteId(file, m_dateFound, false);
    // The zeroed block is written whole whatever the length of the version: 2.1 is stored as the
    // byte 3, its three characters and 29 zero bytes.
    uint8_t block[kVersionBlockSize] = {};
    const size_t n = Utf8CutLength(m_version.data(), m_version.size(), kVersionMax);
    block[0] = uint8_t(n);
    std::copy_n(m_version.data(), n, block + 1);
    WriteBytes(file, block, sizeof block, false);
    WriteLongText(file, m_comments);
    WriteLong(file, m_reproduced, false);
    WriteLongText(file, m_steps);
    // The kind tells Read what follows: an id for 2, a configuration for 3, nothing for other
    // values. An id or configuration held under a kind that does not use it is therefore not
    // stored.
    WriteShort(file, m_configKind, false);
    if (m_configKind == kConfigStandard) {
        WriteLong(file, m_standardConfig, false);
    } else if (m_configKind == kConfigCustom) {
        // An entry of the custom kind always carries a configuration in its
        // image, so readers stay in step.
        if (m_customConfig)
            m_customConfig->Write(file);
        else
            CSystemConfig(nullptr).Write(file);
    }
    WriteLong(file, uint32_t(m_attachments.size()), false);
    for (const auto& attachment : m_attachments)
        attachment->Write(file);
    // Read takes this text only from images above version 1, which end after the attachments, so
    // it has to stay behind them.
    WriteLongText(file, m_otherHardware);
}

void CReportedBy::Read(CFile& file)
{
    // Fields are replaced as they are read, so a throw further down leaves the entry partly
    // filled; the caller has to drop it. Clearing here keeps attachments from an earlier Read from
    // mixing with the new ones.
    m_attachments.clear();
    uint16_t version = 0;
    Need(ReadShort(file, version, true));
    Need(ReadLong(file, m_reporter, true));
    ReadShortText(file, m_contact, kContactMax);
    Need(ReadId(file, m_dateFound, true));
    uint8_t block[kVersionBlockSize];
    Need(ReadBytes(file, block, sizeof block, true));
    // The 33 bytes are always consumed; a length past the block keeps what it holds.
    m_version = StoredChars(block + 1, std::min<size_t>(block[0], kVersionMax), kVersionMax);
    ReadLongText(file, m_comments);
    Need(ReadLong(file, m_reproduced, true));
    ReadLongText(file, m_steps);
    Need(ReadShort(file, m_configKind, true));
    m_standardConfig = 0;
    if (m_configKind != kConfigCustom)
        m_customConfig.reset();
    if (m_configKind == kConfigStandard) {
        Need(ReadLong(file, m_standardConfig, true));
    } else if (m_configKind == kConfigCustom) {
        // The configuration is read into a local object and moved in only when complete. If its
        // Read throws, the half-read object is destroyed and a configuration held before stays in
        // place.
        auto config = std::make_unique<CSystemConfig>(CDBDocBase::GetCurrent());
        config->Read(file);
        m_customConfig = std::move(config);
    }
    uint32_t count = 0;
    Need(ReadLong(file, count, true));
    // The count is checked before anything is allocated for it. An attachment takes at least 31
    // bytes, so with 100 bytes left a count of 3 is accepted and 4 throws. Dividing the bytes
    // left, instead of multiplying the count, cannot overflow.
    if (count > file.BytesLeft() / kMinAttachmentBytes)
        ThrowStatus(kStatusVersion);
    for (uint32_t i = 0; i < count; ++i) {
        auto attachment = std::make_unique<CAttachment>();
        attachment->Read(file);
        m_attachments.push_back(std::move(attachment));
    }
    if (version > 1)
        ReadLongText(file, m_otherHardware);
    else
        m_otherHardware.Empty();
}

// Id 0 means no reporter. The result belongs to the person table, and it is also null without a
// current document, without that table or when the record found is not a CUser.
CUser* CReportedBy::GetReporter() const
{
    CDBDocBase* doc = CDBDocBase::GetCurrent();
    if (!doc || m_reporter == 0)
        return nullptr;
    CDBRecordList* people = doc->GetTable(kKindUser);
    return people ? dynamic_cast<CUser*>(people->FindById(m_reporter)) : nullptr;
}

void CReportedBy::GetReporterName(std::string& name) const
{
    // The detail forms reuse one string for several names, so without the clearing an entry with
    // no reporter would show the string's earlier content.
    name.clear();
    if (CUser* user = GetReporter())
        user->GetDisplayName(name);
}

void CReportedBy::SetContact(std::string_view text)
{
    m_contact = Utf8Cut(text, kContactMax);
}

void CReportedBy::SetVersion(std::string_view text)
{
    m_version = Utf8Cut(text, kVersionMax);
}

void CReportedBy::GetReproducedName(std::string& name) const
{
    name.clear();
    CDBDocBase* doc = CDBDocBase::GetCurrent();
    // Level 0 skips the lookup; it and an id without a record both end in the not-set text.
    CDBRecord* value = doc && m_reproduced ? doc->FindRecord(kKindReproducible, m_reproduced) : nullptr;
    if (value)
        value->GetName(name);
    else
        name = NotSetText();
}

void CReportedBy::AddAttachment(std::unique_ptr<CAttachment> attachment)
{
    if (attachment)
        m_attachments.push_back(std::move(attachment));
}

std::unique_ptr<CAttachment> CReportedBy::RemoveAttachment(CAttachment* attachment)
{
    auto it = std::find_if(m_attachments.begin(), m_attachments.end(),
                           [&](const auto& held) { return held.get() == attachment; });
    if (it == m_attachments.end())
        return nullptr;
    // Ownership is moved out before the erase, which then destroys only an empty pointer and not
    // the attachment handed back.
    std::unique_ptr<CAttachment> taken = std::move(*it);
    m_attachments.erase(it);
    return taken;
}

CAttachment* CReportedBy::GetAttachment(uint32_t index) const
{
    // Index 0 is refused before the subtraction, which would otherwise wrap around; index 1 gives
    // element 0.
    return index >= 1 && index <= m_attachments.size() ? m_attachments[index - 1].get() : nullptr;
}

void CReportedBy::SetConfigKind(uint16_t kind)
{
    // Going from kind 3 to 2 drops the held configuration, and going from 2 to 1 clears the id.
    // Setting the id first and kind 2 afterwards works too, since kind 2 keeps the id.
    if (kind != kConfigCustom)
        m_customConfig.reset();
    if (kind != kConfigStandard)
        m_standardConfig = 0;
    m_configKind = kind;
}

void CReportedBy::SetCustomConfig(std::unique_ptr<CSystemConfig> config)
{
    if (config.get() == m_customConfig.get()) {
        // Both pointers own the same object here. Without the release, config would delete it on
        // return and leave m_customConfig dangling.
        config.release();  // already held
        return;
    }
    m_standardConfig = 0;
    m_customConfig = std::move(config);
}

void CReportedBy::SetStandardConfig(uint32_t id)
{
    m_customConfig.reset();
    m_standardConfig = id;
}

// The result is borrowed from the person record, the test configuration table or this entry, so it
// must not be deleted or kept beyond its owner. It is null when the kind's source cannot be found.
const CSystemConfig* CReportedBy::GetConfiguration() const
{
    switch (m_configKind) {
    case kConfigOwnComputer: {
        const CUser* user = GetReporter();
        return user ? &user->GetComputerConfig() : nullptr;
    }
    case kConfigStandard: {
        CDBDocBase* doc = CDBDocBase::GetCurrent();
        CDBRecordList* configs = doc && m_standardConfig ? doc->GetTable(kKindTestConfig) : nullptr;
        return configs ? dynamic_cast<const CSystemConfig*>(configs->FindById(m_standardConfig)) : nullptr;
    }
    case kConfigCustom:
        return m_customConfig.get();
    default:
        return nullptr;
    }
}

// ---- the three detail forms -------------------------------------------------

void CReportedBy::DrawSection(CPageContext& page, CItemArray& items, int32_t& y) const
{
    const uint16_t h = page.GetLineHeight();
    const int32_t after = CPageContext::kAfterPrevious;
    // The helpers capture y by reference, so each item lands on the line y has reached at the time
    // of the call.
    auto label = [&](const char* text, int32_t x) { page.AddTextItem(items, text, CPageContext::kStyleLabel, x, y, h); };
    auto value = [&](const std::string& text) { page.AddTextItem(items, text, CPageContext::kStyleValue, after, y, h); };
    // The page refers to the long text without copying it, so this entry must outlive the page and
    // keep its texts unchanged until then.
    auto block = [&](const CLongText& text) {
        page.AddTextBlockItem(items, text, true, CPageContext::kStyleValue, 0, y, h);
    };
    std::string text;

    label("Reported by: ", 0);
    GetReporterName(text);
    value(text);
    // The second column starts at 3960 twips, which is 2.75 inches.
    label("Date Found: ", 3960);
    value(DateText(m_dateFound));
    y += h;

    label("Contact at: ", 0);
    value(m_contact);
    label("Found in Version: ", 3960);
    value(m_version);
    y += h;

    label("Comments: ", 0);
    // An empty text takes one line, with the word none beside its label; otherwise the label
    // stands alone and the block starts on the next line.
    if (m_comments.GetLength() == 0) {
        value("none");
    } else {
        y += h;
        block(m_comments);
    }
    y += h;

    label("Reproduced: ", 0);
    GetReproducedName(text);
    value(text);
    y += h;

    label("Steps to Reproduce: ", 0);
    if (m_steps.GetLength() == 0) {
        value("none");
    } else {
        y += h;
        block(m_steps);
        y += h;
    }
    y += h;

    if (m_configKind == kConfigStandard) {
        label("Standard Test Configuration: ", 0);
        const CSystemConfig* config = GetConfiguration();
        if (config)
            config->CopyName(text);
        else
            text = NotSetText();
        value(text);
    } else {
        label("User's Computer Configuration: ", 0);
    }
    y += h;

    label("Other Hardware and Software: ", 0);
    if (m_otherHardware.GetLength() == 0) {
        value("none");
    } else {
        y += h;
        block(m_otherHardware);
        y += h;
    }
    y += h;

    label("Attachments: ", 0);
    if (m_attachments.empty()) {
        value("none");
    } else {
        // Stepping down before each name leaves the label alone on its line and puts every file on
        // its own line, indented by half an inch (720 twips).
        for (const auto& attachment : m_attachments) {
            y += h;
            page.AddTextItem(items, attachment->GetFileName(), CPageContext::kStyleValue, 720, y, h);
        }
    }
    // y is left on the first line below the section for the caller to go on from. With every long
    // text empty and no attachments the section takes eight lines, so a line height of 240 moves y
    // by 1920.
    y += h;
}

void CReportedBy::WriteDetailText(CFile& file) const
{
    std::string text;
    GetReporterName(text);
    WritePaddedText(file, "Reported by: " + text, 40);
    PutText(file, "Date Found: " + DateText(m_dateFound));
    PutText(file, "\r\n");
    PutText(file, "Found in Version: " + m_version);
    PutText(file, "\r\n");
    // Long texts pass through WithCRLF so that their line breaks match the CR LF pairs written
    // around them.
    PutText(file, "Comments: " + (m_comments.GetLength() ? WithCRLF(m_comments) : std::string("none")));
    PutText(file, "\r\n");
    GetReproducedName(text);
    PutText(file, "Reproduced: \r\n" + text + "\r\n");
    PutText(file, "Steps to Reproduce: " + (m_steps.GetLength() ? WithCRLF(m_steps) : std::string("none")));
    PutText(file, "\r\n\r\n");
    if (m_configKind == kConfigStandard) {
        const CSystemConfig* config = GetConfiguration();
        if (config)
            config->CopyName(text);
        else
            text = NotSetText();
        PutText(file, "Standard Test Configuration: " + text);
    } else {
        PutText(file, "Custom Computer Configuration");
    }
    PutText(file, "\r\n");
    PutText(file, "Other Hardware and Software: " +
                  (m_otherHardware.GetLength() ? WithCRLF(m_otherHardware) : std::string("none")));
    PutText(file, "\r\n\r\n");
    PutText(file, "Attachments: ");
    if (m_attachments.empty())
        PutText(file, "none");
    // Each name opens its own line, so the line break comes before the name and the last one is
    // closed after the loop.
    for (const auto& attachment : m_attachments)
        PutText(file, "\r\n  " + attachment->GetFileName());
    PutText(file, "\r\n");
}

void CReportedBy::WriteDetailHtml(CFile& file) const
{
    const char* row = "<TR BGCOLOR=#FFFFFF>";
    const char* rowEnd = "</TR>\n";
    // Only the text is escaped, never the assembled row, whose own tags would otherwise show up as
    // text. An empty text becomes a non-breaking space, so the cell still has content. The opening
    // argument goes out as markup and must not carry record values.
    auto longCell = [&](const char* opening, const CLongText& text) {
        std::string out = std::string(row) + opening;
        out += text.GetLength() ? HtmlEscaped(text.GetString()) : std::string("&nbsp;");
        out += "</TD>";
        out += rowEnd;
        PutText(file, out);
    };
    std::string text;
    GetReporterName(text);
    PutText(file, "<TABLE BORDER=0 CELLSPACING=0 CELLPADDING=4 WIDTH=100%>\n");
    PutText(file, std::string(row) + "<TD><B>Reported by:</B> " + HtmlEscaped(text) + "</TD>" +
                  "<TD><B>Date Reported:</B> " + HtmlEscaped(DateText(m_dateFound)) + "</TD>" + rowEnd);
    PutText(file, std::string(row) + "<TD><B>Found in Version:</B> " + HtmlEscaped(m_version) + "</TD>" + rowEnd);
    longCell("<TD COLSPAN=2><B>Comments:</B> ", m_comments);
    GetReproducedName(text);
    PutText(file, std::string(row) + "<TD COLSPAN=2><B>Reproduced:</B> " + HtmlEscaped(text) + "</TD>" + rowEnd);
    longCell("<TD COLSPAN=2><B>Steps to Reproduce:</B> ", m_steps);
    std::string configRow = row;
    if (m_configKind == kConfigStandard) {
        const CSystemConfig* config = GetConfiguration();
        if (config)
            config->CopyName(text);
        else
            text = NotSetText();
        configRow += "<TD COLSPAN=2><B>Standard Test Configuration:</B> " + HtmlEscaped(text) + "</TD>";
    } else {
        configRow += "<TD COLSPAN=2><B>Custom Computer Configuration</B></TD>";
    }
    PutText(file, configRow + rowEnd);
    longCell("<TD COLSPAN=2><B>Other Hardware and Software:</B> ", m_otherHardware);
    std::string attachments = std::string(row) + "<TD COLSPAN=2><B>Attachments:</B> ";
    if (m_attachments.empty())
        attachments += "<BR>&nbsp;&nbsp;none";
    // File names are record values too and are escaped one by one, while the breaks and indents
    // around them stay markup.
    for (const auto& attachment : m_attachments)
        attachments += "<BR>&nbsp;&nbsp;" + HtmlEscaped(attachment->GetFileName());
    attachments += "</TD>";
    PutText(file, attachments + rowEnd);
    PutText(file, "</TABLE>\n");
}

CDBRecord* FindRecordByName(CDBRecordList* list, std::string_view name)
{
    if (!list)
        return nullptr;
    const std::string wanted(name);
    std::string candidate;
    // Record positions run from 1 to GetCount. Empty positions are skipped, and a lookup may ask
    // every record for its name, which matters when it is called in a loop.
    for (uint32_t i = 1; i <= list->GetCount(); ++i) {
        CDBRecord* record = list->RecordAt(i);
        if (!record)
            continue;
        record->GetName(candidate);
        if (CompareStrings(candidate, wanted) == 0)
            return record;
    }
    return nullptr;
}
