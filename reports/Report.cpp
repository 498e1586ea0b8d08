/*
 * Holds what report definitions have in common: the stored fields, the list columns, the settings
 * summary and the run for the logged-in user. Preview and Print both go through
 * GenerateForCurrentUser, which checks the permission, calls the type's Generate and turns a
 * status or a lack of memory into a message. They are left with a null page to test for. The base
 * Write and Read handle the front of the image, and a type's own settings follow it.
 */
#include "reports/Report.h"

#include <new>

#include "app/DBDoc.h"
#include "foundation/Status.h"
#include "foundation/Streams.h"
#include "foundation/Strings.h"
#include "foundation/Utf8.h"
#include "foundation/WarningBox.h"
#include "model/Defect.h"
#include "model/DocBase.h"
#include "model/ModelServices.h"
#include "model/User.h"
#include "platform/File.h"
#include "platform/StringTable.h"
#include "reports/ReportPageWnd.h"
#include "reports/ReportService.h"
#include "store/DBRecordList.h"

namespace {

const char kNL[] = "\r\n";
constexpr uint32_t kTypeTextBase = 21400;
constexpr uint32_t kSharingTextBase = 21100;
constexpr uint32_t kReportOnTextBase = 21500;

}  // namespace

std::string ReportTypeText(uint16_t type)
{
    static const char* const kFallback[] = {"Detail", "Distribution", "List", "Trend"};
    if (type < 1 || type > 4)
        return std::string();
    // Types count from 1 and the texts from 0: type 3 takes string 21402 and the fallback "List".
    return TableText(kTypeTextBase + type - 1, kFallback[type - 1]);
}

std::string ReportOnText(uint16_t reportOn)
{
    static const char* const kFallback[] = {"Defects", "Users", "User Groups", "Test Configurations"};
    // Customers is kind 4, past the end of the four table texts, so it has a fixed text. The kinds
    // count from 0, unlike the report types.
    if (reportOn == kReportOnCustomers)
        return "Customers";
    if (reportOn > 3)
        return std::string();
    return TableText(kReportOnTextBase + reportOn, kFallback[reportOn]);
}

std::string YesNoText(bool yes)
{
    return TableText(yes ? 24700 : 24701);
}

bool PassesReportFilter(const CDefect& defect, const CFilterBase* filter, uint32_t userId)
{
    if (defect.IsDeleted())
        return false;
    // Only a result of exactly 1 counts as a match.
    return !filter || filter->Matches(defect, userId) == 1;
}

CReport::CReport(CDBDocBase* owner, uint16_t type) : CDBRecord(owner), m_type(type) {}

CReport::~CReport() = default;

void CReport::SetName(std::string_view text)
{
    // The same limit that Read sets for the stored name, so a name set here can be read back.
    m_name = Utf8Cut(text, kNameMax);
}

void CReport::SetTitle(std::string_view text)
{
    m_title = Utf8Cut(text, kTitleMax);
}

std::string CReport::GetSharingText() const
{
    // Read refuses such values, but SetSharing takes any number, so the range is tested before it
    // becomes a string id.
    if (m_sharing < 1 || m_sharing > 3)
        return std::string();
    return TableText(kSharingTextBase + m_sharing - 1);
}

std::string CReport::GetOwnerName() const
{
    // Owner id 0 stands for no owner and is not looked up. A missing table, a missing record or
    // one that is no user all end in the empty name.
    CDBRecordList* people = m_owner && m_ownerId ? m_owner->GetTable(kKindUser) : nullptr;
    const auto* user = people ? dynamic_cast<const CUser*>(people->FindById(m_ownerId)) : nullptr;
    std::string name;
    if (user)
        user->GetDisplayName(name);
    return name;
}

// ---- Stored form ----

void CReport::Write(CFile& file) const
{
    WriteShort(file, m_type, false);
    // The current schema is written whatever schema was read, so saving an older definition brings
    // it up to 0x0102. The order of the fields below is the order Read expects.
    WriteShort(file, kReportSchema, false);
    WriteByte(file, m_deleted, false);
    WritePString(file, m_name, false);
    WritePString(file, m_title, false);
    WriteLong(file, m_ownerId, false);
    WriteShort(file, m_sharing, false);
}

void CReport::Read(CFile& file)
{
    uint16_t type = 0;
    uint16_t schema = 0;
    Need(ReadShort(file, type, true));
    Need(ReadShort(file, schema, true));
    Need(schema >= kReportSchemaOldest && schema <= kReportSchema);
    m_type = type;
    m_schema = schema;
    // Images of 0x0100 and 0x0101 go straight from the schema to the name. Reading a flag there
    // would take the first byte of the name and shift everything after it.
    if (schema == kReportSchema) {
        uint8_t deleted = 0;
        Need(ReadByte(file, deleted, true));
        m_deleted = deleted;
    }
    Need(ReadPStringText(file, m_name, kNameMax, true));
    Need(ReadPStringText(file, m_title, kTitleMax, true));
    Need(ReadLong(file, m_ownerId, true));
    Need(ReadShort(file, m_sharing, true));
    // Refuses the image for a sharing value outside 1 to 3.
    Need(m_sharing >= kReportSharingPublic && m_sharing <= kReportSharingPrivate);
}

bool CReport::SaveToBuffer(std::vector<uint8_t>& image) const
{
    return WriteToImage(image);
}

CReport* CReport::Clone() const
{
    // The base has no output type to build; a derived type overrides this with CloneFromImage of
    // its own class.
    return nullptr;
}

// ---- List columns and windows ----

bool CReport::GetFieldText(uint16_t field, std::string& text, CLongText*) const
{
    switch (field) {
    case kColumnName: text = m_name; return true;
    case kColumnTitle: text = m_title; return true;
    case kColumnType: text = ReportTypeText(m_type); return true;
    case kColumnOwner: text = GetOwnerName(); return true;
    case kColumnAccess: text = GetSharingText(); return true;
    default: text.clear(); return false;
    }
}

void CReport::OpenEditWindow()
{
    // The editor needs a document, so a report without an owner opens nothing.
    if (m_owner)
        EditorService().OpenEditor(EditorKind::Report, *m_owner, kEditorModeEdit, BrowseList({this}), 1);
}

void CReport::OpenViewWindow()
{
    if (m_owner)
        EditorService().OpenEditor(EditorKind::Report, *m_owner, kEditorModeView, BrowseList({this}), 1);
}

// ---- Settings summary ----

void CReport::DrawDetail(CPageContext& page, CItemArray& items, int32_t& y) const
{
    constexpr int32_t kAfter = CPageContext::kAfterPrevious;
    const uint16_t h = page.GetLineHeight();
    // The four items share one y. Pagination takes neighbouring items of equal y as one line and
    // keeps them on the same page.
    page.AddTextItem(items, "Name: ", CPageContext::kStyleLabel, 0, y, h);
    page.AddTextItem(items, m_name, CPageContext::kStyleValue, kAfter, y, h);
    page.AddTextItem(items, "Type of Report: ", CPageContext::kStyleLabel, 3960, y, h);
    page.AddTextItem(items, ReportTypeText(m_type), CPageContext::kStyleValue, kAfter, y, h);
    y += h;
    page.AddTextItem(items, "Title: ", CPageContext::kStyleLabel, 0, y, h);
    page.AddTextItem(items, m_title, CPageContext::kStyleValue, kAfter, y, h);
    y += h;
}

void CReport::WriteDetailText(CFile& file) const
{
    PutText(file, "Name: " + m_name + kNL);
    PutText(file, "Type of Report: " + ReportTypeText(m_type) + kNL);
    PutText(file, "Title: " + m_title + kNL);
}

// ---- Output ----

std::unique_ptr<CReportPageWnd> CReport::Generate(uint32_t) const
{
    return nullptr;
}

CDBRecordList& CReport::TableOf(uint32_t kind) const
{
    // A report without an owner is treated like a missing table, so callers can use the reference
    // without a test.
    CDBRecordList* table = m_owner ? m_owner->GetTable(kind) : nullptr;
    if (!table)
        ThrowStatus(kStatusNilP);
    return *table;
}

std::unique_ptr<CReportPageWnd> CReport::GenerateForCurrentUser() const
{
    // A report that belongs to no document runs against the current one.
    CDBDocBase* doc = m_owner ? m_owner : CDBDocBase::GetCurrent();
    if (!doc)
        return nullptr;
    // Tested before Generate, so a refused user costs no record selection. Permission 0 skips the
    // test.
    if (const uint32_t permission = RequiredPermission(); permission && !doc->IsAllowed(permission)) {
        std::string name;
        doc->GetCommandName(permission, name);
        WarningBox("The report \"" + m_name + "\" needs the permission \"" + name +
                   "\", which you do not have. It was not produced.");
        return nullptr;
    }
    const CUser* user = doc->GetCurrentUser();
    try {
        // With nobody logged in the id is 0, which Generate takes as no user limits.
        auto page = Generate(user ? user->GetId() : 0);
        // Report fonts come from a CDBDoc. For another kind of document the page keeps the fonts
        // it has, and Generate may also have returned no page.
        if (auto* db = dynamic_cast<CDBDoc*>(doc); db && page)
            page->SetFonts(ReportFontsOf(*db));
        return page;
    } catch (const std::bad_alloc&) {
        WarningBox("There was not enough memory to produce the report \"" + m_name + "\".");
    } catch (uint32_t status) {
        WarningBox("The report \"" + m_name + "\" could not be produced (error #" + std::to_string(status) + ").");
    }
    return nullptr;
}

void CReport::Preview() const
{
    auto page = GenerateForCurrentUser();
    if (!page)
        return;
    // The same choice of document as in GenerateForCurrentUser, so the preview belongs to the
    // document the page was made from.
    CDBDocBase* doc = m_owner ? m_owner : CDBDocBase::GetCurrent();
    ReportWindowService().OpenPreview(dynamic_cast<CDBDoc*>(doc), m_name, std::move(page));
}

void CReport::Print() const
{
    // The page lives until the end of this statement, so printing has to be finished with it when
    // PrintLaidOut returns.
    if (auto page = GenerateForCurrentUser())
        (void)page->PrintLaidOut();  // a cancel or a failure has been shown
}
