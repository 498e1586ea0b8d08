// Pickers of records: a combo box filled from a record list, each item's
// data the record's id (looked up in the list when asked for), with an
// optional first "not set" item; the kinds that narrow what is offered
// (persons for pick lists, filters and reports the user may see); and the
// edit field that completes typed names.
#pragma once

#include "store/Broadcaster.h"

#include <QComboBox>
#include <QLineEdit>
#include <cstdint>
#include <functional>
#include <string>

class CDBRecord;
class CRecordList;
class CRecordCombo;

// The typed text of a type-ahead field holds at most this many characters.
constexpr int kTypeAheadMax = 127;

class CTypeAheadEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit CTypeAheadEdit(QWidget* parent = nullptr);
    void Attach(CRecordList* list, CRecordCombo* combo, bool restrict);
    const QString& TypedText() const { return m_typed; }
    bool IsTyping() const { return m_typing; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    // The first record, in list order, whose name is longer than the typed
    // text and starts with it (case aside); empty when none.
    QString FindCompletion() const;
    // Shows the completion or the typed text; false when restrict refused it.
    bool ShowMatch();
    void Reread();

    CRecordList* m_list = nullptr;
    CRecordCombo* m_combo = nullptr;
    bool m_restrict = false;
    bool m_typing = false;
    QString m_typed;
};

// A picker filled from a document's table listens to the document: when
// one of its records is freed it fills itself again and keeps its choice,
// or, when the chosen record went, chooses nothing, shows the name it lost
// in its empty field and remembers it (the editor says so before it
// stores anything); when the project closes it lets go of the table.
class CRecordCombo : public QComboBox, public CListener {
    Q_OBJECT
public:
    explicit CRecordCombo(QWidget* parent = nullptr);

    // Refills from the list (null: nothing happens). With allowNone the
    // first item is notSetText (default "<< not set >>") without a record.
    void Fill(CRecordList* list, bool allowNone, const char* notSetText = nullptr, bool restrict = true);
    // The chosen record went while the picker showed it; its name. A
    // choice of the user's, a record's id to select, another list or
    // ForgetLost (the form shows another record) clear it.
    bool SelectionLost() const { return m_lost; }
    const std::string& LostName() const { return m_lostName; }
    void ForgetLost() { SetLost(false); }
    void ListenToMessage(uint32_t message, uintptr_t argument) override;
    // Id 0 selects the not-set item (when there is one). An id that the
    // combo does not offer but its list holds (a person now hidden from
    // pickers, a deleted value) is shown as an extra item and selected, so
    // that reading the selection back keeps the reference.
    void SelectById(uint32_t id);
    void SelectRecord(CDBRecord* record);
    CDBRecord* GetSelectedRecord();
    uint32_t GetSelectedId();
    virtual bool IncludeUndeleted(CDBRecord* record) const;

    CTypeAheadEdit* TypeAhead() const { return m_typeAhead; }
    CRecordList* GetRecordList() const { return m_list; }

private:
    int FindRecordItem(uint32_t id) const;
    CDBRecord* FindInList(uint32_t id) const;
    uint32_t ItemId(int index) const;
    void AddRecordItem(CDBRecord* record);
    void Refill();
    void SetLost(bool lost, const std::string& name = {});

    CRecordList* m_list = nullptr;
    std::string m_notSetText = "<< not set >>";
    bool m_allowNone = false;
    bool m_restrict = true;
    bool m_lost = false;
    std::string m_lostName;
    CTypeAheadEdit* m_typeAhead = nullptr;
};

// Persons that pick lists may offer: not deleted, not customers, without a
// group or in a group that includes its users in pick lists.
class CUserCombo : public CRecordCombo {
    Q_OBJECT
public:
    using CRecordCombo::CRecordCombo;
    bool IncludeUndeleted(CDBRecord* record) const override;
};

// Filters and reports the logged-in user may see. The record kinds tell
// their share mode and owner through the accessor.
class CSharedRecordCombo : public CRecordCombo {
    Q_OBJECT
public:
    using SharingOf = std::function<bool(const CDBRecord& record, uint16_t& shareMode, uint32_t& ownerId)>;
    explicit CSharedRecordCombo(SharingOf sharing, QWidget* parent = nullptr);
    // A private record (mode 3) only for its owner, or, with nobody logged
    // in, when it has no owner; without a security object public and
    // shared records only. A record whose sharing is unknown is not offered.
    bool IncludeUndeleted(CDBRecord* record) const override;

private:
    SharingOf m_sharing;
};
