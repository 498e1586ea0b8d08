/*
 * Fills the filter and report list windows with the records the logged-in user may see, and
 * carries out their commands. The shared base decides visibility from two answers of the derived
 * frame, a record's owner and its share mode. Each derived frame also supplies the document table
 * to read, the columns, the cloning, the editor and the notices to the document. Report printing
 * and previewing arrive as codes in OnDocUpdate and run over the selection.
 */
#include "ui/lists/SharedListFrame.h"

#include "app/DBDoc.h"
#include "filters/Filter.h"
#include "filters/FilterTable.h"
#include "filters/SharedRecord.h"
#include "model/ModelServices.h"
#include "model/User.h"
#include "model/UserGroup.h"
#include "model/UserTable.h"
#include "platform/UserInterface.h"
#include "reports/Report.h"
#include "reports/ReportTable.h"
#include "resources/CommandIds.h"
#include "store/DBRecordList.h"
#include "ui/reports/CreateReportDlg.h"

#include <QPushButton>

// ---- shared records

bool CSharedListFrame::IsListed(CDBRecord* record) const
{
    // These refusals come before the share mode is read, so without a document or security object
    // even a public record stays hidden.
    if (!record || record->IsDeleted() || !m_doc || !m_doc->GetSecurity())
        return false;
    // Every mode other than private is enough here; the owner is not asked for.
    if (ShareOf(record) != kSharePrivate)
        return true;
    // A private record with owner 7 is listed for the user whose id is 7 and nobody else. With no
    // current user it is not listed.
    const CUser* me = m_doc->GetCurrentUser();
    return me && OwnerOf(record) == me->GetId();
}

// The resort flag is ignored: either value leads to a full refill.
void CSharedListFrame::Refresh(bool)
{
    Refill();
}

void CSharedListFrame::ResetView()
{
    CPlainListFrame::ResetView();
    Refresh(true);
}

// ---- filters

namespace {

// The values are matched by position, so they must stay in the order in which PlainListTraits
// takes them.
const PlainListTraits kFilterTraits = {
    kListFilters, kKindFilter, "Filters", "Filter List", "filters", 190, "FilterListPos", "Filter", 18, 19, 20, 21,
    53, "View Filters", "Edit Filters", "Delete Filter", "D&uplicate Filters",
    "One or more filters will not be deleted because they are in use by another user.",
    "One or more filters will not be duplicated because they are in use by another user.",
};

// The column entries cover Name and Description, while the field table also lists Owner and
// Access. A field number has to mean the same in both: 1 is Name, 2 is Description.
CFieldTableListView* NewFilterView()
{
    return new CFieldTableListView(
        {{1, 120, 50, 200, kFormatLeft, "Name"}, {2, 332, 50, 400, kFormatLeft, "Description"}}, 226,
        {{1, kFormatLeft, "Name"}, {2, kFormatLeft, "Description"}, {3, kFormatLeft, "Owner"},
         {4, kFormatLeft, "Access"}},
        1, 2, 2);
}

// Reads field 1, the Name of the tables above; a null record gives an empty string.
std::string NameOf(CDBRecord* record)
{
    std::string name;
    if (record)
        record->GetFieldText(1, name, nullptr);
    return name;
}

}  // namespace

CFilterListFrame::CFilterListFrame() : CSharedListFrame(kFilterTraits, NewFilterView()) {}

CDBRecordList* CFilterListFrame::NewEmptyList()
{
    auto* list = new CFilterTable(m_doc);
    // The records belong to the document's table as well, so this list must not act as their
    // owner.
    list->SetOwnsRecords(false);
    return list;
}

CDBRecordList* CFilterListFrame::Table() const
{
    return m_doc ? m_doc->GetFilterTable() : nullptr;
}

uint32_t CFilterListFrame::OwnerOf(CDBRecord* record) const
{
    auto* shared = dynamic_cast<CSharedRecord*>(record);
    return shared ? shared->GetOwnerId() : 0;
}

uint16_t CFilterListFrame::ShareOf(CDBRecord* record) const
{
    // A record of another class counts as public, so IsListed accepts it without comparing owners.
    auto* shared = dynamic_cast<CSharedRecord*>(record);
    return shared ? shared->GetShareMode() : kSharePublic;
}

bool CFilterListFrame::CanOpenEditor() const
{
    return EditorService().HasEditor(EditorKind::Filter);
}

void CFilterListFrame::OpenEditor(uint16_t mode, std::unique_ptr<CItemArray> browse, uint32_t index)
{
    // The array passes to the table only when the cast succeeds; otherwise no editor opens and
    // browse is released on return.
    if (auto* table = dynamic_cast<CFilterTable*>(m_doc->GetFilterTable()))
        table->OpenEditor(mode, std::move(browse), index);
}

// Looks for references to each filter, first among the user groups, then among the persons. The
// first one found gives a warning and false for the whole array, which is never trimmed. An empty
// array passes.
bool CFilterListFrame::PrepareDelete(CItemArray& remaining)
{
    for (CDBRecord* filter : Records(remaining)) {
        const uint32_t id = filter->GetId();
        // A missing table is skipped. Records are numbered from 1, so the loop includes GetCount()
        // itself.
        if (CDBRecordList* groups = m_doc->GetUserGroupTable())
            for (uint32_t i = 1; i <= groups->GetCount(); ++i) {
                auto* group = dynamic_cast<CUserGroup*>(groups->RecordAt(i));
                // A deleted group no longer holds its filter back.
                if (group && !group->IsDeleted() && group->GetFilterId() == id) {
                    UI().Warning("The filter " + NameOf(filter) + " cannot be deleted because the user group " +
                                 NameOf(group) + " sees its defects through it.");
                    return false;
                }
            }
        if (CDBRecordList* persons = m_doc->GetUserTable())
            for (uint32_t i = 1; i <= persons->GetCount(); ++i) {
                auto* person = dynamic_cast<CUser*>(persons->RecordAt(i));
                if (person && !person->IsDeleted() && person->GetMailFilterId() == id) {
                    UI().Warning("The filter " + NameOf(filter) + " cannot be deleted because " + NameOf(person) +
                                 " uses it as a mail filter.");
                    return false;
                }
            }
    }
    return true;
}

void CFilterListFrame::NotifyDeleted(CDBRecord* last)
{
    m_doc->NotifyFilterChanged(last, false);
}

CDBRecord* CFilterListFrame::CloneRecord(CDBRecord* record)
{
    auto* shared = dynamic_cast<CSharedRecord*>(record);
    return shared ? shared->Clone() : nullptr;
}

void CFilterListFrame::AfterDuplicateAdded(CDBRecord* copy)
{
    m_doc->NotifyFilterAdded(copy);
}

// ---- reports

namespace {

const PlainListTraits kReportTraits = {
    kListReports, kKindReport, "Reports", "Report List", "reports", 186, "ReportListPos", "Report", 22, 23, 24, 25,
    54, "View Reports", "Edit Reports", "Delete Report", "D&uplicate Reports",
    "One or more reports will not be deleted because they are in use by another user.",
    "One or more reports will not be duplicated because they are in use by another user.",
};

constexpr uint32_t kPermRunReports = 26;
// One code serves three places: it creates the button, finds it again in EnableButtons and is
// compared in OnDocUpdate. All three must use the same constant.
constexpr int kCodePrintReport = 20022;
constexpr int kCodePreviewReport = 30000;

// Create > Report > Detail, Distribution, List, Trend, by type.
constexpr uint32_t kCreateReportCommands[] = {ID_CREATE_REPORT_DETAIL, ID_CREATE_REPORT_DISTRIBUTION,
                                              ID_CREATE_REPORT_LIST, ID_CREATE_REPORT_TREND};

CFieldTableListView* NewReportView()
{
    return new CFieldTableListView({{1, 120, 50, 200, kFormatLeft, "Name"},
                                    {2, 252, 50, 400, kFormatLeft, "Title"},
                                    {3, 80, 50, 200, kFormatLeft, "Type"}},
                                   227,
                                   {{1, kFormatLeft, "Name"},
                                    {2, kFormatLeft, "Title"},
                                    {3, kFormatLeft, "Type"},
                                    {4, kFormatLeft, "Owner"},
                                    {5, kFormatLeft, "Access"}},
                                   3, 1, 2);
}

// The "Create Report" dialog; 0 when cancelled.
uint16_t AskReportType()
{
    CCreateReportDlg dialog;
    // The dialog's index counts from 0 and the types from 1: index 2 gives type 3, which leaves 0
    // free for cancelling.
    return dialog.DoModal() == IDOK ? uint16_t(dialog.m_index + 1) : 0;
}

// Null and records of other classes both give null, which the callers test for.
CReport* ReportOf(CDBRecord* record)
{
    return dynamic_cast<CReport*>(record);
}

}  // namespace

CReportListFrame::CReportListFrame() : CSharedListFrame(kReportTraits, NewReportView()), m_chooseType(AskReportType)
{
}

bool CReportListFrame::OnCreateFrame()
{
    // The buttons are added only after the base has succeeded. They start disabled until
    // EnableButtons finds that CanRun holds.
    if (!CSharedListFrame::OnCreateFrame())
        return false;
    Pane().AddRightButton("&Print", "Print Report", kCodePrintReport, 169)->setEnabled(false);
    Pane().AddRightButton("P&review", "Preview Report", kCodePreviewReport, 170)->setEnabled(false);
    return true;
}

CDBRecordList* CReportListFrame::NewEmptyList()
{
    auto* list = new CReportTable(m_doc);
    list->SetOwnsRecords(false);
    return list;
}

CDBRecordList* CReportListFrame::Table() const
{
    return m_doc ? m_doc->GetReportTable() : nullptr;
}

uint32_t CReportListFrame::OwnerOf(CDBRecord* record) const
{
    CReport* report = ReportOf(record);
    return report ? report->GetOwnerId() : 0;
}

uint16_t CReportListFrame::ShareOf(CDBRecord* record) const
{
    CReport* report = ReportOf(record);
    return report ? report->GetSharing() : kSharePublic;
}

bool CReportListFrame::CanRun() const
{
    return GetSelectedCount() > 0 && Allowed(kPermRunReports);
}

void CReportListFrame::EnableButtons()
{
    CSharedListFrame::EnableButtons();
    EnableButton(Pane().Button(kCodePrintReport), [this] { return CanRun(); });
    EnableButton(Pane().Button(kCodePreviewReport), [this] { return CanRun(); });
}

void CReportListFrame::OnDocUpdate(int code, void* argument)
{
    // The two report codes end here; every other code goes on to the base.
    if (code == kCodePrintReport)
        PrintSelected();
    else if (code == kCodePreviewReport)
        PreviewSelected();
    else
        CSharedListFrame::OnDocUpdate(code, argument);
}

void CReportListFrame::PrintSelected()
{
    // Checked again because this method is public and can be called whatever the button shows. It
    // also keeps an empty selection from reaching the dereference below.
    if (!CanRun())
        return;
    // The array is released on return, also when a report throws.
    std::unique_ptr<CItemArray> selected(GetSelectedRecords());
    for (CDBRecord* record : Records(*selected))
        if (CReport* report = ReportOf(record))
            report->Print();
}

void CReportListFrame::PreviewSelected()
{
    if (!CanRun())
        return;
    std::unique_ptr<CItemArray> selected(GetSelectedRecords());
    for (CDBRecord* record : Records(*selected))
        if (CReport* report = ReportOf(record))
            report->Preview();
}

bool CReportListFrame::CanOpenEditor() const
{
    // One offered type is enough, so the user may still choose a type that is not offered; OpenNew
    // handles that case.
    for (uint32_t command : kCreateReportCommands)
        if (DocumentCommandService().Offers(command))
            return true;
    return false;
}

bool CReportListFrame::CanOpenSelection() const
{
    // Opening existing reports depends on the report editor alone, not on the create commands.
    return EditorService().HasEditor(EditorKind::Report);
}

void CReportListFrame::OpenNew()
{
    const uint16_t type = m_chooseType ? m_chooseType() : 0;
    // Covers a cancelled choice (0) and guards the array index below: type 4 reads entry 3, the
    // last one.
    if (type < kReportDetail || type > kReportTrend)
        return;
    const uint32_t command = kCreateReportCommands[type - 1];
    if (DocumentCommandService().Offers(command))
        DocumentCommandService().Run(command, *m_doc);
    else
        UI().Warning("Reports of the type " + ReportTypeText(type) + " cannot be made yet.");
}

void CReportListFrame::OpenEditor(uint16_t mode, std::unique_ptr<CItemArray> browse, uint32_t index)
{
    // As with filters, browse is handed over only if the table is a report table.
    if (auto* table = dynamic_cast<CReportTable*>(m_doc->GetReportTable()))
        table->OpenEditor(mode, std::move(browse), index);
}

void CReportListFrame::NotifyDeleted(CDBRecord* last)
{
    m_doc->NotifyReportChanged(last, false);
}

CDBRecord* CReportListFrame::CloneRecord(CDBRecord* record)
{
    // A record that is not a report yields no copy, so the result can be null.
    CReport* report = ReportOf(record);
    return report ? report->Clone() : nullptr;
}

void CReportListFrame::AfterDuplicateAdded(CDBRecord* copy)
{
    m_doc->NotifyReportAdded(copy);
}
