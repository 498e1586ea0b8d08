/*
 * Keeps a table of pane factories indexed by report type and makes option panes from it, and
 * builds and fills the combo of filters. The table is set up on first use with the four built-in
 * panes. Installing a factory replaces one entry, so a pane made later comes from whatever its
 * entry holds at that moment.
 */
#include "ui/reports/ReportPane.h"

#include <array>

#include "reports/Report.h"
#include "ui/framework/BaseChildFrame.h"
#include "ui/framework/DialogTemplate.h"
#include "ui/framework/RecordCombo.h"
#include "ui/reports/CountReportPanes.h"
#include "ui/reports/DetailReportPane.h"
#include "ui/reports/ListReportPane.h"
#include "app/DBDoc.h"
#include "filters/SharedRecord.h"

bool CReportPane::Create(int templateId, QWidget* parent)
{
    return CreateFromTemplate(FindDialogTemplate(templateId), parent, 0, 0);
}

void CReportPane::SetSettings(CDBDoc* doc, uint16_t mode)
{
    m_doc = doc;
    m_mode = mode;
}

void CReportPane::SetFrameHelpContext(uint32_t context)
{
    // Walks up from the pane's parent and stops at the nearest frame. A pane outside such a frame
    // changes nothing.
    for (QWidget* w = parentWidget(); w; w = w->parentWidget())
        if (auto* frame = dynamic_cast<CBaseChildFrame*>(w)) {
            frame->SetHelpContext(context);
            return;
        }
}

namespace {

std::array<ReportPaneFactory, 5>& Factories()
{
    static std::array<ReportPaneFactory, 5> factories = [] {
        // Five entries let types 1 to 4 index the table directly; entry 0 stays null.
        std::array<ReportPaneFactory, 5> f{};
        f[kReportDetail] = &CDetailReportPane::Make;
        f[kReportList] = &CListReportPane::Make;
        f[kReportDistribution] = &CDistributionReportPane::Make;
        f[kReportTrend] = &CTrendReportPane::Make;
        return f;
    }();
    return factories;
}

}  // namespace

void SetReportPaneFactory(uint16_t type, ReportPaneFactory factory)
{
    if (type >= 1 && type <= 4)
        Factories()[type] = factory;
}

std::unique_ptr<CReportPane> NewReportPane(uint16_t type, QWidget* parent)
{
    // The range is tested before the table is read, so type 0 or 5 gives no pane, just as a
    // removed factory does.
    ReportPaneFactory factory = type >= 1 && type <= 4 ? Factories()[type] : nullptr;
    if (!factory)
        return nullptr;
    return std::unique_ptr<CReportPane>(factory(parent));
}

CSharedRecordCombo* NewFilterCombo()
{
    return new CSharedRecordCombo([](const CDBRecord& record, uint16_t& shareMode, uint32_t& ownerId) {
        const auto* shared = dynamic_cast<const CSharedRecord*>(&record);
        // A record that carries no sharing data is reported as such, with both outputs left unset.
        if (!shared)
            return false;
        shareMode = shared->GetShareMode();
        ownerId = shared->GetOwnerId();
        return true;
    });
}

void FillFilterCombo(CSharedRecordCombo& combo, CDBDoc* doc)
{
    // Without a document or a filter table nothing is filled in, not even the "Not Filtered"
    // entry.
    if (CDBRecordList* filters = doc ? doc->GetFilterTable() : nullptr)
        combo.Fill(filters, true, "Not Filtered");
    combo.setCurrentIndex(0);
}
