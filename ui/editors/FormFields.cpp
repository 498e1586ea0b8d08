/*
 * Reads and writes form controls by id, so an editor can move values between a form and its own
 * structs without handling widget types itself. Each accessor looks the control up with GetDlgItem
 * and casts it; a control that is absent or of another type reads as a neutral value and ignores
 * writes. The configuration functions run the same accessors over two tables that tie control ids
 * to ConfigValues members. Nothing is kept between calls: the state is in the widgets and in the
 * caller's values.
 */
#include "ui/editors/FormFields.h"

#include "app/ConfigCapture.h"
#include "foundation/Strings.h"
#include "platform/PrintService.h"
#include "resources/DialogIds.h"
#include "ui/framework/FormPane.h"
#include "ui/framework/RecordCombo.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>

QString ToEdit(const std::string& stored)
{
    std::string text = stored;
    ConvertCRLFToCR(text);
    QString shown = QString::fromStdString(text);
    // A CR still in the text becomes the LF that the edit control breaks lines on; FromEdit turns
    // it back.
    shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return shown;
}

std::string FromEdit(const QString& shown)
{
    QString text = shown;
    // CR LF pairs must go first. "a", CR, LF, "b" becomes "a", CR, "b"; replacing the single LF
    // first would leave two CRs, which is an extra empty line.
    text.replace(QLatin1String("\r\n"), QLatin1String("\r"));
    text.replace(QLatin1Char('\n'), QLatin1Char('\r'));
    return text.toStdString();
}

std::string FieldText(const CFormPane& form, int id)
{
    QWidget* w = form.GetDlgItem(id);
    if (auto* edit = qobject_cast<QLineEdit*>(w))
        return edit->text().toStdString();
    if (auto* edit = qobject_cast<QPlainTextEdit*>(w))
        return FromEdit(edit->toPlainText());
    if (auto* label = qobject_cast<QLabel*>(w))
        return label->text().toStdString();
    // A missing control and a type not handled above, such as a combo box, both read as empty
    // text.
    return {};
}

void SetFieldText(const CFormPane& form, int id, const std::string& text)
{
    QWidget* w = form.GetDlgItem(id);
    // The casts give null for a null widget, so an id that is not on the form falls through the
    // chain and nothing happens. Only the multi-line edit needs its line ends converted.
    if (auto* edit = qobject_cast<QLineEdit*>(w))
        edit->setText(QString::fromStdString(text));
    else if (auto* plain = qobject_cast<QPlainTextEdit*>(w))
        plain->setPlainText(ToEdit(text));
    else if (auto* label = qobject_cast<QLabel*>(w))
        label->setText(QString::fromStdString(text));
}

bool FieldChecked(const CFormPane& form, int id)
{
    auto* box = qobject_cast<QCheckBox*>(form.GetDlgItem(id));
    // A missing box reads as unchecked, so a caller that must tell the two apart has to look for
    // the control first, as PullConfigPages does.
    return box && box->isChecked();
}

void SetFieldChecked(const CFormPane& form, int id, bool checked)
{
    if (auto* box = qobject_cast<QCheckBox*>(form.GetDlgItem(id)))
        box->setChecked(checked);
}

int FieldIndex(const CFormPane& form, int id)
{
    auto* combo = qobject_cast<QComboBox*>(form.GetDlgItem(id));
    return combo ? combo->currentIndex() : -1;
}

void SetFieldIndex(const CFormPane& form, int id, int index)
{
    if (auto* combo = qobject_cast<QComboBox*>(form.GetDlgItem(id)))
        combo->setCurrentIndex(index);
}

uint32_t PickedId(const CFormPane& form, int id)
{
    auto* combo = qobject_cast<CRecordCombo*>(form.GetDlgItem(id));
    return combo ? combo->GetSelectedId() : 0u;
}

void PickId(const CFormPane& form, int id, uint32_t value)
{
    if (auto* combo = qobject_cast<CRecordCombo*>(form.GetDlgItem(id))) {
        // Zero means no record, so it clears the selection instead of being looked up as an id.
        if (value)
            combo->SelectById(value);
        else
            combo->setCurrentIndex(-1);
    }
}

void EnableFields(const CFormPane& form, std::initializer_list<int> ids, bool enabled)
{
    // Ids that are not on the form are skipped, so one list can serve forms built from different
    // pages.
    for (int id : ids)
        if (QWidget* w = form.GetDlgItem(id))
            w->setEnabled(enabled);
}

void ShowFields(const CFormPane& form, std::initializer_list<int> ids, bool shown)
{
    for (int id : ids)
        if (QWidget* w = form.GetDlgItem(id))
            w->setVisible(shown);
}

namespace {

struct TextField {
    int id;
    std::string ConfigValues::*field;
};
// Push, pull and enable all walk this table, so a new text field needs one row here and a control
// with that id.
constexpr TextField kConfigTexts[] = {
    {IDC_CONFIG_MODEL, &ConfigValues::model},
    {IDC_CONFIG_BRAND, &ConfigValues::brand},
    {IDC_CONFIG_CPU_TYPE, &ConfigValues::cpuType},
    {IDC_CONFIG_CPU_SPEED, &ConfigValues::cpuSpeed},
    {IDC_CONFIG_RAM, &ConfigValues::ram},
    {IDC_CONFIG_ROM, &ConfigValues::rom},
    {IDC_CONFIG_VIDEO, &ConfigValues::videoController},
    {IDC_CONFIG_DISK_TYPE, &ConfigValues::hardDiskType},
    {IDC_CONFIG_DISK_SIZE, &ConfigValues::hardDiskSize},
    {IDC_CONFIG_OS_NAME, &ConfigValues::osName},
    {IDC_CONFIG_OS_VERSION, &ConfigValues::osVersion},
    {IDC_CONFIG_CDROM, &ConfigValues::cdrom},
    {IDC_CONFIG_MODEM, &ConfigValues::modem},
    {IDC_CONFIG_PRINTER, &ConfigValues::printer},
    {IDC_CONFIG_SCANNER, &ConfigValues::scanner},
    {IDC_CONFIG_OTHER, &ConfigValues::otherHardware},
};
struct FlagField {
    int id;
    uint8_t ConfigValues::*field;
};
// The flags are bytes: any nonzero value shows as checked, and a pull writes back 1 or 0.
constexpr FlagField kConfigFlags[] = {
    {IDC_CONFIG_MONITORS, &ConfigValues::multipleMonitors}, {IDC_CONFIG_HAS_CDROM, &ConfigValues::hasCDROM},
    {IDC_CONFIG_HAS_MODEM, &ConfigValues::hasModem},        {IDC_CONFIG_HAS_PRINTER, &ConfigValues::hasPrinter},
    {IDC_CONFIG_HAS_SCANNER, &ConfigValues::hasScanner},
};

}  // namespace

void PushConfigPages(const CFormPane& form, const ConfigValues& values)
{
    for (const TextField& t : kConfigTexts)
        SetFieldText(form, t.id, values.*t.field);
    for (const FlagField& f : kConfigFlags)
        SetFieldChecked(form, f.id, values.*f.field != 0);
}

void PullConfigPages(const CFormPane& form, ConfigValues& values)
{
    for (const TextField& t : kConfigTexts)
        if (form.GetDlgItem(t.id))
            values.*t.field = FieldText(form, t.id);
    for (const FlagField& f : kConfigFlags)
        if (form.GetDlgItem(f.id))
            values.*f.field = FieldChecked(form, f.id) ? 1 : 0;
}

void EnableConfigPages(const CFormPane& form, bool enabled)
{
    for (const TextField& t : kConfigTexts)
        EnableFields(form, {t.id}, enabled);
    for (const FlagField& f : kConfigFlags)
        EnableFields(form, {f.id}, enabled);
    // The capture button holds no value, so it is in neither table and is switched here.
    EnableFields(form, {IDC_CONFIG_CAPTURE}, enabled);
}

std::string DefaultPrinterEntry()
{
    return PrintService().DefaultPrinterEntry();
}
