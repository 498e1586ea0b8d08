/*
 * Moves the settings of two reports between the report objects and the controls of their option
 * panes. The base class does what both share: it swaps in the date fields, disables controls,
 * converts combo and radio positions and checks the period. Each derived pane maps its own control
 * ids to settings fields in a matching pair, Load and Store. Create has to come first, then
 * SetSettings, which clears the pane, and then LoadSettings. Validate changes no settings: it
 * reports a problem, moves the focus and returns false, so it belongs before StoreSettings.
 */
#include "ui/reports/CountReportPanes.h"

#include "foundation/Dates.h"
#include "platform/UserInterface.h"
#include "reports/DistributionReport.h"
#include "reports/TrendReport.h"
#include "resources/DialogIds.h"
#include "ui/framework/SmallControls.h"

#include <QCheckBox>
#include <QComboBox>
#include <QRadioButton>

namespace {

constexpr uint32_t kHelpDistributionPane = 233;
constexpr uint32_t kHelpTrendPane = 236;

// Builds a pane in two steps, because Create can fail and a constructor could not return that. A
// pane whose Create fails is deleted here, so the caller gets either a usable pane or null and has
// nothing to clean up.
template <class Pane>
CReportPane* MakePane(QWidget* parent, int templateId)
{
    auto* pane = new Pane;
    if (!pane->Create(templateId, parent)) {
        delete pane;
        return nullptr;
    }
    return pane;
}

}  // namespace

bool CCountReportPane::Create(int templateId, QWidget* parent)
{
    // The template's controls must exist before the two date boxes can be replaced under the same
    // ids.
    if (!CReportPane::Create(templateId, parent))
        return false;
    for (int id : {m_fromId, m_throughId})
        ReplaceControl(EditableControls(), id, new CDateEdit);
    return true;
}

void CCountReportPane::SetSettings(CDBDoc* doc, uint16_t mode)
{
    CReportPane::SetSettings(doc, mode);
    SetFrameHelpContext(m_helpContext);
    // Resets every field to its default through the derived class, so settings loaded before this
    // call are lost.
    Clear();
    if (mode == 2)
        for (int id : Controls().Ids())
            if (QWidget* control = GetDlgItem(id))
                control->setEnabled(false);
}

void CCountReportPane::FocusDate(int id)
{
    if (auto* edit = Controls().Get<CDateEdit>(id)) {
        edit->setFocus();
        edit->selectAll();
    }
}

bool CCountReportPane::Validate()
{
    for (int id : {m_fromId, m_throughId}) {
        const auto* edit = Controls().Get<CDateEdit>(id);
        const QString text = edit ? edit->text().trimmed() : QString();
        // GetDate gives kDateNotSet both for an empty box and for text it can't read; the text
        // itself tells the two apart. Once this loop is through, kDateNotSet can only mean that a
        // box is empty or absent.
        if (!text.isEmpty() && GetDate(id) == kDateNotSet) {
            UI().MessageBox("\"" + text.toStdString() + "\" is not a date. Type a date such as " +
                                DateText(GetCurrentDateTime()) + ", or leave the box empty. " + LastDateNote(),
                            MsgIcon::exclamation, MsgButtons::ok);
            FocusDate(id);
            return false;
        }
    }
    const uint32_t from = GetDate(m_fromId), through = GetDate(m_throughId);
    // An open end on either side passes, and so does a period that starts and ends on the same
    // day.
    if (from != kDateNotSet && through != kDateNotSet && through < from) {
        UI().MessageBox("The period ends before it starts. Type a \"through\" date on or after the first date.",
                        MsgIcon::exclamation, MsgButtons::ok);
        FocusDate(m_throughId);
        return false;
    }
    // The conditions are tested left to right, so the question appears only when both dates are
    // missing and the pane wants it asked. Any answer but yes keeps the user in the pane, at the
    // first date.
    if (from == kDateNotSet && through == kDateNotSet && AsksAboutAnOpenPeriod() &&
        UI().MessageBox("The period has no dates: the report will run from the day the first defect was found to "
                        "the last day with an event. Save it without dates?",
                        MsgIcon::question, MsgButtons::yesNo) != IDYES) {
        FocusDate(m_fromId);
        return false;
    }
    return true;
}

void CCountReportPane::SetCombo(int id, uint16_t value)
{
    // Stored values count from 1 and combo positions from 0: value 3 selects index 2. A value of 0
    // or one above the number of entries selects nothing, which lets ComboValue recognise it
    // later.
    if (auto* combo = Controls().Get<QComboBox>(id))
        combo->setCurrentIndex(value >= 1 && value <= combo->count() ? value - 1 : -1);
}

uint16_t CCountReportPane::ComboValue(int id, uint16_t kept) const
{
    const auto* combo = Controls().Get<QComboBox>(id);
    // With 4 entries and a stored 7, SetCombo has left the combo without a selection, so kept
    // brings the 7 back unchanged. Picking the third entry instead gives 3.
    return combo && combo->currentIndex() >= 0 ? uint16_t(combo->currentIndex() + 1) : kept;
}

void CCountReportPane::SetDate(int id, uint32_t date)
{
    if (auto* edit = Controls().Get<CDateEdit>(id))
        edit->SetDate(date);
}

uint32_t CCountReportPane::GetDate(int id) const
{
    const auto* edit = Controls().Get<CDateEdit>(id);
    if (!edit)
        return kDateNotSet;
    // The end of the period is read through its own call, so both Validate and Store must come
    // through here rather than ask the edit directly.
    return id == m_throughId ? edit->GetThroughDate() : edit->GetDate();
}

void CCountReportPane::SetCheck(int id, bool on)
{
    if (auto* check = Controls().Get<QCheckBox>(id))
        check->setChecked(on);
}

bool CCountReportPane::IsChecked(int id) const
{
    const auto* check = Controls().Get<QCheckBox>(id);
    return check && check->isChecked();
}

int CCountReportPane::CheckedRadio(int firstId) const
{
    const std::vector<QRadioButton*> group = Controls().RadioGroup(firstId);
    // An empty slot in the group is skipped but still counted, so the result stays the button's
    // position in the group.
    for (size_t i = 0; i < group.size(); ++i)
        if (group[i] && group[i]->isChecked())
            return int(i);
    return -1;
}

// ---- trend

CTrendReportPane::CTrendReportPane() : CCountReportPane(IDC_TREND_FROM, IDC_TREND_THROUGH, kHelpTrendPane) {}

CReportPane* CTrendReportPane::Make(QWidget* parent)
{
    return MakePane<CTrendReportPane>(parent, IDD_TREND_REPORT_PANE);
}

void CTrendReportPane::Clear()
{
    Load(CTrendSettings{});
}

void CTrendReportPane::Load(const CTrendSettings& s)
{
    SetDate(IDC_TREND_FROM, s.periodFrom);
    SetDate(IDC_TREND_THROUGH, s.periodThrough);
    // reportOn counts from 1 and the buttons from 0: a stored 2 checks the second button, and
    // Store turns its position 1 back into 2.
    Controls().CheckRadio(IDC_TREND_STATUS_IN_PERIOD, s.reportOn - 1);
    SetCombo(IDC_TREND_STATE, s.stateChoice);
    SetCombo(IDC_TREND_FIELD, s.fieldChoice);
    SetCombo(IDC_TREND_UNIT, s.unit);
    SetCheck(IDC_TREND_TOTALS, s.includeTotals != 0);
}

void CTrendReportPane::Store(CTrendSettings& s) const
{
    s.periodFrom = GetDate(IDC_TREND_FROM);
    s.periodThrough = GetDate(IDC_TREND_THROUGH);
    const int reportOn = CheckedRadio(IDC_TREND_STATUS_IN_PERIOD);
    // With no button checked the stored choice stands. The combos below do the same by passing in
    // the old value, so s must hold the report's present settings before Store is called.
    if (reportOn >= 0)
        s.reportOn = uint16_t(reportOn + 1);
    s.stateChoice = ComboValue(IDC_TREND_STATE, s.stateChoice);
    s.fieldChoice = ComboValue(IDC_TREND_FIELD, s.fieldChoice);
    s.unit = ComboValue(IDC_TREND_UNIT, s.unit);
    s.includeTotals = IsChecked(IDC_TREND_TOTALS) ? 1 : 0;
}

void CTrendReportPane::LoadSettings(const CReport& report)
{
    if (const auto* trend = dynamic_cast<const CTrendReport*>(&report))
        Load(trend->Settings());
}

void CTrendReportPane::StoreSettings(CReport& report)
{
    // A report of another type is left untouched, without any message.
    if (auto* trend = dynamic_cast<CTrendReport*>(&report))
        Store(trend->Settings());
}

// ---- distribution

CDistributionReportPane::CDistributionReportPane()
    : CCountReportPane(IDC_DIST_FROM, IDC_DIST_THROUGH, kHelpDistributionPane)
{
}

CReportPane* CDistributionReportPane::Make(QWidget* parent)
{
    return MakePane<CDistributionReportPane>(parent, IDD_DISTRIBUTION_REPORT_PANE);
}

void CDistributionReportPane::Clear()
{
    Load(CDistributionSettings{});
}

void CDistributionReportPane::Load(const CDistributionSettings& s)
{
    Controls().CheckRadio(IDC_DIST_BY_PERSON, s.reportOn - 1);
    SetCombo(IDC_DIST_EVENT, s.eventChoice);
    SetCombo(IDC_DIST_FOUND_BY_FIELD, s.foundByField);
    SetCombo(IDC_DIST_STATUS_FIELD, s.statusByField);
    SetDate(IDC_DIST_FROM, s.periodFrom);
    SetDate(IDC_DIST_THROUGH, s.periodThrough);
    SetCheck(IDC_DIST_TOTALS, s.includeTotals != 0);
}

void CDistributionReportPane::Store(CDistributionSettings& s) const
{
    const int reportOn = CheckedRadio(IDC_DIST_BY_PERSON);
    if (reportOn >= 0)
        s.reportOn = uint16_t(reportOn + 1);
    s.eventChoice = ComboValue(IDC_DIST_EVENT, s.eventChoice);
    s.foundByField = ComboValue(IDC_DIST_FOUND_BY_FIELD, s.foundByField);
    s.statusByField = ComboValue(IDC_DIST_STATUS_FIELD, s.statusByField);
    s.periodFrom = GetDate(IDC_DIST_FROM);
    s.periodThrough = GetDate(IDC_DIST_THROUGH);
    s.includeTotals = IsChecked(IDC_DIST_TOTALS) ? 1 : 0;
}

void CDistributionReportPane::LoadSettings(const CReport& report)
{
    if (const auto* distribution = dynamic_cast<const CDistributionReport*>(&report))
        Load(distribution->Settings());
}

void CDistributionReportPane::StoreSettings(CReport& report)
{
    if (auto* distribution = dynamic_cast<CDistributionReport*>(&report))
        Store(distribution->Settings());
}
