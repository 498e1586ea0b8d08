// Turns a dialog template into Qt widgets laid out as a form: captions
// beside their fields, groups as group boxes, the closing buttons of a
// dialog in the platform's button box. Every control is found by its id.
#pragma once

#include "ui/framework/DialogTemplate.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <map>
#include <vector>

class QDialogButtonBox;
class QRadioButton;

// Notification codes a control sends to its form.
enum CtlNotify : int {
    kNotifyClicked = 0,        // button, check box or radio button clicked
    kNotifySelChange = 1,      // combo or list selection changed
    kNotifyDoubleClick = 2,    // list row double-clicked
    kNotifyChange = 0x300,     // edit text changed by the user
};

class CControlSet {
public:
    QWidget* Find(int id) const;
    template <class W>
    W* Get(int id) const { return qobject_cast<W*>(Find(id)); }
    // The radio buttons of the group that starts with firstId, in order.
    std::vector<QRadioButton*> RadioGroup(int firstId) const;
    // Checks the index'th radio of that group and clears the others; an
    // index outside the group leaves none checked.
    void CheckRadio(int firstId, int index) const;
    // Ids in template order (labels without an id left out).
    std::vector<int> Ids() const;
    const CtlTemplate* TemplateOf(int id) const;
    void Clear();

    void Add(int id, QWidget* widget, const CtlTemplate* ctl);
    void Remove(int id);

    struct Control {
        int id;
        QWidget* widget;
        const CtlTemplate* ctl;
    };
    // Every control in the order added, unnamed statics included.
    std::vector<Control> All() const;
    const std::vector<std::vector<int>>& RadioGroups() const { return m_radioGroups; }
    void AddRadioGroup(std::vector<int> ids);

private:
    struct Entry {
        int id;
        QPointer<QWidget> widget;
        const CtlTemplate* ctl;
    };
    std::vector<Entry> m_entries;
    std::vector<std::vector<int>> m_radioGroups;
};

constexpr int kPageBroken = -1;
constexpr int kPageNoPlaceholder = -2;
constexpr int kPageIdInUse = -3;

class CTemplateBuilder {
public:
    using Notify = std::function<void(int id, int code)>;

    // Builds the template's controls into host (which gets the layout).
    // With a button box, the buttons that end the template go into it (ids
    // 1 accept, 2 reject, 9 help, others action buttons); without one every
    // button stays in the form. Returns false for a broken template (a group
    // left open or a group end without group).
    static bool Build(const DlgTemplate& tmpl, QWidget* host, CControlSet& controls, const Notify& notify,
                      QDialogButtonBox* buttonBox);

    // Builds a page template's controls into host, a page of a control of a
    // form whose controls are formControls. The template holds a placeholder
    // control with placeholderId (the page's origin; not built); no other
    // id may already be in the form. Unnamed statics get generated ids
    // (0xFFFE downwards, skipping the form's ids). The controls join the
    // form's set, keep their own visibility, and their ids go to ids in
    // template order. Answers 0, or kPageNoPlaceholder, kPageIdInUse,
    // kPageBroken; a refused page leaves nothing behind.
    static int BuildInto(const DlgTemplate& tmpl, int placeholderId, QWidget* host, CControlSet& formControls,
                         const Notify& notify, std::vector<int>& ids, int& generatedCounter);

    // The template's text in Qt's terms ("&&" stays a literal ampersand).
    static QString Text(const char* text);
};

// Puts replacement where the control with the id was (same place in the
// layout, same id in the set, same place in the Tab order); the old widget
// is deleted.
void ReplaceControl(CControlSet& controls, int id, QWidget* replacement);

// A multi-line box of a template hands its selected text out (Copy, Cut,
// a drag, the primary selection of a desktop that keeps one) only while
// gate says yes; otherwise it hands out nothing. False for another widget.
bool SetSelectionGate(QWidget* box, std::function<bool()> gate);

// Tab follows the controls as the template orders them, which is their
// order on screen: a tab control's pages come right after it, a button
// box's buttons as the box shows them. With after, the controls come right
// after that widget (a pane placed among the controls of its form).
void ChainFormTabOrder(const CControlSet& controls, QWidget* after = nullptr);
