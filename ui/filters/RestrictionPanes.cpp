/*
 * Shows a field's stored restriction as radio buttons with their inputs and reads it back, with a
 * pane class for each kind. CreateRestrictionPane builds a pane from its dialog template; Init
 * must follow, then Load. A click reaches OnControl, which turns it into a code; HandleCommand
 * adjusts the controls, and TellOwner has the owner store the pane and renew its summary. Store
 * never refuses input but falls back to open ends or defaults, so Problem must be asked first to
 * learn what the user has to correct.
 */
#include "ui/filters/RestrictionPanes.h"

#include "app/RecordEditorModel.h"
#include "foundation/Compare.h"
#include "foundation/Dates.h"
#include "foundation/Utf8.h"
#include "resources/DialogIds.h"
#include "store/DBRecord.h"
#include "ui/editors/RecordForm.h"
#include "ui/framework/ListBoxes.h"
#include "ui/framework/SmallControls.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QValidator>
#include <algorithm>
#include <charconv>
#include <cstdint>

namespace {

// The most UTF-16 units EditText returns from a box, whatever the box itself lets in; the date
// pane also sets it as the length of its count box.
constexpr int kTextLimit = 31;

// Goes through QString so that Unicode spaces are removed too, not just the ASCII ones.
std::string Trimmed(const std::string& text)
{
    return QString::fromStdString(text).trimmed().toStdString();
}

// A whole number of 0 or more that fits; false for anything else.
bool ParseCount(const std::string& text, int64_t max, int64_t& value)
{
    const std::string t = Trimmed(text);
    if (t.empty())
        return false;
    // from_chars stops at the first character that is no digit, so the end test is what refuses
    // "12a". "-5" parses but fails the test for 0 or more, "+5" does not parse, and " 12 " gives
    // 12. On failure value may already have changed, as with "12a", so callers must not use it.
    const auto [end, error] = std::from_chars(t.data(), t.data() + t.size(), value);
    return error == std::errc() && end == t.data() + t.size() && value >= 0 && value <= max;
}

// An empty box is an open end (-1).
bool ParseBound(const std::string& text, int32_t& value)
{
    // Set first so that a refused text also leaves -1. An empty box returns true with -1, "0"
    // returns 0, and "2147483648" is refused as one above INT32_MAX. A typed "-1" is refused too,
    // so -1 can only mean an open end.
    value = -1;
    if (Trimmed(text).empty())
        return true;
    int64_t v = 0;
    if (!ParseCount(text, INT32_MAX, v))
        return false;
    value = int32_t(v);
    return true;
}

std::string Quoted(const std::string& field)
{
    return "\"" + field + "\"";
}

// A box that takes no more UTF-8 bytes than its stored field holds: a
// longer text, typed or pasted, is cut at a character boundary.
class CByteLimit : public QValidator {
public:
    // Used where setMaxLength would not do, since that counts UTF-16 units and not bytes.
    CByteLimit(size_t maxBytes, QObject* parent) : QValidator(parent), m_max(maxBytes) {}
    State validate(QString& input, int& position) const override
    {
        const QByteArray bytes = input.toUtf8();
        if (size_t(bytes.size()) > m_max) {
            // With a limit of 5, three letters of two bytes each take 6 bytes and are cut to two
            // letters, 4 bytes, rather than through the middle of the third.
            input = QString::fromStdString(Utf8Cut(std::string_view(bytes.constData(), size_t(bytes.size())), m_max));
            // The cursor may have stood beyond the cut.
            position = std::min<int>(position, int(input.size()));
        }
        // Always acceptable because the text has been shortened in place; answering Invalid would
        // throw away a long paste altogether.
        return Acceptable;
    }

private:
    size_t m_max;
};

void LimitBytes(QLineEdit* edit, size_t maxBytes)
{
    // An existing validator is kept, so a repeated Init does not add another. The edit is the
    // validator's parent and deletes it.
    if (edit && !edit->validator())
        edit->setValidator(new CByteLimit(maxBytes, edit));
}

// Space toggles the current row of a check list, as a click does.
class CSpaceToggle : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* list = qobject_cast<CCheckableItemList*>(watched);
        if (list && event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Space) {
            // List rows count from 1 while the index counts from 0. Without a current row the
            // index gives -1, hence 0, and nothing is toggled.
            const int row = list->currentIndex().row() + 1;
            if (row >= 1)
                list->SetChecked(row, !list->IsChecked(row));
            // The key ends here even when no row was toggled, so the list's own handling of Space
            // cannot act on it as well.
            return true;
        }
        return QObject::eventFilter(watched, event);
    }
};

}  // namespace

// ---- base

void CRestrictionPane::SetField(CDBDoc* doc, uint16_t mode, IRestrictionOwner* owner)
{
    // Each Init calls this before anything that depends on the mode. The owner may be null, as it
    // is for panes made only to be measured; TellOwner tests for that.
    m_doc = doc;
    m_mode = mode;
    m_owner = owner;
}

void CRestrictionPane::OnControl(int id, int code)
{
    if (code != kNotifyClicked || IsReadOnly())
        return;
    // A radio's position in CommandButtons is its offset from kRestrictOff, so the order of that
    // list decides which command a click gives. Buttons that need another code are caught by the
    // derived class before it calls this.
    const std::vector<int> buttons = CommandButtons();
    for (size_t i = 0; i < buttons.size(); ++i)
        if (buttons[i] == id) {
            HandleCommand(kRestrictOff + int(i), 0);
            return;
        }
}

// The owner answers by calling Store on this pane, so the controls must already be in their final
// state.
void CRestrictionPane::TellOwner()
{
    if (m_owner)
        m_owner->UpdateRestrictionList();
}

// Checks one of the pane's radios and unchecks the others, even where the template put them in
// different groups. An id outside CommandButtons would leave none of them checked.
void CRestrictionPane::CheckOnly(int id)
{
    for (int button : CommandButtons())
        if (auto* radio = Controls().Get<QRadioButton>(button)) {
            // The template's groups may exclude each other: lift that for a moment.
            QButtonGroup* group = radio->group();
            // An exclusive group does not let its checked button be unchecked, so
            // setChecked(false) would have no effect. The old setting is put back after each
            // button, and a radio without a group needs no such step.
            const bool exclusive = group && group->exclusive();
            if (exclusive)
                group->setExclusive(false);
            radio->setChecked(button == id);
            if (exclusive)
                group->setExclusive(true);
        }
}

bool CRestrictionPane::IsChecked(int id) const
{
    auto* radio = Controls().Get<QRadioButton>(id);
    return radio && radio->isChecked();
}

// A read-only pane stays disabled even when enabling is asked for, so callers can pass the state
// they want without testing the mode.
void CRestrictionPane::Enable(std::initializer_list<int> ids, bool enabled)
{
    for (int id : ids)
        if (QWidget* w = GetDlgItem(id))
            w->setEnabled(enabled && !IsReadOnly());
}

void CRestrictionPane::SetEditText(int id, const std::string& text)
{
    if (auto* edit = Controls().Get<QLineEdit>(id))
        edit->setText(QString::fromStdString(text));
}

// A missing control reads as empty text, which the range panes take as an open end.
std::string CRestrictionPane::EditText(int id) const
{
    auto* edit = Controls().Get<QLineEdit>(id);
    return edit ? edit->text().left(kTextLimit).toStdString() : std::string();
}

// Disables every control of a read-only pane. Init calls it last so that widgets put in place of
// template controls are covered too, and Enable keeps them disabled afterwards.
void CRestrictionPane::ApplyViewMode()
{
    if (!IsReadOnly())
        return;
    for (int id : AllControls())
        if (QWidget* w = GetDlgItem(id))
            w->setEnabled(false);
}

// ---- range

void CRangeRestrictionPane::Init(CDBDoc* doc, uint16_t mode, IRestrictionOwner* owner)
{
    SetField(doc, mode, owner);
    ApplyViewMode();
}

std::vector<int> CRangeRestrictionPane::CommandButtons() const { return {IDC_RANGE_OFF, IDC_RANGE_ON}; }
std::vector<int> CRangeRestrictionPane::AllControls() const
{
    return {IDC_RANGE_OFF, IDC_RANGE_ON, IDC_RANGE_FROM, IDC_RANGE_THROUGH};
}

// Shows a stored range: 10 and -1 appear as "10" and an empty box, which GetRange reads back as 10
// and -1. When off, the bounds passed are ignored and the boxes emptied.
void CRangeRestrictionPane::SetRange(uint16_t on, int32_t from, int32_t through)
{
    if (!on) {
        Clear();
        return;
    }
    SetEditText(IDC_RANGE_FROM, from == -1 ? std::string() : std::to_string(from));
    SetEditText(IDC_RANGE_THROUGH, through == -1 ? std::string() : std::to_string(through));
    Enable({IDC_RANGE_FROM, IDC_RANGE_THROUGH}, true);
    CheckOnly(IDC_RANGE_ON);
}

void CRangeRestrictionPane::GetRange(uint16_t& on, int32_t& from, int32_t& through) const
{
    on = 0;
    // The values for "no restriction", returned unless "on" alone is checked. When it is, a bound
    // that does not parse stays open: "10" and "x" give 10 and -1.
    from = through = -1;
    if (IsChecked(IDC_RANGE_OFF) || !IsChecked(IDC_RANGE_ON))
        return;
    on = 1;
    if (!ParseBound(EditText(IDC_RANGE_FROM), from))
        from = -1;
    if (!ParseBound(EditText(IDC_RANGE_THROUGH), through))
        through = -1;
}

// Leaves the owner untold, since SetRange also uses it while loading; HandleCommand tells the
// owner itself.
void CRangeRestrictionPane::Clear()
{
    SetEditText(IDC_RANGE_FROM, {});
    SetEditText(IDC_RANGE_THROUGH, {});
    Enable({IDC_RANGE_FROM, IDC_RANGE_THROUGH}, false);
    CheckOnly(IDC_RANGE_OFF);
}

// Switching on leaves both boxes as Clear left them, empty, so the range starts open at both ends.
// An unknown code returns before the owner is told.
void CRangeRestrictionPane::HandleCommand(int code, int)
{
    if (code == kRestrictOff) {
        Clear();
    } else if (code == kRestrictOn) {
        CheckOnly(IDC_RANGE_ON);
        Enable({IDC_RANGE_FROM, IDC_RANGE_THROUGH}, true);
    } else {
        return;
    }
    TellOwner();
}

std::string CRangeRestrictionPane::Problem(const std::string& fieldName) const
{
    if (!IsChecked(IDC_RANGE_ON))
        return {};
    int32_t from = -1, through = -1;
    if (!ParseBound(EditText(IDC_RANGE_FROM), from) || !ParseBound(EditText(IDC_RANGE_THROUGH), through))
        return "Please enter whole numbers (or nothing, for no limit) in the range of " + Quoted(fieldName) + ".";
    // Open ends are left out of the comparison, because a range from 10 without an end would
    // otherwise fail as 10 > -1. Equal ends are accepted: 5 through 5 matches one number.
    if (from != -1 && through != -1 && from > through)
        return "The range of " + Quoted(fieldName) + " starts after it ends; no defect would match it.";
    return {};
}

void CRangeRestrictionPane::Load(const FilterFieldRef& field)
{
    if (field.range)
        SetRange(field.range->on, field.range->from, field.range->through);
}

void CRangeRestrictionPane::Store(const FilterFieldRef& field) const
{
    // Only the pointer of the pane's own kind is used; a reference to another kind of field is
    // left untouched. The other panes' Load and Store keep the same rule.
    if (field.range)
        GetRange(field.range->on, field.range->from, field.range->through);
}

// ---- text

void CTextRestrictionPane::Init(CDBDoc* doc, uint16_t mode, IRestrictionOwner* owner)
{
    SetField(doc, mode, owner);
    ApplyViewMode();
}

std::vector<int> CTextRestrictionPane::CommandButtons() const { return {IDC_TEXT_OFF, IDC_TEXT_ON}; }
std::vector<int> CTextRestrictionPane::AllControls() const { return {IDC_TEXT_OFF, IDC_TEXT_ON, IDC_TEXT_EDIT}; }

// An off restriction shows an empty, disabled box, whatever text was passed with it.
void CTextRestrictionPane::SetText(uint16_t on, const std::string& text)
{
    if (!on) {
        Clear();
        return;
    }
    SetEditText(IDC_TEXT_EDIT, text);
    Enable({IDC_TEXT_EDIT}, true);
    CheckOnly(IDC_TEXT_ON);
}

void CTextRestrictionPane::GetText(uint16_t& on, std::string& text) const
{
    // Both radios are looked at, so that a state with both or neither checked counts as off.
    on = IsChecked(IDC_TEXT_ON) && !IsChecked(IDC_TEXT_OFF) ? 1 : 0;
    text = on ? EditText(IDC_TEXT_EDIT) : std::string();
}

void CTextRestrictionPane::Clear()
{
    SetEditText(IDC_TEXT_EDIT, {});
    Enable({IDC_TEXT_EDIT}, false);
    CheckOnly(IDC_TEXT_OFF);
}

void CTextRestrictionPane::HandleCommand(int code, int)
{
    if (code == kRestrictOff) {
        Clear();
    } else if (code == kRestrictOn) {
        CheckOnly(IDC_TEXT_ON);
        Enable({IDC_TEXT_EDIT}, true);
        // The text is required once the restriction is on, so the cursor goes straight to the box.
        if (QWidget* edit = GetDlgItem(IDC_TEXT_EDIT))
            edit->setFocus();
    } else {
        return;
    }
    TellOwner();
}

std::string CTextRestrictionPane::Problem(const std::string& fieldName) const
{
    uint16_t on = 0;
    std::string text;
    GetText(on, text);
    // Uses GetText so that the test sees exactly what Store would write, after the cut to
    // kTextLimit.
    if (on && text.empty())
        return "Please enter the text that " + Quoted(fieldName) + " must contain.";
    return {};
}

void CTextRestrictionPane::Load(const FilterFieldRef& field)
{
    if (field.text)
        SetText(field.text->on, field.text->text);
}

void CTextRestrictionPane::Store(const FilterFieldRef& field) const
{
    if (!field.text)
        return;
    uint16_t on = 0;
    std::string text;
    // When off, the text comes back empty, so Set also removes what the filter held before.
    GetText(on, text);
    field.text->Set(on, text);
}

// ---- list

void CListRestrictionPane::Init(CDBDoc* doc, uint16_t mode, IRestrictionOwner* owner,
                                const std::vector<CDBRecord*>& records, const char* notSetText,
                                const char* currentUserText)
{
    SetField(doc, mode, owner);
    // The template's control is replaced only the first time; later calls find the list through
    // Items() and just refill it.
    if (!Items()) {
        auto* list = new CCheckableItemList;
        ReplaceControl(EditableControls(), IDC_LIST_ITEMS, list);
        // The list is the filter object's parent, so the two are deleted together.
        list->installEventFilter(new CSpaceToggle(list));
        list->setMinimumSize(260, 140);
    }
    CCheckableItemList* list = Items();
    list->DeleteAll();
    // The special entries come before the records. Each row carries an id, and the ids rather than
    // the names are stored: kFilterCurrentUser for the current user, 0 for "not set".
    if (currentUserText)
        list->AddItem(currentUserText, false, kFilterCurrentUser);
    if (notSetText)
        list->AddItem(notSetText, false, 0);
    // Null and deleted records are skipped here, which lets callers pass a whole table.
    for (CDBRecord* record : records)
        if (record && !record->IsDeleted()) {
            std::string name;
            record->GetName(name);
            list->AddItem(name, false, record->GetId());
        }
    ApplyViewMode();
}

CCheckableItemList* CListRestrictionPane::Items() const
{
    return Controls().Get<CCheckableItemList>(IDC_LIST_ITEMS);
}

std::vector<int> CListRestrictionPane::CommandButtons() const
{
    return {IDC_LIST_OFF, IDC_LIST_ON};
}
std::vector<int> CListRestrictionPane::AllControls() const
{
    return {IDC_LIST_OFF, IDC_LIST_ON, IDC_LIST_ITEMS, IDC_LIST_ALL, IDC_LIST_NONE};
}

void CListRestrictionPane::OnControl(int id, int code)
{
    // "All" and "None" are buttons, not radios: codes 104 and 105.
    if (code == kNotifyClicked && !IsReadOnly() && (id == IDC_LIST_ALL || id == IDC_LIST_NONE)) {
        HandleCommand(id == IDC_LIST_ALL ? kRestrictAll : kRestrictNone, 0);
        return;
    }
    CRestrictionPane::OnControl(id, code);
}

// The items and their two buttons are hidden, not disabled, while the field is unrestricted.
void CListRestrictionPane::ShowItems(bool shown)
{
    for (int id : {IDC_LIST_ITEMS, IDC_LIST_ALL, IDC_LIST_NONE})
        if (QWidget* w = GetDlgItem(id))
            w->setVisible(shown);
}

void CListRestrictionPane::SetSelection(uint16_t on, const std::vector<uint32_t>& ids)
{
    if (!on) {
        // The checks are left as they are behind the hidden list; GetSelection ignores them while
        // the restriction is off.
        ShowItems(false);
        CheckOnly(IDC_LIST_OFF);
        return;
    }
    // If the changes below should lead to the "on" command, HandleCommand must not clear the
    // checks just set from the filter.
    m_loading = true;
    if (CCheckableItemList* list = Items())
        list->CheckIds(ids);
    ShowItems(true);
    CheckOnly(IDC_LIST_ON);
    m_loading = false;
}

void CListRestrictionPane::GetSelection(uint16_t& on, std::vector<uint32_t>& ids) const
{
    // The caller's old ids never survive. "On" with nothing checked gives 1 and an empty list,
    // which is not the same as off.
    ids.clear();
    on = IsChecked(IDC_LIST_ON) && !IsChecked(IDC_LIST_OFF) ? 1 : 0;
    if (on && Items())
        ids = Items()->GetCheckedIds();
}

// Unlike switching off, this also removes the checks.
void CListRestrictionPane::Clear()
{
    if (CCheckableItemList* list = Items())
        list->UncheckAll();
    ShowItems(false);
    CheckOnly(IDC_LIST_OFF);
}

void CListRestrictionPane::HandleCommand(int code, int)
{
    CCheckableItemList* list = Items();
    switch (code) {
    // Only hides the items. Their checks go when the user switches the restriction on again.
    case kRestrictOff:
        ShowItems(false);
        CheckOnly(IDC_LIST_OFF);
        TellOwner();
        return;
    case kRestrictOn:
        // A fresh choice starts from nothing, so that nothing matches until items are checked.
        if (!m_loading && list)
            list->UncheckAll();
        ShowItems(true);
        CheckOnly(IDC_LIST_ON);
        TellOwner();
        return;
    // This and the next case change the checks but not whether the field is restricted. The new
    // checks are read at the next Store.
    case kRestrictAll:
        if (list)
            list->CheckAll();
        return;
    case kRestrictNone:
        if (list)
            list->UncheckAll();
        return;
    default: return;
    }
}

void CListRestrictionPane::Load(const FilterFieldRef& field)
{
    if (field.list)
        SetSelection(field.list->on, field.list->ids);
}

void CListRestrictionPane::Store(const FilterFieldRef& field) const
{
    if (field.list)
        GetSelection(field.list->on, field.list->ids);
}

// ---- version range

void CVersionRangeRestrictionPane::Init(CDBDoc* doc, uint16_t mode, IRestrictionOwner* owner)
{
    SetField(doc, mode, owner);
    // The limit is in bytes, as the stored version field is measured; EditText cuts separately, by
    // UTF-16 units.
    for (int id : {IDC_VERSION_FROM, IDC_VERSION_THROUGH})
        LimitBytes(Controls().Get<QLineEdit>(id), CFilter::kVersionMax);
    ApplyViewMode();
}

std::vector<int> CVersionRangeRestrictionPane::CommandButtons() const { return {IDC_VERSION_OFF, IDC_VERSION_ON}; }
std::vector<int> CVersionRangeRestrictionPane::AllControls() const
{
    return {IDC_VERSION_OFF, IDC_VERSION_ON, IDC_VERSION_FROM, IDC_VERSION_THROUGH};
}

// An empty string is an open end and shows as an empty box, so no marker like the number range's
// -1 is needed.
void CVersionRangeRestrictionPane::SetRange(uint16_t on, const std::string& from, const std::string& through)
{
    if (!on) {
        Clear();
        return;
    }
    SetEditText(IDC_VERSION_FROM, from);
    SetEditText(IDC_VERSION_THROUGH, through);
    Enable({IDC_VERSION_FROM, IDC_VERSION_THROUGH}, true);
    CheckOnly(IDC_VERSION_ON);
}

void CVersionRangeRestrictionPane::GetRange(uint16_t& on, std::string& from, std::string& through) const
{
    // When off, both ends come back empty, so Store removes versions the filter held before.
    on = IsChecked(IDC_VERSION_ON) && !IsChecked(IDC_VERSION_OFF) ? 1 : 0;
    from = on ? EditText(IDC_VERSION_FROM) : std::string();
    through = on ? EditText(IDC_VERSION_THROUGH) : std::string();
}

void CVersionRangeRestrictionPane::Clear()
{
    SetEditText(IDC_VERSION_FROM, {});
    SetEditText(IDC_VERSION_THROUGH, {});
    Enable({IDC_VERSION_FROM, IDC_VERSION_THROUGH}, false);
    CheckOnly(IDC_VERSION_OFF);
}

// As in the number range, "off" empties and disables the boxes, and "on" enables them without
// filling anything in.
void CVersionRangeRestrictionPane::HandleCommand(int code, int)
{
    if (code == kRestrictOff) {
        Clear();
    } else if (code == kRestrictOn) {
        CheckOnly(IDC_VERSION_ON);
        Enable({IDC_VERSION_FROM, IDC_VERSION_THROUGH}, true);
    } else {
        return;
    }
    TellOwner();
}

std::string CVersionRangeRestrictionPane::Problem(const std::string& fieldName) const
{
    uint16_t on = 0;
    std::string from, through;
    // Any text is a valid version, so the order of the two ends is all there is to test. An empty
    // end takes no part, and equal ends pass.
    GetRange(on, from, through);
    // Versions compare as the matcher compares them: as text, case aside.
    if (on && !from.empty() && !through.empty() && CompareStrings(from, through) > 0)
        return "The range of " + Quoted(fieldName) + " starts after it ends; no defect would match it.";
    return {};
}

void CVersionRangeRestrictionPane::Load(const FilterFieldRef& field)
{
    if (field.version)
        SetRange(field.version->on, field.version->from, field.version->through);
}

void CVersionRangeRestrictionPane::Store(const FilterFieldRef& field) const
{
    if (!field.version)
        return;
    uint16_t on = 0;
    std::string from, through;
    GetRange(on, from, through);
    field.version->Set(on, from, through);
}

// ---- yes/no

void CYesNoRestrictionPane::Init(CDBDoc* doc, uint16_t mode, IRestrictionOwner* owner, const char* first,
                                 const char* second, const char* third)
{
    SetField(doc, mode, owner);
    const char* captions[] = {first, second, third};
    const std::vector<int> buttons = CommandButtons();
    // Captions and buttons are matched by position; a missing caption gives an empty label and not
    // a null string.
    for (size_t i = 0; i < buttons.size(); ++i)
        if (auto* radio = Controls().Get<QRadioButton>(buttons[i]))
            radio->setText(QString::fromUtf8(captions[i] ? captions[i] : ""));
    ApplyViewMode();
}

std::vector<int> CYesNoRestrictionPane::CommandButtons() const
{
    return {IDC_YESNO_FIRST, IDC_YESNO_SECOND, IDC_YESNO_THIRD};
}
std::vector<int> CYesNoRestrictionPane::AllControls() const { return CommandButtons(); }

// The choice is the button's position. One out of range, such as 7, shows the first button.
void CYesNoRestrictionPane::SetValue(uint16_t choice)
{
    const std::vector<int> buttons = CommandButtons();
    CheckOnly(buttons[choice < buttons.size() ? choice : 0]);
}

void CYesNoRestrictionPane::GetValue(uint16_t& choice) const
{
    // Stays 0, the first button, when none is checked.
    choice = 0;
    const std::vector<int> buttons = CommandButtons();
    for (size_t i = 0; i < buttons.size(); ++i)
        if (IsChecked(buttons[i])) {
            choice = uint16_t(i);
            return;
        }
}

void CYesNoRestrictionPane::Clear()
{
    CheckOnly(IDC_YESNO_FIRST);
}

void CYesNoRestrictionPane::HandleCommand(int code, int)
{
    // Tested before the subtraction, since the difference is used as an index into the three
    // buttons.
    if (code < kRestrictOff || code > kRestrictThird)
        return;
    CheckOnly(CommandButtons()[size_t(code - kRestrictOff)]);
    TellOwner();
}

void CYesNoRestrictionPane::Load(const FilterFieldRef& field)
{
    if (field.choice)
        SetValue(*field.choice);
}

void CYesNoRestrictionPane::Store(const FilterFieldRef& field) const
{
    if (field.choice)
        GetValue(*field.choice);
}

// ---- date

void CDateRestrictionPane::Init(CDBDoc* doc, uint16_t mode, IRestrictionOwner* owner, bool periodNotKept)
{
    // Puts the date boxes in place and connects the inputs that change the example. periodNotKept
    // is set for a field whose stored form cannot hold a period; ShowExample then warns.
    SetField(doc, mode, owner);
    m_periodNotKept = periodNotKept;
    for (int id : {IDC_DATE_FROM, IDC_DATE_THROUGH})
        if (!Controls().Get<CDateEdit>(id)) {
            // The test above keeps date boxes made by an earlier call, together with what they
            // show.
            auto* date = new CDateEdit;
            ReplaceControl(EditableControls(), id, date);
        }
    if (auto* count = Controls().Get<QLineEdit>(IDC_DATE_COUNT)) {
        count->setMaxLength(kTextLimit);
        count->setMaximumWidth(60);
        // editingFinished comes on Enter or when focus leaves, so the example is not worked out
        // for every digit typed.
        connect(count, &QLineEdit::editingFinished, this, [this] { ShowExample(); });
    }
    for (int id : {IDC_DATE_PERIOD, IDC_DATE_UNIT})
        if (auto* combo = Controls().Get<QComboBox>(id))
            connect(combo, &QComboBox::currentIndexChanged, this, [this] { ShowExample(); });
    ApplyViewMode();
}

std::vector<int> CDateRestrictionPane::CommandButtons() const
{
    return {IDC_DATE_OFF, IDC_DATE_ON, IDC_DATE_PERIOD_ON, IDC_DATE_LAST_ON};
}
std::vector<int> CDateRestrictionPane::AllControls() const
{
    return {IDC_DATE_OFF,    IDC_DATE_ON,     IDC_DATE_FROM,  IDC_DATE_THROUGH, IDC_DATE_PERIOD_ON,
            IDC_DATE_PERIOD, IDC_DATE_LAST_ON, IDC_DATE_COUNT, IDC_DATE_UNIT,    IDC_DATE_USE_FIXED};
}

// The period and "in the last" radios have the codes kRestrictAll and kRestrictNone, which do not
// follow from their position, so they are caught here. Off and on go through the base class.
void CDateRestrictionPane::OnControl(int id, int code)
{
    if (code != kNotifyClicked || IsReadOnly())
        return;
    switch (id) {
    case IDC_DATE_USE_FIXED: UseExampleDates(); return;
    case IDC_DATE_PERIOD_ON: HandleCommand(kRestrictAll, 0); return;
    case IDC_DATE_LAST_ON: HandleCommand(kRestrictNone, 0); return;
    default: CRestrictionPane::OnControl(id, code); return;
    }
}

// The radios are the only record of the mode. 0 means no restriction, whether "off" is checked or
// nothing is.
uint16_t CDateRestrictionPane::CurrentMode() const
{
    if (IsChecked(IDC_DATE_ON))
        return kFilterDateFromThrough;
    if (IsChecked(IDC_DATE_PERIOD_ON))
        return kFilterDatePeriod;
    if (IsChecked(IDC_DATE_LAST_ON))
        return kFilterDateLast;
    return 0;
}

uint16_t CDateRestrictionPane::CurrentCount() const
{
    int64_t count = 0;
    // Empty, "0" and "70000", which is above 65535, all read as 1. Problem reports such input;
    // this default keeps the example and Store working meanwhile.
    if (!ParseCount(EditText(IDC_DATE_COUNT), UINT16_MAX, count) || count < 1)
        return 1;
    return uint16_t(count);
}

// Remembers the date and the text shown for it. ReadDate needs the pair, so dates must be set
// through this and not directly on the box.
void CDateRestrictionPane::ShowDate(int id, uint32_t date)
{
    auto* edit = Controls().Get<CDateEdit>(id);
    if (!edit)
        return;
    edit->SetDate(date);
    (id == IDC_DATE_FROM ? m_shownFrom : m_shownThrough) = date;
    (id == IDC_DATE_FROM ? m_shownFromText : m_shownThroughText) = edit->text().toStdString();
}

uint32_t CDateRestrictionPane::ReadDate(int id) const
{
    auto* edit = Controls().Get<CDateEdit>(id);
    if (!edit)
        return kDateNotSet;
    const std::string text = edit->text().toStdString();
    // Unchanged text returns the remembered date itself. Parsing it again would lose whatever the
    // text does not show, such as a time of day, and merely viewing a filter would then alter it.
    if (text == (id == IDC_DATE_FROM ? m_shownFromText : m_shownThroughText))
        return id == IDC_DATE_FROM ? m_shownFrom : m_shownThrough;
    // A typed "through" takes in its whole day.
    return id == IDC_DATE_FROM ? edit->GetDate() : EndOfDay(edit->GetDate());
}

// Returns the inputs to what is read back as period 1, count 1 and unit 1. Changing a combo's
// index also runs ShowExample through the connection made in Init.
void CDateRestrictionPane::ResetPeriodInputs()
{
    if (auto* period = Controls().Get<QComboBox>(IDC_DATE_PERIOD))
        period->setCurrentIndex(0);
    SetEditText(IDC_DATE_COUNT, "1");
    if (auto* unit = Controls().Get<QComboBox>(IDC_DATE_UNIT))
        unit->setCurrentIndex(0);
}

void CDateRestrictionPane::SetDateRange(const FilterDate& date)
{
    // Dates left over in a filter of another mode are not shown.
    ShowDate(IDC_DATE_FROM, date.mode == kFilterDateFromThrough ? date.from : kDateNotSet);
    ShowDate(IDC_DATE_THROUGH, date.mode == kFilterDateFromThrough ? date.through : kDateNotSet);
    // Comes before the switch, which then fills in the inputs of the one mode in use.
    ResetPeriodInputs();
    auto* period = Controls().Get<QComboBox>(IDC_DATE_PERIOD);
    auto* unit = Controls().Get<QComboBox>(IDC_DATE_UNIT);
    switch (date.mode) {
    case kFilterDateFromThrough: CheckOnly(IDC_DATE_ON); break;
    case kFilterDatePeriod:
        // Stored periods count from 1 and combo rows from 0: period 3 selects row 2. A period of 0
        // or beyond the last row selects the first; units below follow the same rule.
        if (period)
            period->setCurrentIndex(date.period >= 1 && date.period <= period->count() ? date.period - 1 : 0);
        CheckOnly(IDC_DATE_PERIOD_ON);
        break;
    case kFilterDateLast:
        SetEditText(IDC_DATE_COUNT, std::to_string(date.count));
        if (unit)
            unit->setCurrentIndex(date.unit >= 1 && date.unit <= unit->count() ? date.unit - 1 : 0);
        CheckOnly(IDC_DATE_LAST_ON);
        break;
    default: CheckOnly(IDC_DATE_OFF); break;
    }
    // Read back from the radios rather than taken from date.mode, so an unknown mode, shown as
    // off, also leaves all inputs disabled.
    const uint16_t mode = CurrentMode();
    Enable({IDC_DATE_FROM, IDC_DATE_THROUGH}, mode == kFilterDateFromThrough);
    Enable({IDC_DATE_PERIOD}, mode == kFilterDatePeriod);
    Enable({IDC_DATE_COUNT, IDC_DATE_UNIT}, mode == kFilterDateLast);
    // Called directly because setting a combo to the index it already has sends no signal, and
    // setting text does not count as finished editing.
    ShowExample();
}

// Writes the mode and just the values that mode uses; the rest of the caller's structure keeps its
// contents. When off, both dates are reset.
void CDateRestrictionPane::GetDateRange(FilterDate& date) const
{
    date.mode = CurrentMode();
    switch (date.mode) {
    case kFilterDateFromThrough:
        date.from = ReadDate(IDC_DATE_FROM);
        date.through = ReadDate(IDC_DATE_THROUGH);
        break;
    case kFilterDatePeriod:
        // The reverse of SetDateRange: row 2 gives period 3. With no row selected, -1 is raised to
        // 0 and gives 1.
        if (auto* period = Controls().Get<QComboBox>(IDC_DATE_PERIOD))
            date.period = uint16_t(std::max(period->currentIndex(), 0) + 1);
        break;
    case kFilterDateLast:
        date.count = CurrentCount();
        if (auto* unit = Controls().Get<QComboBox>(IDC_DATE_UNIT))
            date.unit = uint16_t(std::max(unit->currentIndex(), 0) + 1);
        break;
    default:
        date.from = date.through = kDateNotSet;
        break;
    }
}

void CDateRestrictionPane::Clear()
{
    SetDateRange(FilterDate{});
}

void CDateRestrictionPane::HandleCommand(int code, int)
{
    int radio = 0;
    switch (code) {
    case kRestrictOff: radio = IDC_DATE_OFF; break;
    case kRestrictOn: radio = IDC_DATE_ON; break;
    case kRestrictAll: radio = IDC_DATE_PERIOD_ON; break;
    case kRestrictNone: radio = IDC_DATE_LAST_ON; break;
    default: return;
    }
    CheckOnly(radio);
    // Leaving the fixed range drops its dates. ShowDate also renews the remembered text, so an
    // emptied box reads as unset and not as the old date.
    if (code != kRestrictOn) {
        ShowDate(IDC_DATE_FROM, kDateNotSet);
        ShowDate(IDC_DATE_THROUGH, kDateNotSet);
    }
    Enable({IDC_DATE_FROM, IDC_DATE_THROUGH}, code == kRestrictOn);
    Enable({IDC_DATE_PERIOD}, code == kRestrictAll);
    Enable({IDC_DATE_COUNT, IDC_DATE_UNIT}, code == kRestrictNone);
    // Every click on a radio starts the period inputs afresh, even a click on the one already
    // checked.
    ResetPeriodInputs();
    ShowExample();
    TellOwner();
}

std::string CDateRestrictionPane::Problem(const std::string& fieldName) const
{
    const uint16_t mode = CurrentMode();
    if (mode == kFilterDateFromThrough) {
        const uint32_t from = ReadDate(IDC_DATE_FROM);
        const uint32_t through = ReadDate(IDC_DATE_THROUGH);
        // An empty box is an open end, but text that yields no date is an error. This is tested
        // before the order of the two ends, as a date that cannot be read has no place in a
        // comparison.
        for (int id : {IDC_DATE_FROM, IDC_DATE_THROUGH}) {
            auto* edit = Controls().Get<CDateEdit>(id);
            if (edit && !edit->text().trimmed().isEmpty() && ReadDate(id) == kDateNotSet)
                return "Please enter dates (or nothing, for no limit) in the range of " + Quoted(fieldName) + ".";
        }
        // A typed "through" reaches to the end of its day, so the same day in both boxes is a
        // valid range.
        if (from != kDateNotSet && through != kDateNotSet && from > through)
            return "The range of " + Quoted(fieldName) + " starts after it ends; no defect would match it.";
    }
    int64_t count = 0;
    // The same test as in CurrentCount, which would silently turn the input into 1.
    if (mode == kFilterDateLast && (!ParseCount(EditText(IDC_DATE_COUNT), UINT16_MAX, count) || count < 1))
        return "Please enter a number of 1 or more for \"in the last\" of " + Quoted(fieldName) + ".";
    return {};
}

// Works out what the chosen period means in dates, shows it beside that choice and empties the
// other label. It reads the widgets and stores nothing, so it can run at any change.
void CDateRestrictionPane::ShowExample()
{
    FilterDate date;
    GetDateRange(date);
    uint32_t from = kDateNotSet, through = kDateNotSet;
    if (date.mode == kFilterDatePeriod || date.mode == kFilterDateLast)
        ComputeFilterDateRange(date.mode, from, through, date.from, date.through, date.period, date.count, date.unit);
    QString example;
    if (date.mode == kFilterDatePeriod || date.mode == kFilterDateLast) {
        auto text = [](uint32_t d) {
            std::string s = "?";
            // A side that could not be worked out keeps the question mark.
            if (d != kDateNotSet)
                FormatDate(d, false, s);
            return QString::fromStdString(s);
        };
        example = QStringLiteral("(example: %1 - %2)").arg(text(from), text(through));
    }
    if (auto* label = Controls().Get<QLabel>(IDC_DATE_EXAMPLE_PERIOD))
        label->setText(date.mode == kFilterDatePeriod ? example : QString());
    if (auto* label = Controls().Get<QLabel>(IDC_DATE_EXAMPLE_LAST))
        label->setText(date.mode == kFilterDateLast ? example : QString());

    // The stored form reads such a period back as (Today, 1, Days).
    const bool lost = m_periodNotKept && ((date.mode == kFilterDatePeriod && date.period != 1) ||
                                          (date.mode == kFilterDateLast && (date.count != 1 || date.unit != 1)));
    // For a field that keeps no period, a count of 7 with unit 1 brings up the note, while count 1
    // with unit 1 does not, since that is what would be read back anyway. The note and the button
    // for fixed dates appear and vanish together.
    if (auto* note = Controls().Get<QLabel>(IDC_DATE_NOT_KEPT)) {
        note->setText(lost ? QString::fromUtf8(date.mode == kFilterDatePeriod
                                                   ? "This period is not kept with the filter: it is stored as "
                                                     "\"Today\". Use these dates to keep a fixed range instead."
                                                   : "This period is not kept with the filter: it is stored as "
                                                     "\"in the last 1 Days\". Use these dates to keep a fixed "
                                                     "range instead.")
                           : QString());
        note->setVisible(lost);
    }
    if (QWidget* use = GetDlgItem(IDC_DATE_USE_FIXED)) {
        use->setVisible(lost);
        // Visible in a read-only pane as well, but not usable there.
        use->setEnabled(lost && !IsReadOnly());
    }
}

// Turns the period into the fixed range it covers at this moment, so the filter no longer moves
// with the calendar.
void CDateRestrictionPane::UseExampleDates()
{
    FilterDate date;
    GetDateRange(date);
    if (date.mode != kFilterDatePeriod && date.mode != kFilterDateLast)
        return;
    uint32_t from = kDateNotSet, through = kDateNotSet;
    ComputeFilterDateRange(date.mode, from, through, date.from, date.through, date.period, date.count, date.unit);
    FilterDate fixed;
    fixed.mode = kFilterDateFromThrough;
    fixed.from = from;
    fixed.through = through;
    // Switches the radios to the fixed range and runs ShowExample, which hides the note and this
    // button again.
    SetDateRange(fixed);
    TellOwner();
}

void CDateRestrictionPane::Load(const FilterFieldRef& field)
{
    if (field.date)
        SetDateRange(*field.date);
}

void CDateRestrictionPane::Store(const FilterFieldRef& field) const
{
    if (field.date)
        GetDateRange(*field.date);
}

// ---- making them

int RestrictionPaneTemplate(FilterFieldKind kind)
{
    // Kinds are listed without a default; a new kind needs a case both here and in
    // CreateRestrictionPane. 0 means that the kind has no pane.
    switch (kind) {
    case FilterFieldKind::range: return IDD_RESTRICT_RANGE;
    case FilterFieldKind::text: return IDD_RESTRICT_TEXT;
    case FilterFieldKind::list: return IDD_RESTRICT_LIST;
    case FilterFieldKind::versionRange: return IDD_RESTRICT_VERSION;
    case FilterFieldKind::yesNo: return IDD_RESTRICT_YES_NO;
    case FilterFieldKind::date: return IDD_RESTRICT_DATE;
    case FilterFieldKind::none: break;
    }
    return 0;
}

// Returns a pane with its template's controls but without contents; Init has to follow before it
// is loaded. Null means no pane for this kind or a template that could not be used, and callers
// test for it.
CRestrictionPane* CreateRestrictionPane(FilterFieldKind kind, QWidget* parent)
{
    CRestrictionPane* pane = nullptr;
    switch (kind) {
    case FilterFieldKind::range: pane = new CRangeRestrictionPane; break;
    case FilterFieldKind::text: pane = new CTextRestrictionPane; break;
    case FilterFieldKind::list: pane = new CListRestrictionPane; break;
    case FilterFieldKind::versionRange: pane = new CVersionRangeRestrictionPane; break;
    case FilterFieldKind::yesNo: pane = new CYesNoRestrictionPane; break;
    case FilterFieldKind::date: pane = new CDateRestrictionPane; break;
    case FilterFieldKind::none: return nullptr;
    }
    // The pane is made without a parent and gets it here, so after a failure it must be deleted by
    // hand.
    if (!pane->CreateFromTemplate(FindDialogTemplate(RestrictionPaneTemplate(kind)), parent, 0, 0)) {
        delete pane;
        return nullptr;
    }
    return pane;
}
