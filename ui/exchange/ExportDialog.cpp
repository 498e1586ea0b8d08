/*
 * Builds the Export dialog over a CExportSession, which holds the settings, handles the templates
 * and runs the export. The field list edits the session's entries in place, whereas the headings,
 * line-end and delimiter choices stay in the widgets until TakeOptions copies them, so that must
 * run before a template is saved or an export starts. ShowSettings goes the other way, and
 * UpdateSelectedOnly then settles the box for selected records, which is not part of the settings
 * and is passed to RunExport directly.
 */
#include "ui/exchange/ExportDialog.h"

#include "platform/UserInterface.h"
#include "store/DBStatus.h"
#include "ui/exchange/FieldListTable.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {
constexpr uint32_t kExportHelpContext = 47;
}

CExportDialog::CExportDialog(CDBDoc& doc, const std::vector<CDBRecord*>* records, uint32_t kind,
                             const std::vector<CDBRecord*>* shown, ExportListedRule listed, QWidget* parent)
    : QDialog(parent), m_session(doc, records, kind, shown, std::move(listed))
{
    setWindowTitle(tr("Export"));
    // Widgets made below without a parent are taken over by the dialog through its layouts, so Qt
    // deletes them with it.
    auto* top = new QVBoxLayout(this);
    top->addWidget(new QLabel(tr("Place a check mark next to the fields to export.\n"
                                 "Re-order the list by dragging the field names.")));
    auto* kindRow = new QHBoxLayout;
    auto* exportLabel = new QLabel(tr("E&xport"));
    // Each item carries its kind as data, because its position in the box shifts when some kinds
    // are not offered.
    m_kind = new QComboBox;
    // Only the kinds the user may see are offered.
    for (uint32_t offered : m_session.OfferedKinds())
        m_kind->addItem(tr(ExportKindName(ExportKindPosition(offered))), QVariant::fromValue<uint>(offered));
    // With the buddy set, the label's shortcut moves the focus to the kind box.
    exportLabel->setBuddy(m_kind);
    kindRow->addWidget(exportLabel);
    kindRow->addWidget(m_kind);
    kindRow->addWidget(new QLabel(tr("fields")));
    kindRow->addStretch();
    top->addLayout(kindRow);

    auto* body = new QHBoxLayout;
    auto* listColumn = new QVBoxLayout;
    m_list = new CFieldListTable(CFieldListTable::Layout::exportList);
    listColumn->addWidget(m_list, 1);
    auto* checkRow = new QHBoxLayout;
    auto* all = new QPushButton(tr("Check &All"));
    auto* none = new QPushButton(tr("Check &None"));
    checkRow->addWidget(all);
    checkRow->addWidget(none);
    listColumn->addLayout(checkRow);
    body->addLayout(listColumn, 1);

    auto* side = new QVBoxLayout;
    auto* options = new QGroupBox(tr("Export Options:"));
    auto* optionsLayout = new QVBoxLayout(options);
    m_selectedOnly = new QCheckBox(tr("Export &selected records only"));
    m_headings = new QCheckBox(tr("Include column &headings"));
    m_convert = new QCheckBox(tr("Convert &EOLs to spaces"));
    optionsLayout->addWidget(m_selectedOnly);
    optionsLayout->addWidget(m_headings);
    optionsLayout->addWidget(m_convert);
    auto* delimiterRow = new QHBoxLayout;
    delimiterRow->addWidget(new QLabel(tr("Delimiter:")));
    m_tab = new QRadioButton(tr("&Tab"));
    m_comma = new QRadioButton(tr("&Comma"));
    delimiterRow->addWidget(m_tab);
    delimiterRow->addWidget(m_comma);
    delimiterRow->addStretch();
    optionsLayout->addLayout(delimiterRow);
    side->addWidget(options);
    auto* templates = new QGroupBox(tr("Export Templates:"));
    auto* templateRow = new QHBoxLayout(templates);
    auto* save = new QPushButton(tr("Sa&ve..."));
    auto* load = new QPushButton(tr("&Load..."));
    templateRow->addWidget(save);
    templateRow->addWidget(load);
    side->addWidget(templates);
    side->addStretch();
    body->addLayout(side);
    top->addLayout(body, 1);

    auto* buttons = new QDialogButtonBox;
    QPushButton* ok = buttons->addButton(tr("Export"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QDialogButtonBox::Cancel);
    ok->setDefault(true);
    top->addWidget(buttons);

    // The activated signal comes only from a choice by the user, so the setCurrentIndex in
    // ShowSettings does not return here as a change of kind.
    connect(m_kind, qOverload<int>(&QComboBox::activated), this, &CExportDialog::OnKindChange);
    connect(all, &QPushButton::clicked, this, [this] { OnCheckAll(true); });
    connect(none, &QPushButton::clicked, this, [this] { OnCheckAll(false); });
    connect(save, &QPushButton::clicked, this, &CExportDialog::SaveTemplate);
    connect(load, &QPushButton::clicked, this, &CExportDialog::LoadTemplate);
    connect(buttons, &QDialogButtonBox::accepted, this, &CExportDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CExportDialog::reject);

    ShowSettings();
    UpdateSelectedOnly(true);
    m_list->setFocus();
}

void CExportDialog::ShowSettings()
{
    const ExportSettings& s = m_session.Settings();
    m_headings->setChecked(s.headings != 0);
    m_convert->setChecked(s.convertLineEnds != 0);
    (s.delimiter == 9 ? m_tab : m_comma)->setChecked(true);
    // No item for a kind that is not offered.
    m_kind->setCurrentIndex(m_kind->findData(QVariant::fromValue<uint>(s.kind)));
    m_list->SetEntries(&m_session.Settings().entries);
}

void CExportDialog::UpdateSelectedOnly(bool tick)
{
    const bool allowed = m_session.SelectedOnlyAllowed();
    m_selectedOnly->setEnabled(allowed);
    // The box is never ticked while disabled: with allowed false and tick true it ends up clear,
    // and accept then asks for an export that is not limited to the selection.
    m_selectedOnly->setChecked(allowed && tick);
}

void CExportDialog::TakeOptions()
{
    ExportSettings& s = m_session.Settings();
    s.headings = m_headings->isChecked() ? 1 : 0;
    s.convertLineEnds = m_convert->isChecked() ? 1 : 0;
    // 9 and 44 are the character codes of tab and comma. ShowSettings shows any value but 9 as
    // Comma, so a delimiter of 59 in the settings would become 44 here.
    s.delimiter = m_tab->isChecked() ? 9 : 44;
}

void CExportDialog::OnKindChange(int position)
{
    // A position below 0 means that no item is chosen and is passed on as kind 0.
    m_session.ChangeKind(position >= 0 ? m_kind->itemData(position).toUInt() : 0);
    UpdateSelectedOnly(true);
    // The table's current row and scroll range still belong to the previous kind's entries;
    // setting them again fits both to the new count.
    m_list->SetEntries(&m_session.Settings().entries);
}

void CExportDialog::OnCheckAll(bool on)
{
    m_session.CheckAll(on);
    // The session changes its entries without going through the table, so the table has to be told
    // to repaint.
    m_list->viewport()->update();
}

void CExportDialog::SaveTemplate()
{
    TakeOptions();
    m_session.SaveTemplate();
}

void CExportDialog::LoadTemplate()
{
    // When nothing was loaded the widgets are left alone, which keeps option choices that
    // TakeOptions has not yet copied.
    if (!m_session.LoadTemplate())
        return;
    ShowSettings();
    // The template may have brought another kind, so whether the export can be limited to the
    // selection is asked again.
    UpdateSelectedOnly(true);
}

void CExportDialog::accept()
{
    TakeOptions();
    // A file the export replaces stays as it was until the new one is
    // whole; nothing thrown may leave the dialog's event handler.
    try {
        // The dialog closes only when the export reports success. After a false result or an
        // exception it stays open with its settings, so the user can change them and try again.
        if (m_session.RunExport(m_selectedOnly->isChecked()))
            QDialog::accept();
    } catch (...) {
        UI().Warning(std::string("The export stopped at an error: ") + DBStatusText(CurrentExceptionStatus()));
    }
}

void CExportDialog::keyPressEvent(QKeyEvent* event)
{
    // F1 is used up by the help call; other keys go on to QDialog, which handles Enter and Escape.
    if (!HelpKey(event, kExportHelpContext))
        QDialog::keyPressEvent(event);
}
