/*
 * Carries values between a window's controls and the caller's variables, one call for each value,
 * in the direction m_save gives: from the controls when it is set, to them otherwise. The first
 * failure shows a message, moves the focus to the control and sets m_failed, after which the
 * remaining calls return at once. So the user gets one message at a time, and the order of the
 * calls decides which comes first. Variables filled before the failure keep their new values.
 */
#include "ui/framework/DataExchange.h"

#include "platform/StringTable.h"
#include "platform/UserInterface.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <string>

namespace {

// Counts a surrogate pair as one character and never splits it: for a letter, a pair and a letter
// with a limit of 2, units goes 1, 3 and the first three units are kept. A limit of 0 or less
// means none.
QString CutToChars(const QString& text, int maxChars)
{
    if (maxChars <= 0)
        return text;
    int units = 0;
    int chars = 0;
    while (units < text.size() && chars < maxChars) {
        units += (text.at(units).isHighSurrogate() && units + 1 < text.size()) ? 2 : 1;
        ++chars;
    }
    return text.left(units);
}

}  // namespace

std::string IntegerRangeMessage(long long minValue, long long maxValue)
{
    QString text = QString::fromUtf8(TableText(kStringEnterIntegerRange, "Please enter an integer between %1 and %2.").c_str());
    text.replace(QLatin1String("%1"), QString::number(minValue));
    text.replace(QLatin1String("%2"), QString::number(maxValue));
    return text.toStdString();
}

void CDataExchange::Fail(int id, const std::string& text)
{
    if (m_failed)
        return;
    // Set before the message is shown, so that an exchange call made while it is up does nothing.
    m_failed = true;
    UI().MessageBox(text, MsgIcon::exclamation, MsgButtons::ok);
    if (QWidget* w = m_controls.Find(id)) {
        w->setFocus(Qt::OtherFocusReason);
        // What the user types next then replaces the rejected text.
        if (auto* edit = qobject_cast<QLineEdit*>(w))
            edit->selectAll();
    }
}

// Also reached when the control exists but is of a kind the call cannot use. It goes through Fail,
// so it ends the exchange as a wrong entry does.
void CDataExchange::Missing(int id)
{
    Fail(id, "This window has no control " + std::to_string(id) + " for one of its values, so that value was " +
                 (m_save ? "not taken." : "not shown."));
}

void CDataExchange::Text(int id, std::string& value, int maxChars)
{
    if (m_failed)
        return;
    // A null result needs no check here: qobject_cast passes null on, and every branch fails down
    // to Missing.
    QWidget* w = m_controls.Find(id);
    if (m_save) {
        QString text;
        if (auto* edit = qobject_cast<QLineEdit*>(w))
            text = edit->text();
        else if (auto* plain = qobject_cast<QPlainTextEdit*>(w))
            text = plain->toPlainText();
        else if (auto* combo = qobject_cast<QComboBox*>(w))
            text = combo->currentText();
        else if (auto* label = qobject_cast<QLabel*>(w))
            text = label->text();
        else
            return Missing(id);
        // Text over the limit is cut without a message. The limit counts only in this direction; a
        // longer value is shown whole.
        value = CutToChars(text, maxChars).toStdString();
        return;
    }
    const QString text = QString::fromUtf8(value.c_str());
    if (auto* edit = qobject_cast<QLineEdit*>(w))
        edit->setText(text);
    else if (auto* plain = qobject_cast<QPlainTextEdit*>(w))
        plain->setPlainText(text);
    else if (auto* combo = qobject_cast<QComboBox*>(w))
        combo->setCurrentText(text);
    else if (auto* label = qobject_cast<QLabel*>(w))
        label->setText(text);
    else
        Missing(id);
}

void CDataExchange::Check(int id, int& value)
{
    if (m_failed)
        return;
    auto* box = m_controls.Get<QCheckBox>(id);
    if (!box)
        return Missing(id);
    // 0 is unchecked, 1 checked, 2 partially checked. A 2 for a box with two states is shown
    // unchecked, because setting the partial state would make Qt turn the box into one with three.
    if (m_save)
        value = box->checkState() == Qt::Checked ? 1 : box->checkState() == Qt::PartiallyChecked ? 2 : 0;
    else
        box->setCheckState(value == 1 ? Qt::Checked : value == 2 && box->isTristate() ? Qt::PartiallyChecked : Qt::Unchecked);
}

void CDataExchange::Radio(int firstId, int& index)
{
    if (m_failed)
        return;
    const std::vector<QRadioButton*> group = m_controls.RadioGroup(firstId);
    if (group.empty() || !group.front())
        return Missing(firstId);
    if (m_save) {
        // Stays -1 when no button is checked. A null place in the group still counts, so the index
        // is the position in the group.
        index = -1;
        for (size_t i = 0; i < group.size(); ++i)
            if (group[i] && group[i]->isChecked()) {
                index = int(i);
                break;
            }
        return;
    }
    m_controls.CheckRadio(firstId, index);
}

void CDataExchange::Index(int id, int& index)
{
    if (m_failed)
        return;
    QWidget* w = m_controls.Find(id);
    if (auto* combo = qobject_cast<QComboBox*>(w)) {
        // An index outside the list, such as one stored when it was longer, shows no choice
        // instead of a wrong one.
        if (m_save)
            index = combo->currentIndex();
        else
            combo->setCurrentIndex(index >= 0 && index < combo->count() ? index : -1);
    } else if (auto* list = qobject_cast<QListWidget*>(w)) {
        if (m_save) {
            index = list->currentRow();
        } else if (index >= 0 && index < list->count()) {
            list->setCurrentRow(index);
        } else {
            list->setCurrentRow(-1);
            // The current row and the selection are separate in Qt, so both are cleared.
            list->clearSelection();
        }
    } else {
        Missing(id);
    }
}

bool CDataExchange::NumberText(int id, long long& value, long long minValue, long long maxValue)
{
    auto* edit = m_controls.Get<QLineEdit>(id);
    if (!edit) {
        Missing(id);
        return false;
    }
    bool ok = false;
    const QString text = edit->text().trimmed();
    // Blanks around the number are allowed, but an empty field or "4.5" fails. So does a number
    // too large for long long, which therefore gets the message about an integer and not the one
    // about the range.
    const long long v = text.toLongLong(&ok, 10);
    if (!ok) {
        Fail(id, TableText(kStringEnterInteger, "Please enter an integer."));
        return false;
    }
    if (v < minValue || v > maxValue) {
        Fail(id, IntegerRangeMessage(minValue, maxValue));
        return false;
    }
    // Written only after all checks, so a rejected entry leaves the caller's value alone.
    value = v;
    return true;
}

template <class T> void CDataExchange::NumberOf(int id, T& value, T minValue, T maxValue)
{
    if (m_failed)
        return;
    if (!m_save) {
        if (auto* edit = m_controls.Get<QLineEdit>(id))
            edit->setText(QString::number(value));
        else
            Missing(id);
        return;
    }
    // Read in the wider type so that -1 or 4294967296 fails the range check for a uint32_t instead
    // of wrapping into it. Both limits are of type T, so the conversion back loses nothing.
    long long v = 0;
    if (NumberText(id, v, minValue, maxValue))
        value = T(v);
}

void CDataExchange::Number(int id, int& value, int minValue, int maxValue)
{
    NumberOf(id, value, minValue, maxValue);
}

void CDataExchange::Number(int id, uint32_t& value, uint32_t minValue, uint32_t maxValue)
{
    NumberOf(id, value, minValue, maxValue);
}
