/*
 * Moves a report definition between its record and the editor's name, title and share box, and
 * checks it before it is saved. Settings that depend on the report's kind go through the optional
 * pane callbacks, which load, store, clear and validate beside the common fields. Start sets the
 * owner and sharing that new definitions get; LoadControls then remembers the share box as loaded,
 * so that StoreControls can tell a real change from an untouched box.
 */
#include "reports/ReportEditorModel.h"

#include <memory>

#include "app/DBDoc.h"
#include "foundation/Compare.h"
#include "foundation/Strings.h"
#include "foundation/WarningBox.h"
#include "model/DocBase.h"
#include "model/User.h"
#include "platform/StringTable.h"
#include "reports/Report.h"
#include "reports/ReportTable.h"
#include "store/DBRecordList.h"

namespace {

constexpr uint32_t kStringNoName = 23607;
constexpr uint32_t kStringNoTitle = 23608;
constexpr uint32_t kStringDuplicateName = 23609;

}  // namespace

CReportEditorModel::CReportEditorModel(CDBDoc& doc) : CRecordEditorModel(doc, kKindReport, doc.GetReportTable()) {}

CReportEditorModel::~CReportEditorModel() = default;

bool CReportEditorModel::IsShared() const
{
    return m_doc.IsSharedFile();
}

uint32_t CReportEditorModel::LoggedInUserId() const
{
    const CUser* user = m_doc.GetCurrentUser();
    return user ? user->GetId() : 0;
}

void CReportEditorModel::Start(uint16_t mode, std::unique_ptr<CItemArray> browse, uint32_t index)
{
    m_owner = 0;
    m_sharing = kReportSharingPublic;
    shareShown = IsShared();
    Init(mode, std::move(browse), index);
    m_owner = 0;
    m_sharing = kReportSharingPublic;
    // Without a logged-in user the id is 0, so a new definition stays public and unowned even in a
    // shared file.
    if (IsShared() && LoggedInUserId()) {
        m_sharing = kReportSharingPrivate;
        m_owner = LoggedInUserId();
    }
    // In the other modes the share box keeps what LoadControls took from the record.
    if (mode == kEditorModeAddReset || mode == kEditorModeAddClose) {
        share = m_sharing != kReportSharingPrivate;
        m_loadedShare = share;
    }
}

void CReportEditorModel::SetReportKind(uint16_t type)
{
    if (type == m_type)
        return;
    // The new kind is stored before the callback runs, so a handler that sets the same kind again
    // returns at once instead of recursing.
    m_type = type;
    if (onKindChanged)
        onKindChanged(type);
    StateChanged();
}

std::string CReportEditorModel::GetEditModeText() const
{
    std::string text;
    GetEditorModeText(m_mode, text);
    switch (m_type) {
    case kReportDetail: return text + TableText(23712, "Detail Report");
    case kReportDistribution: return text + TableText(23711, "Distribution Report");
    case kReportList: return text + TableText(23713, "List Report");
    default: return text + TableText(23710, "Trend Report");
    }
}

void CReportEditorModel::LoadControls(CDBRecord& record)
{
    auto& report = static_cast<CReport&>(record);
    shareShown = IsShared() && report.GetOwnerId() == LoggedInUserId();
    share = report.GetSharing() != kReportSharingPrivate;
    m_loadedShare = share;
    name = report.GetName();
    title = report.GetTitle();
    // The kind is switched before the pane loads, so paneLoad runs after onKindChanged has been
    // told of this report's kind.
    SetReportKind(report.GetType());
    if (paneLoad)
        paneLoad(report);
}

void CReportEditorModel::StoreControls(CDBRecord& record)
{
    auto& report = static_cast<CReport&>(record);
    report.SetName(name);
    report.SetTitle(title);
    if (paneStore)
        paneStore(report);
    // Outside a shared file the owner and sharing stay as the record has them.
    if (!IsShared())
        return;
    const bool adding = m_mode == kEditorModeAddReset || m_mode == kEditorModeAddClose;
    if (adding) {
        report.SetOwnerId(m_owner);
        report.SetSharing(share ? kReportSharingPublic : kReportSharingPrivate);
    } else if (shareShown && share != m_loadedShare) {
        // Only the owner changes it, and only by changing the box: a
        // Shared definition stays Shared otherwise.
        report.SetSharing(share ? kReportSharingPublic : kReportSharingPrivate);
    }
}

void CReportEditorModel::ResetForNextRecord()
{
    name.clear();
    title.clear();
    // The box returns to the default chosen in Start, not to what the user set for the record just
    // added.
    share = m_sharing != kReportSharingPrivate;
    m_loadedShare = share;
    if (paneClear)
        paneClear();
}

bool CReportEditorModel::Validate()
{
    const std::string compared = ComparableName(name, CReport::kNameMax);
    if (compared.empty()) {
        WarningBox(TableText(kStringNoName));
        return Refuse(kFieldFirst);
    }
    // Trimming a copy rejects a title of spaces alone but leaves the typed title, with its outer
    // spaces, to be stored.
    std::string trimmedTitle = title;
    TrimSpaces(trimmedTitle);
    if (trimmedTitle.empty()) {
        WarningBox(TableText(kStringNoTitle));
        return Refuse(kFieldTitle);
    }
    const uint32_t me = LoggedInUserId();
    if (m_table) {
        for (uint32_t i = 1; i <= m_table->GetCount(); ++i) {
            auto* other = dynamic_cast<CReport*>(m_table->RecordAt(i));
            if (!other || other == m_current || other->IsDeleted() ||
                CompareStrings(ComparableName(other->GetName(), CReport::kNameMax), compared) != 0)
                continue;
            // Another user's unshared definition does not block the name, so the user gets no
            // warning about a report that isn't theirs. With user 7 logged in, a private "Open" of
            // user 9 is passed over, while a public one is refused.
            if (IsShared() && other->GetSharing() != kReportSharingPublic && other->GetOwnerId() != me)
                continue;
            WarningBox(TableText(kStringDuplicateName));
            return Refuse(kFieldFirst);
        }
    }
    // The pane is asked last, once name and title have passed; with no callback the definition
    // counts as valid.
    return !paneValidate || paneValidate();
}

void CReportEditorModel::NotifyChanged(CDBRecord& record)
{
    m_doc.NotifyReportChanged(&record, true);
}

void CReportEditorModel::NotifyAdded(CDBRecord& record)
{
    m_doc.NotifyReportAdded(&record);
}

bool CReportEditorModel::HasChanged()
{
    auto* report = dynamic_cast<CReport*>(m_current);
    if (!report)
        return false;
    // The controls are stored into a clone and both saved forms are compared byte by byte, so the
    // record itself stays untouched. If cloning or saving fails, the answer is "changed", so edits
    // are not taken for nothing.
    std::unique_ptr<CReport> edited(report->Clone());
    if (!edited)
        return true;
    StoreControls(*edited);
    std::vector<uint8_t> before, after;
    if (!report->SaveToBuffer(before) || !edited->SaveToBuffer(after))
        return true;
    return before != after;
}

CDBRecord* CReportEditorModel::NewRecordForAdd()
{
    return NewReportOfType(m_type, &m_doc);
}

bool CReportEditorModel::SaveReport(bool modal)
{
    if (m_mode != kEditorModeEditRecord)
        return OnAdd(modal);
    // An edited definition is written whether or not it looks changed.
    if (!Validate() || m_lockedOut || SaveChanges() != dbOK)
        return false;
    ReleaseLock();
    // After a successful edit the result depends on modal alone, so false does not by itself mean
    // that the save failed.
    return !modal;
}
