// The small panes that edit one restriction of a filter each: a number
// range, a text, a list of records, a version range, a yes/no choice and a
// date (fixed range, named period or the last N units). Every pane offers
// "Don't Restrict" and tells its owner whenever its off/on choice changes.
// They need no filter editor: any window that edits a FilterRestrictions
// field can host one (CreateRestrictionPane, then the kind's Init).
#pragma once

#include "filters/Filter.h"
#include "filters/FilterFields.h"
#include "ui/framework/FormPane.h"

#include <cstdint>
#include <string>
#include <vector>

class CDBDoc;
class CDBRecord;
class CCheckableItemList;

// Told when a pane's off/on choice changes.
class IRestrictionOwner {
public:
    virtual ~IRestrictionOwner() = default;
    virtual void UpdateRestrictionList() = 0;
};

// Command codes of the pane buttons.
enum RestrictionCode : int {
    kRestrictOff = 100,
    kRestrictOn = 101,
    kRestrictThird = 102,   // yes/no: the third choice
    kRestrictAll = 104,     // list: "All"; date: the period radio
    kRestrictNone = 105,    // list: "None"; date: "in the last"
};

class CRestrictionPane : public CFormPane {
    Q_OBJECT
public:
    // Keeps the three; mode 2 (view) makes the pane read-only.
    virtual void SetField(CDBDoc* doc, uint16_t mode, IRestrictionOwner* owner);
    // Back to "Don't Restrict" with empty, disabled inputs.
    virtual void Clear() {}
    virtual void HandleCommand(int code, int argument) {}
    // Empty when what the user typed can be stored; otherwise the message
    // that refuses it, naming the field.
    virtual std::string Problem(const std::string& fieldName) const { return {}; }
    // Moves one field's restriction in and out of the pane.
    virtual void Load(const FilterFieldRef& field) = 0;
    virtual void Store(const FilterFieldRef& field) const = 0;
    bool IsReadOnly() const { return m_mode == 2; }

protected:
    void OnControl(int id, int code) override;
    // The radio buttons, the first sending 100, the next 101 and so on
    // (the date pane's third and fourth send 104 and 105).
    virtual std::vector<int> CommandButtons() const = 0;
    // Every control the pane has; view mode disables them all.
    virtual std::vector<int> AllControls() const = 0;
    void TellOwner();
    // Checks one of the pane's radio buttons and clears the others.
    void CheckOnly(int id);
    bool IsChecked(int id) const;
    void Enable(std::initializer_list<int> ids, bool enabled);
    void SetEditText(int id, const std::string& text);
    std::string EditText(int id) const;
    void ApplyViewMode();

    CDBDoc* m_doc = nullptr;
    uint16_t m_mode = 2;
    IRestrictionOwner* m_owner = nullptr;
};

class CRangeRestrictionPane : public CRestrictionPane {
    Q_OBJECT
public:
    void Init(CDBDoc* doc, uint16_t mode, IRestrictionOwner* owner);
    // -1 shows an empty box.
    void SetRange(uint16_t on, int32_t from, int32_t through);
    // An empty box, or one that holds no number, gives -1.
    void GetRange(uint16_t& on, int32_t& from, int32_t& through) const;
    void Clear() override;
    void HandleCommand(int code, int argument) override;
    std::string Problem(const std::string& fieldName) const override;
    void Load(const FilterFieldRef& field) override;
    void Store(const FilterFieldRef& field) const override;

protected:
    std::vector<int> CommandButtons() const override;
    std::vector<int> AllControls() const override;
};

class CTextRestrictionPane : public CRestrictionPane {
    Q_OBJECT
public:
    void Init(CDBDoc* doc, uint16_t mode, IRestrictionOwner* owner);
    void SetText(uint16_t on, const std::string& text);
    void GetText(uint16_t& on, std::string& text) const;
    void Clear() override;
    void HandleCommand(int code, int argument) override;
    std::string Problem(const std::string& fieldName) const override;
    void Load(const FilterFieldRef& field) override;
    void Store(const FilterFieldRef& field) const override;

protected:
    std::vector<int> CommandButtons() const override;
    std::vector<int> AllControls() const override;
};

class CListRestrictionPane : public CRestrictionPane {
    Q_OBJECT
public:
    // Offers "Current User" (id -1) first when currentUserText is given,
    // then the not-set row (id 0) when notSetText is given, then every
    // record that is not deleted, by name, in the given order.
    void Init(CDBDoc* doc, uint16_t mode, IRestrictionOwner* owner, const std::vector<CDBRecord*>& records,
              const char* notSetText, const char* currentUserText);
    // Checks exactly the offered items whose ids are listed.
    void SetSelection(uint16_t on, const std::vector<uint32_t>& ids);
    // The checked ids in list order; ids no longer offered are gone.
    void GetSelection(uint16_t& on, std::vector<uint32_t>& ids) const;
    void Clear() override;
    void HandleCommand(int code, int argument) override;
    void Load(const FilterFieldRef& field) override;
    void Store(const FilterFieldRef& field) const override;
    CCheckableItemList* Items() const;

protected:
    std::vector<int> CommandButtons() const override;
    std::vector<int> AllControls() const override;
    void OnControl(int id, int code) override;

private:
    void ShowItems(bool shown);
    bool m_loading = false;
};

// Versions are texts; an empty box is an open end.
class CVersionRangeRestrictionPane : public CRestrictionPane {
    Q_OBJECT
public:
    void Init(CDBDoc* doc, uint16_t mode, IRestrictionOwner* owner);
    void SetRange(uint16_t on, const std::string& from, const std::string& through);
    void GetRange(uint16_t& on, std::string& from, std::string& through) const;
    void Clear() override;
    void HandleCommand(int code, int argument) override;
    std::string Problem(const std::string& fieldName) const override;
    void Load(const FilterFieldRef& field) override;
    void Store(const FilterFieldRef& field) const override;

protected:
    std::vector<int> CommandButtons() const override;
    std::vector<int> AllControls() const override;
};

class CYesNoRestrictionPane : public CRestrictionPane {
    Q_OBJECT
public:
    // The three captions, "Don't care" first.
    void Init(CDBDoc* doc, uint16_t mode, IRestrictionOwner* owner, const char* first, const char* second,
              const char* third);
    void SetValue(uint16_t choice);
    // The first checked choice; 0 when none is.
    void GetValue(uint16_t& choice) const;
    void Clear() override;
    void HandleCommand(int code, int argument) override;
    void Load(const FilterFieldRef& field) override;
    void Store(const FilterFieldRef& field) const override;

protected:
    std::vector<int> CommandButtons() const override;
    std::vector<int> AllControls() const override;
};

class CDateRestrictionPane : public CRestrictionPane {
    Q_OBJECT
public:
    // periodNotKept: the field's stored form keeps no period settings (Date
    // Modified); the pane says so when a period would be lost and offers the
    // example's dates as a fixed range instead.
    void Init(CDBDoc* doc, uint16_t mode, IRestrictionOwner* owner, bool periodNotKept = false);
    void SetDateRange(const FilterDate& date);
    // The values the chosen mode does not use stay as they were in date.
    void GetDateRange(FilterDate& date) const;
    void Clear() override;
    void HandleCommand(int code, int argument) override;
    std::string Problem(const std::string& fieldName) const override;
    void Load(const FilterFieldRef& field) override;
    void Store(const FilterFieldRef& field) const override;
    // Refreshes the example range (and the note about a period not kept).
    void ShowExample();

protected:
    std::vector<int> CommandButtons() const override;
    std::vector<int> AllControls() const override;
    void OnControl(int id, int code) override;

private:
    uint16_t CurrentMode() const;
    uint16_t CurrentCount() const;
    void ResetPeriodInputs();
    void ShowDate(int id, uint32_t date);
    uint32_t ReadDate(int id) const;
    void UseExampleDates();
    bool m_periodNotKept = false;
    // The dates shown, with their texts: an untouched box gives its value
    // back exactly (times of day included).
    uint32_t m_shownFrom = kDateNotSet, m_shownThrough = kDateNotSet;
    std::string m_shownFromText, m_shownThroughText;
};

// The pane object of a restriction kind, built from its template into
// parent; none for FilterFieldKind::none. It belongs to parent.
CRestrictionPane* CreateRestrictionPane(FilterFieldKind kind, QWidget* parent);
// The template of a kind's pane (212-218), 0 for none.
int RestrictionPaneTemplate(FilterFieldKind kind);
