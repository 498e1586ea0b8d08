#include "ui/framework/RecordCombo.h"

#include "app/DBDoc.h"
#include "model/User.h"
#include "model/UserGroup.h"
#include "store/DBRecord.h"
#include "store/DBRecordList.h"

#include <QApplication>
#include <QKeyEvent>

namespace {

constexpr uint16_t kSharePrivate = 3;

QString NameOf(CDBRecord* record)
{
    std::string name;
    if (record)
        record->GetName(name);
    return QString::fromStdString(name);
}

CDBRecord* ItemRecord(const QComboBox& combo, int index)
{
    return static_cast<CDBRecord*>(combo.itemData(index).value<void*>());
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
        if (name.size() > m_typed.size() && name.startsWith(m_typed, Qt::CaseInsensitive))
            return name;
    }
    return {};
}

bool CTypeAheadEdit::ShowMatch()
{
    const QString name = FindCompletion();
    if (!name.isEmpty()) {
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
        if (!m_typed.isEmpty())
            m_typed.chop(1);
        if (m_typed.isEmpty()) {
            clear();
            return;
        }
        ShowMatch();
        return;
    case Qt::Key_Delete:
    case Qt::Key_Left:
    case Qt::Key_Right:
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
    if (hasFocus() && !text().isEmpty() && !m_restrict)
        m_typing = false;
    QLineEdit::mousePressEvent(event);
}

// ---- combo

CRecordCombo::CRecordCombo(QWidget* parent) : QComboBox(parent) {}

void CRecordCombo::Fill(CRecordList* list, bool allowNone, const char* notSetText, bool restrict)
{
    if (!list)
        return;
    m_list = list;
    m_selected = nullptr;
    m_allowNone = allowNone;
    m_notSetText = notSetText ? notSetText : "<< not set >>";
    clear();
    if (allowNone)
        addItem(QString::fromStdString(m_notSetText), QVariant::fromValue<void*>(nullptr));
    for (uint32_t i = 1; i <= list->GetCount(); ++i) {
        auto* record = static_cast<CDBRecord*>(list->ItemAt(i));
        if (IncludeUndeleted(record))
            addItem(NameOf(record), QVariant::fromValue<void*>(record));
    }
    if (isEditable()) {
        if (!m_typeAhead) {
            m_typeAhead = new CTypeAheadEdit(this);
            setLineEdit(m_typeAhead);
            setCompleter(nullptr);
            setInsertPolicy(QComboBox::NoInsert);
        }
        m_typeAhead->Attach(list, this, restrict);
    }
}

int CRecordCombo::FindRecordItem(uint32_t id) const
{
    for (int i = 0; i < count(); ++i)
        if (CDBRecord* record = ItemRecord(*this, i); record && record->GetId() == id)
            return i;
    return -1;
}

CDBRecord* CRecordCombo::FindInList(uint32_t id) const
{
    if (!m_list)
        return nullptr;
    for (uint32_t i = 1; i <= m_list->GetCount(); ++i)
        if (auto* record = static_cast<CDBRecord*>(m_list->ItemAt(i)); record && record->GetId() == id)
            return record;
    return nullptr;
}

void CRecordCombo::SelectById(uint32_t id)
{
    if (id == 0) {
        if (m_allowNone) {
            setCurrentIndex(0);
            m_selected = nullptr;
        }
        return;
    }
    int index = FindRecordItem(id);
    if (index < 0) {
        if (CDBRecord* hidden = FindInList(id)) {
            addItem(NameOf(hidden), QVariant::fromValue<void*>(hidden));
            index = count() - 1;
        }
    }
    setCurrentIndex(index);
    m_selected = index >= 0 ? ItemRecord(*this, index) : nullptr;
}

void CRecordCombo::SelectRecord(CDBRecord* record)
{
    m_selected = record;
    if (!record) {
        setCurrentIndex(-1);
        return;
    }
    SelectById(record->GetId());
    m_selected = record;
}

CDBRecord* CRecordCombo::GetSelectedRecord()
{
    const int index = currentIndex();
    m_selected = index >= 0 ? ItemRecord(*this, index) : nullptr;
    return m_selected;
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
    return user ? owner == user->GetId() : owner == 0;
}
