/*
 * Fills combo boxes from record lists and keeps the choice in step while records go. Items carry
 * record ids, not pointers; a choice is looked up in the list on each request, with 0 standing for
 * no record. When a record of the list is freed, the combo refills itself and, if the chosen one
 * went, shows its name as deleted. IncludeUndeleted decides which records are offered, both as
 * items and as completions in an editable combo.
 */
#include "ui/framework/RecordCombo.h"

#include "app/DBDoc.h"
#include "model/User.h"
#include "model/UserGroup.h"
#include "store/DBRecord.h"
#include "store/DBRecordList.h"

#include <QApplication>
#include <QKeyEvent>
#include <QSignalBlocker>

#include <vector>

namespace {

constexpr uint16_t kSharePrivate = 3;

QString NameOf(CDBRecord* record)
{
    std::string name;
    if (record)
        record->GetName(name);
    return QString::fromStdString(name);
}

}  // namespace

// ---- type-ahead

CTypeAheadEdit::CTypeAheadEdit(QWidget* parent) : QLineEdit(parent)
{
    setMaxLength(kTypeAheadMax);
}

void CTypeAheadEdit::Attach(CRecordList* list, CRecordCombo* combo, bool restrict)
{
    m_list = list;
    m_combo = combo;
    m_restrict = restrict;
    // Type-ahead starts with a character typed into an empty field; text already there is edited
    // plainly until then.
    m_typing = false;
    m_typed.clear();
}

QString CTypeAheadEdit::FindCompletion() const
{
    if (!m_list)
        return {};
    for (uint32_t i = 1; i <= m_list->GetCount(); ++i) {
        CDBRecord* record = static_cast<CDBRecord*>(m_list->ItemAt(i));
        if (!record || (m_combo && !m_combo->IncludeUndeleted(record)))
            continue;
        const QString name = NameOf(record);
        // The name must be longer than the typed text: for "an", "An" is passed over and "Anna"
        // taken. The first match in list order wins.
        if (name.size() > m_typed.size() && name.startsWith(m_typed, Qt::CaseInsensitive))
            return name;
    }
    return {};
}

bool CTypeAheadEdit::ShowMatch()
{
    const QString name = FindCompletion();
    if (!name.isEmpty()) {
        // For "an" and "Anna" the field reads "Anna" and setSelection(4, -2) marks the last "na",
        // leaving the cursor after "An".
        setText(name);
        // From the end of the name back to the end of the typed text: the
        // next character replaces the completion.
        setSelection(int(name.size()), -int(name.size() - m_typed.size()));
        return true;
    }
    if (!m_restrict) {
        setText(m_typed);
        setCursorPosition(int(m_typed.size()));
        return true;
    }
    // The field still shows the text from before the key; m_typed takes over all of it, which
    // discards the refused character.
    m_typed = text().left(kTypeAheadMax);
    QApplication::beep();
    return false;
}

void CTypeAheadEdit::Reread()
{
    m_typed = text().left(kTypeAheadMax);
}

void CTypeAheadEdit::keyPressEvent(QKeyEvent* event)
{
    const QString t = event->text();
    const bool printable = t.size() == 1 && t[0].unicode() >= 32 && t[0].unicode() <= 127 &&
                           !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
    if (printable) {
        if (text().isEmpty()) {
            m_typing = true;
            m_typed.clear();
        }
        if (!m_typing) {
            QLineEdit::keyPressEvent(event);
            return;
        }
        if (m_typed.size() >= kTypeAheadMax) {
            QApplication::beep();
            return;
        }
        m_typed += t;
        ShowMatch();
        return;
    }
    switch (event->key()) {
    case Qt::Key_Backspace:
        if (!m_typing)
            break;
        // Shortens the typed part, not the shown text: "ann" shown as "Anna" becomes "an" and is
        // matched again. QLineEdit's own handling would remove just the selected completion.
        if (!m_typed.isEmpty())
            m_typed.chop(1);
        // An empty m_typed is a prefix of any name, so matching it would bring the first one back.
        if (m_typed.isEmpty()) {
            clear();
            return;
        }
        ShowMatch();
        return;
    case Qt::Key_Delete:
    case Qt::Key_Left:
    case Qt::Key_Right:
        // The base class goes first: Reread needs the field as the key left it.
        QLineEdit::keyPressEvent(event);
        if (!m_restrict)
            m_typing = false;
        Reread();
        return;
    case Qt::Key_Up:
    case Qt::Key_Down:
        QLineEdit::keyPressEvent(event);
        Reread();
        return;
    default: break;
    }
    QLineEdit::keyPressEvent(event);
}

void CTypeAheadEdit::mousePressEvent(QMouseEvent* event)
{
    // Without m_restrict, a press in a filled field that has the focus turns to plain editing
    // until the field is emptied.
    if (hasFocus() && !text().isEmpty() && !m_restrict)
        m_typing = false;
    QLineEdit::mousePressEvent(event);
}

// ---- combo

CRecordCombo::CRecordCombo(QWidget* parent) : QComboBox(parent)
{
    // A choice of the user's own is no longer one that went.
    connect(this, &QComboBox::activated, this, [this] { SetLost(false); });
}

// QComboBox shows the placeholder while no item is current, so after the choice "Anna" went the
// box reads "Anna (deleted)". An editable combo needs the text in its line edit as well.
void CRecordCombo::SetLost(bool lost, const std::string& name)
{
    m_lost = lost;
    if (lost)
        m_lostName = name;
    const QString shown = lost ? QString::fromStdString(name + " (deleted)") : QString();
    if (placeholderText() != shown)
        setPlaceholderText(shown);
    if (lineEdit() && lineEdit()->placeholderText() != shown)
        lineEdit()->setPlaceholderText(shown);
}

void CRecordCombo::AddRecordItem(CDBRecord* record)
{
    addItem(NameOf(record), QVariant::fromValue<uint>(record->GetId()));
}

uint32_t CRecordCombo::ItemId(int index) const
{
    return index >= 0 && index < count() ? itemData(index).value<uint>() : 0;
}

void CRecordCombo::Fill(CRecordList* list, bool allowNone, const char* notSetText, bool restrict)
{
    if (!list)
        return;
    // Filled again from the same table, a choice that went stays known as
    // gone (the editors refill their pickers when a record is removed).
    if (list != m_list) {
        // Walks a copy, so that StopListeningTo may change the combo's own list meanwhile.
        for (CBroadcaster* other : std::vector<CBroadcaster*>(GetBroadcasters()))
            StopListeningTo(*other);
        SetLost(false);
    }
    m_list = list;
    m_allowNone = allowNone;
    // Refill passes m_notSetText's own characters here; std::string assignment allows that.
    m_notSetText = notSetText ? notSetText : "<< not set >>";
    m_restrict = restrict;
    if (auto* table = dynamic_cast<CDBRecordList*>(list))
        if (auto* doc = dynamic_cast<CDBDoc*>(table->GetOwner()))
            ListenTo(doc->GetBroadcaster());
    clear();
    // This row must come first: SelectById and Refill reach it as index 0.
    if (allowNone)
        addItem(QString::fromStdString(m_notSetText), QVariant::fromValue<uint>(0));
    for (uint32_t i = 1; i <= list->GetCount(); ++i) {
        auto* record = static_cast<CDBRecord*>(list->ItemAt(i));
        if (IncludeUndeleted(record))
            AddRecordItem(record);
    }
    if (isEditable()) {
        if (!m_typeAhead) {
            // Made once and kept over later fills. Qt's completer is turned off so that it does
            // not compete with the type-ahead, and NoInsert keeps typed text from becoming an item
            // without a record.
            m_typeAhead = new CTypeAheadEdit(this);
            setLineEdit(m_typeAhead);
            setCompleter(nullptr);
            setInsertPolicy(QComboBox::NoInsert);
        }
        m_typeAhead->Attach(list, this, restrict);
    }
}

void CRecordCombo::Refill()
{
    // The choice is read before Fill, which clears the items.
    const int index = currentIndex();
    const uint32_t chosen = ItemId(index);
    const std::string chosenName = currentText().toStdString();
    // The not-set row is no choice of a record; it is simply selected again below.
    const bool hadChoice = index >= 0 && (chosen != 0 || !m_allowNone);
    const bool wasLost = m_lost;
    const std::string lostName = m_lostName;
    const QSignalBlocker quiet(this);
    Fill(m_list, m_allowNone, m_notSetText.c_str(), m_restrict);
    if (!hadChoice) {
        setCurrentIndex(index < 0 ? -1 : 0);
    } else if (FindInList(chosen)) {
        SelectById(chosen);
        if (wasLost)
            SetLost(true, lostName);
    } else {
        // If record 7, "Anna", has left the list, the index becomes -1 and the placeholder "Anna
        // (deleted)".
        setCurrentIndex(-1);
        SetLost(true, chosenName);
    }
}

void CRecordCombo::ListenToMessage(uint32_t message, uintptr_t argument)
{
    if (message == kMsgFreeingAllRecords) {
        // The table goes with the project.
        const QSignalBlocker quiet(this);
        // Both the combo and its edit let go of the list here, so later lookups find nothing
        // instead of reaching into a freed table.
        m_list = nullptr;
        SetLost(false);
        clear();
        if (m_typeAhead)
            m_typeAhead->Attach(nullptr, this, m_restrict);
        return;
    }
    if (message != kMsgFreeingRecord || !m_list)
        return;
    // Only a record of this picker's table: it has left the table by now,
    // while an item still names its id.
    const uint32_t id = reinterpret_cast<CDBRecord*>(argument)->GetId();
    // If another table frees a record with id 7 while this one still has its own 7, the lookup
    // succeeds and the items stay as they are.
    if (FindRecordItem(id) >= 0 && !FindInList(id))
        Refill();
}

int CRecordCombo::FindRecordItem(uint32_t id) const
{
    if (id == 0)
        return -1;
    for (int i = 0; i < count(); ++i)
        if (ItemId(i) == id)
            return i;
    return -1;
}

// Searches without IncludeUndeleted, so it can also find records that the combo does not offer.
CDBRecord* CRecordCombo::FindInList(uint32_t id) const
{
    if (!m_list || id == 0)
        return nullptr;
    if (auto* table = dynamic_cast<CDBRecordList*>(m_list))
        return table->FindById(id);
    for (uint32_t i = 1; i <= m_list->GetCount(); ++i)
        if (auto* record = static_cast<CDBRecord*>(m_list->ItemAt(i)); record && record->GetId() == id)
            return record;
    return nullptr;
}

void CRecordCombo::SelectById(uint32_t id)
{
    // Without a not-set row, an id of 0 leaves the current item as it was.
    if (id == 0) {
        if (m_allowNone)
            setCurrentIndex(0);
        return;
    }
    SetLost(false);
    int index = FindRecordItem(id);
    if (index < 0) {
        // The record is in the list but was filtered out of the items: it is appended, so a stored
        // choice can still be shown. An id found nowhere ends as index -1.
        if (CDBRecord* hidden = FindInList(id)) {
            AddRecordItem(hidden);
            index = count() - 1;
        }
    }
    setCurrentIndex(index);
}

void CRecordCombo::SelectRecord(CDBRecord* record)
{
    if (!record) {
        // Null clears the choice even where there is a not-set row, unlike SelectById(0).
        setCurrentIndex(-1);
        return;
    }
    SelectById(record->GetId());
}

CDBRecord* CRecordCombo::GetSelectedRecord()
{
    const uint32_t id = ItemId(currentIndex());
    CDBRecord* record = FindInList(id);
    // Read before the news of its freeing came.
    if (id != 0 && !record && !m_lost)
        SetLost(true, currentText().toStdString());
    return record;
}

uint32_t CRecordCombo::GetSelectedId()
{
    CDBRecord* record = GetSelectedRecord();
    return record ? record->GetId() : 0;
}

bool CRecordCombo::IncludeUndeleted(CDBRecord* record) const
{
    return record && !record->IsDeleted();
}

bool CUserCombo::IncludeUndeleted(CDBRecord* record) const
{
    auto* person = dynamic_cast<CUser*>(record);
    if (!person || person->IsDeleted() || person->IsCustomer())
        return false;
    // A user without a group is offered; one whose group id leads to no group is left out.
    if (person->GetUserGroupId() == 0)
        return true;
    const CUserGroup* group = person->GetUserGroup();
    return group && group->GetIncludeInPopups() != 0;
}

CSharedRecordCombo::CSharedRecordCombo(SharingOf sharing, QWidget* parent)
    : CRecordCombo(parent), m_sharing(std::move(sharing))
{
}

bool CSharedRecordCombo::IncludeUndeleted(CDBRecord* record) const
{
    uint16_t mode = 0;
    uint32_t owner = 0;
    if (!record || record->IsDeleted() || !m_sharing || !m_sharing(*record, mode, owner))
        return false;
    if (mode != kSharePrivate)
        return true;
    auto* doc = dynamic_cast<CDBDoc*>(record->GetOwner());
    if (!doc || !doc->GetSecurity())
        return false;
    const CUser* user = doc->GetCurrentUser();
    // A private record of owner 5 is offered to user 5 alone; with no current user, just private
    // records with owner 0 are.
    return user ? owner == user->GetId() : owner == 0;
}
