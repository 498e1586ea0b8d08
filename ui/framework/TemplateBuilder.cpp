/*
 * Turns a template's flat list of controls into nested Qt widgets and layouts, and keeps the set
 * that maps ids to those widgets. A build walks the list once: each control is created, entered in
 * the set, and placed in the grid of the innermost open group box; radio runs become button
 * groups, and the tab order is chained last. A page for a tab control is built into a set of its
 * own first and then merged into the form's set, with ids generated for unnamed controls. The set
 * holds widgets through guarded pointers and owns none of them, but its template pointers are raw,
 * so the templates must outlive it. Signals from the widgets reach the form through one notify
 * callback as an id and a code.
 */
#include "ui/framework/TemplateBuilder.h"

#include "ui/framework/TabCtrl.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <functional>
#include <set>
#include <utility>

// The first entry with the id wins, as Add checks for no duplicates. The result is also null when
// the widget has since been deleted elsewhere.
QWidget* CControlSet::Find(int id) const
{
    // Unnamed controls share this id, so a search would hand back an arbitrary one of them.
    if (id == kStaticId)
        return nullptr;
    for (const Entry& e : m_entries)
        if (e.id == id)
            return e.widget.data();
    return nullptr;
}

std::vector<QRadioButton*> CControlSet::RadioGroup(int firstId) const
{
    std::vector<QRadioButton*> out;
    for (const std::vector<int>& group : m_radioGroups) {
        if (group.empty() || group.front() != firstId)
            continue;
        // A radio that is gone or of another type stays in the list as null, so positions keep
        // matching the indexes CheckRadio works with.
        for (int id : group)
            out.push_back(Get<QRadioButton>(id));
        break;
    }
    return out;
}

// Works by setChecked, which raises no clicked signal, so the form gets no notification. With a
// valid index the exclusion stays on: going from 0 to 2, unchecking 0 is refused at first, and
// checking 2 then makes the group clear 0.
void CControlSet::CheckRadio(int firstId, int index) const
{
    const std::vector<QRadioButton*> group = RadioGroup(firstId);
    // An exclusive group refuses to uncheck its checked button: "none" is
    // set with the exclusion lifted for a moment.
    QButtonGroup* exclusive = nullptr;
    for (QRadioButton* radio : group)
        if (radio && radio->group() && radio->group()->exclusive())
            exclusive = radio->group();
    if (exclusive && (index < 0 || size_t(index) >= group.size()))
        exclusive->setExclusive(false);
    else
        exclusive = nullptr;
    for (size_t i = 0; i < group.size(); ++i)
        if (group[i])
            group[i]->setChecked(int(i) == index);
    if (exclusive)
        exclusive->setExclusive(true);
}

std::vector<int> CControlSet::Ids() const
{
    std::vector<int> ids;
    for (const Entry& e : m_entries)
        if (e.id != kStaticId)
            ids.push_back(e.id);
    return ids;
}

const CtlTemplate* CControlSet::TemplateOf(int id) const
{
    for (const Entry& e : m_entries)
        if (e.id == id)
            return e.ctl;
    return nullptr;
}

// Forgets the controls without deleting them; the widgets belong to their Qt parents.
void CControlSet::Clear()
{
    m_entries.clear();
    m_radioGroups.clear();
}

void CControlSet::Add(int id, QWidget* widget, const CtlTemplate* ctl)
{
    m_entries.push_back({id, widget, ctl});
}

// The widget of an entry is null once it has been deleted, so callers must check it.
std::vector<CControlSet::Control> CControlSet::All() const
{
    std::vector<Control> out;
    for (const Entry& e : m_entries)
        out.push_back({e.id, e.widget.data(), e.ctl});
    return out;
}

// The widget itself is left alone. If the id was the first of its radio group, the next id becomes
// the one that RadioGroup and CheckRadio find the group by; a group emptied this way stays in the
// list and is passed over.
void CControlSet::Remove(int id)
{
    std::erase_if(m_entries, [id](const Entry& e) { return e.id == id; });
    for (std::vector<int>& group : m_radioGroups)
        std::erase(group, id);
}

void CControlSet::AddRadioGroup(std::vector<int> ids)
{
    if (!ids.empty())
        m_radioGroups.push_back(std::move(ids));
}

QString CTemplateBuilder::Text(const char* text)
{
    return QString::fromUtf8(text ? text : "");
}

namespace {

// A text box of several lines: Tab moves on as everywhere in a form, and
// Ctrl+Tab puts a tab character in.
class CMultiLineEdit : public QPlainTextEdit {
public:
    explicit CMultiLineEdit(QWidget* parent);
    std::function<bool()> gate;

protected:
    // Every road that hands the selection out comes here.
    QMimeData* createMimeDataFromSelection() const override
    {
        // The gate is asked at each hand-out, so its answer may change over time; without a gate
        // the text goes out. The caller gets an object of its own either way, here one with no
        // formats in it.
        if (gate && !gate())
            return new QMimeData;
        return QPlainTextEdit::createMimeDataFromSelection();
    }
};

// Ctrl+Tab in a multi-line box that can be typed in: a tab character. The
// main window's client area takes Ctrl+Tab for itself (the next window)
// before the box sees it, so the box's keys are looked at application-wide,
// by a filter installed after the client area's and so asked first.
class CCtrlTabInBoxes : public QObject {
public:
    // Installed again with each box: a filter installed again is asked
    // first again, ahead of client areas made since.
    static void Install()
    {
        // The filter is a child of the application and dies with it; the guarded pointer then
        // reads null, and a later application gets a new filter.
        static QPointer<CCtrlTabInBoxes> filter;
        QCoreApplication* app = QCoreApplication::instance();
        if (!app)
            return;
        if (!filter)
            filter = new CCtrlTabInBoxes(app);
        app->installEventFilter(filter);
    }

private:
    explicit CCtrlTabInBoxes(QObject* parent) : QObject(parent) {}

    // Qt offers a key as ShortcutOverride first and as KeyPress after. Accepting the first makes
    // the key arrive as a key press; the second inserts the tab and is swallowed, so that neither
    // the box nor a later filter acts on it.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride)
            return false;
        auto* key = static_cast<QKeyEvent*>(event);
        // The modifiers must match exactly: Ctrl+Shift+Tab is left to others.
        if (key->key() != Qt::Key_Tab || key->modifiers() != Qt::ControlModifier)
            return false;
        // A dynamic_cast, because the class has no Q_OBJECT for qobject_cast to tell it by. The
        // filter sees keys on their way to other receivers too, and those drop out here.
        auto* box = dynamic_cast<CMultiLineEdit*>(watched);
        if (!box || box->isReadOnly() || !box->isEnabled())
            return false;
        if (event->type() == QEvent::ShortcutOverride) {
            event->accept();  // no shortcut takes it from the box
            return false;
        }
        box->insertPlainText(QStringLiteral("\t"));
        return true;
    }
};

CMultiLineEdit::CMultiLineEdit(QWidget* parent) : QPlainTextEdit(parent)
{
    setTabChangesFocus(true);
    CCtrlTabInBoxes::Install();
}

bool IsField(CtlKind kind)
{
    return kind == CtlKind::edit || kind == CtlKind::combo || kind == CtlKind::list;
}

// Controls that can use spare height. They get the stretch of their grid row and a caption aligned
// to the top, and one of them anywhere lets the whole grid grow.
bool Grows(const CtlTemplate& c)
{
    return c.kind == CtlKind::list || (c.kind == CtlKind::edit && (c.flags & kCtlMultiline));
}

// One container (the host or a group box) being filled row by row.
struct Container {
    QWidget* widget;
    // Column 0 is for captions and column 1 for fields; a row without a caption spans both.
    QGridLayout* grid;
    int row = 0;
    QHBoxLayout* lastRow = nullptr;  // where a control "beside" goes
    bool grows = false;
};

// Makes the widget for one template entry and wires its signals, but places it in no layout; that
// is Build's part. The lambdas hold copies of notify and the id, so they depend on neither the
// template nor the caller's function object, and the connections end with parent. Answers null for
// a group end, which Build handles before it gets here.
QWidget* Create(const CtlTemplate& c, QWidget* parent, const CTemplateBuilder::Notify& notify)
{
    const QString text = CTemplateBuilder::Text(c.text);
    const int id = c.id;
    QWidget* w = nullptr;
    switch (c.kind) {
    case CtlKind::label: {
        auto* label = new QLabel(text, parent);
        // Markup in a caption is shown as typed.
        label->setTextFormat(Qt::PlainText);
        // A line break wraps at any length; otherwise 60 characters stay on one line and 61 wrap.
        if ((c.flags & kCtlWrap) || text.contains(QLatin1Char('\n')) || text.size() > 60)
            label->setWordWrap(true);
        if (c.flags & kCtlBold) {
            QFont f = label->font();
            f.setBold(true);
            label->setFont(f);
        }
        w = label;
        break;
    }
    case CtlKind::edit:
        if (c.flags & kCtlMultiline) {
            auto* edit = new CMultiLineEdit(parent);
            edit->setReadOnly(c.flags & kCtlReadOnly);
            QObject::connect(edit, &QPlainTextEdit::textChanged, parent,
                             [notify, id] { if (notify) notify(id, kNotifyChange); });
            w = edit;
        } else {
            auto* edit = new QLineEdit(parent);
            // Zero or less keeps Qt's own maximum length.
            if (c.limit > 0)
                edit->setMaxLength(c.limit);
            edit->setReadOnly(c.flags & kCtlReadOnly);
            // A line that only shows a value is no Tab stop; a click still
            // selects it for a copy.
            if (c.flags & kCtlReadOnly)
                edit->setFocusPolicy(Qt::ClickFocus);
            if (c.flags & kCtlPassword)
                edit->setEchoMode(QLineEdit::Password);
            // textEdited, unlike textChanged, is silent when the program sets the text.
            QObject::connect(edit, &QLineEdit::textEdited, parent,
                             [notify, id] { if (notify) notify(id, kNotifyChange); });
            w = edit;
        }
        break;
    case CtlKind::check: {
        auto* box = new QCheckBox(text, parent);
        box->setTristate(c.flags & kCtlTriState);
        QObject::connect(box, &QCheckBox::clicked, parent, [notify, id] { if (notify) notify(id, kNotifyClicked); });
        w = box;
        break;
    }
    case CtlKind::radio: {
        auto* radio = new QRadioButton(text, parent);
        // Not by parent: the template's groups say which radios exclude each other.
        radio->setAutoExclusive(false);
        QObject::connect(radio, &QRadioButton::clicked, parent, [notify, id] { if (notify) notify(id, kNotifyClicked); });
        w = radio;
        break;
    }
    case CtlKind::combo: {
        auto* combo = new QComboBox(parent);
        combo->setEditable(c.flags & kCtlEditable);
        // The check for an empty string matters: splitting one would give a single blank item.
        // "a\nb" gives two.
        if (c.items && *c.items)
            combo->addItems(CTemplateBuilder::Text(c.items).split(QLatin1Char('\n')));
        // Qt makes the first item added current; the form starts with nothing chosen instead.
        combo->setCurrentIndex(-1);
        QObject::connect(combo, &QComboBox::activated, parent, [notify, id] { if (notify) notify(id, kNotifySelChange); });
        w = combo;
        break;
    }
    case CtlKind::list: {
        auto* list = new QListWidget(parent);
        if (c.items && *c.items)
            list->addItems(CTemplateBuilder::Text(c.items).split(QLatin1Char('\n')));
        if (c.flags & kCtlMultiSelect)
            list->setSelectionMode(QAbstractItemView::ExtendedSelection);
        QObject::connect(list, &QListWidget::itemSelectionChanged, parent,
                         [notify, id] { if (notify) notify(id, kNotifySelChange); });
        QObject::connect(list, &QListWidget::itemDoubleClicked, parent,
                         [notify, id] { if (notify) notify(id, kNotifyDoubleClick); });
        w = list;
        break;
    }
    case CtlKind::button: {
        auto* button = new QPushButton(text, parent);
        // In a dialog Qt makes push buttons auto-default, and Enter would press whichever has the
        // focus; only the flagged button is to be the default.
        button->setAutoDefault(false);
        if (c.flags & kCtlDefault)
            button->setDefault(true);
        QObject::connect(button, &QPushButton::clicked, parent, [notify, id] { if (notify) notify(id, kNotifyClicked); });
        w = button;
        break;
    }
    case CtlKind::group: {
        auto* box = new QGroupBox(text, parent);
        w = box;
        break;
    }
    case CtlKind::groupEnd:
        break;
    }
    if (w) {
        // An explicit hide lasts when the parent is shown, so the control stays hidden until
        // someone shows it.
        if (c.flags & kCtlHidden)
            w->setVisible(false);
        if (c.flags & kCtlDisabled)
            w->setEnabled(false);
        if (c.id != kStaticId)
            w->setObjectName(QStringLiteral("ctl%1").arg(c.id));
    }
    return w;
}

// Starts a new grid row and makes it the one that "beside" controls join. The row counter has
// moved on at return, so the row just made is box.row - 1.
QHBoxLayout* NewRow(Container& box, QWidget* label, bool topAligned)
{
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    if (label) {
        Qt::Alignment align = Qt::AlignLeft | (topAligned ? Qt::AlignTop : Qt::AlignVCenter);
        box.grid->addWidget(label, box.row, 0, align);
        box.grid->addLayout(row, box.row, 1);
    } else {
        box.grid->addLayout(row, box.row, 0, 1, 2);
    }
    ++box.row;
    box.lastRow = row;
    return row;
}

}  // namespace

// The host must have no layout yet. The set is emptied first and then keeps pointers into
// tmpl.controls, so that array must outlive it. A false return leaves the widgets made so far in
// host, for the caller to remove.
bool CTemplateBuilder::Build(const DlgTemplate& tmpl, QWidget* host, CControlSet& controls, const Notify& notify,
                             QDialogButtonBox* buttonBox)
{
    controls.Clear();
    const std::span<const CtlTemplate> ctls = tmpl.controls;

    // The buttons that close a dialog: the run of buttons that ends the template.
    size_t firstBoxButton = ctls.size();
    if (buttonBox) {
        // Scans back from the end: for edit, button, button the run starts at index 1. A button
        // marked beside ends the run and stays in the form with all before it. Without a box the
        // index stays at the size, which no control reaches.
        while (firstBoxButton > 0 && ctls[firstBoxButton - 1].kind == CtlKind::button &&
               !(ctls[firstBoxButton - 1].flags & kCtlBeside))
            --firstBoxButton;
    }

    auto* outer = new QVBoxLayout(host);
    auto* topGrid = new QGridLayout;
    topGrid->setColumnStretch(1, 1);
    outer->addLayout(topGrid);

    std::vector<Container> stack{{host, topGrid}};
    std::vector<int> radioGroup;
    bool anyGrows = false;
    QWidget* pendingLabel = nullptr;

    // A template group (or a run of radios) is one exclusive button group,
    // which also moves the choice with the arrow keys.
    auto flushRadios = [&] {
        if (radioGroup.empty())
            return;
        auto* buttons = new QButtonGroup(host);
        for (int id : radioGroup)
            if (auto* radio = controls.Get<QRadioButton>(id))
                buttons->addButton(radio);
        controls.AddRadioGroup(std::move(radioGroup));
        // A moved-from vector has no promised contents; the next run needs it empty.
        radioGroup.clear();
    };

    for (size_t i = 0; i < ctls.size(); ++i) {
        const CtlTemplate& c = ctls[i];
        // Ends the current run before this control is handled. Radios A, B, a label, then C give
        // the groups {A, B} and {C}; the flag splits two groups that have nothing between them.
        if (c.kind != CtlKind::radio || (c.flags & kCtlNewGroup))
            flushRadios();
        if (c.kind == CtlKind::groupEnd) {
            // The bottom entry is the host itself, so a group end that finds only that has no
            // group to close.
            if (stack.size() < 2)
                return false;
            stack.pop_back();
            continue;
        }
        Container& box = stack.back();
        if (i >= firstBoxButton) {
            auto* button = static_cast<QPushButton*>(Create(c, host, notify));
            QDialogButtonBox::ButtonRole role = QDialogButtonBox::ActionRole;
            if (c.id == 1)
                role = QDialogButtonBox::AcceptRole;
            else if (c.id == 2)
                role = QDialogButtonBox::RejectRole;
            else if (c.id == 9)
                role = QDialogButtonBox::HelpRole;
            buttonBox->addButton(button, role);
            controls.Add(c.id, button, &c);
            continue;
        }
        QWidget* w = Create(c, box.widget, notify);
        controls.Add(c.id, w, &c);
        if (c.kind == CtlKind::radio)
            radioGroup.push_back(c.id);
        if (Grows(c))
            anyGrows = true;

        // A caption waits for the field it names, or for the text it names
        // (a value shown beside it): both go in the fields' column.
        const bool namesNext = i + 1 < ctls.size() &&
                               ((IsField(ctls[i + 1].kind) && !(ctls[i + 1].flags & kCtlBeside)) ||
                                (ctls[i + 1].kind == CtlKind::label && ctls[i + 1].id != kStaticId &&
                                 (ctls[i + 1].flags & kCtlBeside)));
        // The label is created and in the set but not yet placed. For label, edit the next round
        // puts both in one row. The test on the next entry guarantees that the very next control
        // takes the label up, so it never waits longer.
        if (c.kind == CtlKind::label && !(c.flags & kCtlBeside) && namesNext) {
            pendingLabel = w;
            continue;
        }
        // With a caption waiting, a "beside" label is the value it names and must start a row.
        // Without a row to join, as at the start of a group box, the control gets one of its own.
        if ((c.flags & kCtlBeside) && box.lastRow && !pendingLabel) {
            box.lastRow->addWidget(w, IsField(c.kind) ? 1 : 0);
            continue;
        }
        if (c.kind == CtlKind::group) {
            auto* group = static_cast<QGroupBox*>(w);
            auto* grid = new QGridLayout(group);
            grid->setColumnStretch(1, 1);
            box.grid->addWidget(group, box.row++, 0, 1, 2);
            // Controls after the box closes must not join the row above it.
            box.lastRow = nullptr;
            // Growing the stack may move its entries, so box must not be used after this; its row
            // and lastRow are set before.
            stack.push_back({group, grid});
            continue;
        }
        QLabel* caption = qobject_cast<QLabel*>(pendingLabel);
        pendingLabel = nullptr;
        // The caption's mnemonic then moves the focus to the field. A caption naming a value label
        // gets no buddy.
        if (caption && IsField(c.kind))
            caption->setBuddy(w);
        // Consecutive buttons share one row.
        if (c.kind == CtlKind::button && !(c.flags & kCtlNewRow) && i > 0 && ctls[i - 1].kind == CtlKind::button &&
            box.lastRow) {
            // A row begun by a button ends in a stretch; inserting before that last item turns [A,
            // stretch] into [A, B, stretch] and keeps the buttons together at the left.
            box.lastRow->insertWidget(box.lastRow->count() - 1, w);
            continue;
        }
        QHBoxLayout* row = NewRow(box, caption, Grows(c));
        row->addWidget(w, IsField(c.kind) || c.kind != CtlKind::button ? 1 : 0);
        if (c.kind == CtlKind::button)
            row->addStretch(1);
        // NewRow has already counted on, hence the minus one.
        if (Grows(c))
            box.grid->setRowStretch(box.row - 1, 1);
    }
    flushRadios();
    if (stack.size() != 1)
        return false;
    // With nothing to take spare height, a stretch below keeps the rows together at the top;
    // otherwise the grid gets all of it.
    if (!anyGrows)
        outer->addStretch(1);
    else
        outer->setStretch(0, 1);
    if (buttonBox && buttonBox->buttons().size() > 0)
        outer->addWidget(buttonBox);
    // Must follow the layout of the button box: widgets are chained only within one window, and
    // the box may join the host's window only when it is added.
    ChainFormTabOrder(controls);
    return true;
}

// Both checks of the ids run before anything is built, so those refusals leave host untouched.
// Build chains the page's own controls only; their place in the whole form's tab order is not set
// here.
int CTemplateBuilder::BuildInto(const DlgTemplate& tmpl, int placeholderId, QWidget* host, CControlSet& formControls,
                                const Notify& notify, std::vector<int>& ids, int& generatedCounter)
{
    ids.clear();
    std::vector<CtlTemplate> page;
    bool placeholder = false;
    for (const CtlTemplate& c : tmpl.controls) {
        // Tested before the id-in-use check, because the placeholder may carry the id of a control
        // already in the form, as a tab control's pages do.
        if (c.id == placeholderId && placeholderId != kStaticId) {
            placeholder = true;
            continue;
        }
        if (c.id != kStaticId && formControls.Find(c.id))
            return kPageIdInUse;
        page.push_back(c);
    }
    if (!placeholder)
        return kPageNoPlaceholder;
    // The built controls keep pointers to their templates: the copies live
    // as long as the host.
    auto* kept = new std::vector<CtlTemplate>(std::move(page));
    // The guarded widget pointers in the form's set turn null with the host, but the template
    // pointers do not: TemplateOf must not be used for these ids after that.
    QObject::connect(host, &QObject::destroyed, [kept] { delete kept; });
    const DlgTemplate pageTemplate{tmpl.id, tmpl.title, tmpl.helpContext, std::span<const CtlTemplate>(*kept),
                                   tmpl.name};
    // A set of its own, as Build clears the one it is given and would wipe the form's.
    CControlSet built;
    if (!Build(pageTemplate, host, built, notify, nullptr)) {
        // Deleting a layout leaves its widgets alive, so the children are deleted separately.
        delete host->layout();
        qDeleteAll(host->findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
        return kPageBroken;
    }
    for (const CControlSet::Control& c : built.All()) {
        int id = c.id;
        // Named ids pass straight through. For an unnamed control a counter of 0 goes to 1 and
        // gives 0xFFFE, then 2 gives 0xFFFD; an id the form has is skipped. The counter belongs to
        // the caller, so a later page goes on from there. Each id joins the form's set before the
        // next is sought, so the search sees it.
        while (id == kStaticId || (id != c.id && formControls.Find(id))) {
            ++generatedCounter;
            id = ~generatedCounter & 0xFFFF;
        }
        ids.push_back(id);
        formControls.Add(id, c.widget, c.ctl);
    }
    for (const std::vector<int>& group : built.RadioGroups())
        formControls.AddRadioGroup(group);
    return 0;
}

// An empty gate lifts the restriction again.
bool SetSelectionGate(QWidget* box, std::function<bool()> gate)
{
    auto* edit = dynamic_cast<CMultiLineEdit*>(box);
    if (!edit)
        return false;
    edit->gate = std::move(gate);
    return true;
}

// Does nothing when the id is not found or replacement is null. The replacement must be a
// different widget, since the old one is deleted, and its signals are not connected to the form
// here.
void ReplaceControl(CControlSet& controls, int id, QWidget* replacement)
{
    QWidget* old = controls.Find(id);
    if (!old || !replacement)
        return;
    const CtlTemplate* ctl = controls.TemplateOf(id);
    QWidget* parent = old->parentWidget();
    replacement->setParent(parent);
    // The search goes into nested layouts, so the rows inside the grid are covered. The caller
    // owns the layout item handed back; deleting it does not delete the old widget.
    if (parent && parent->layout())
        delete parent->layout()->replaceWidget(old, replacement);
    // setParent hides a widget, so visibility is set again. isHidden tells whether the old control
    // itself was hidden; isVisible would also be false merely because the form is not shown yet.
    replacement->setVisible(!old->isHidden());
    replacement->setEnabled(old->isEnabled());
    replacement->setObjectName(old->objectName());
    // Keep the order of the set: the tab order follows it.
    const std::vector<CControlSet::Control> all = controls.All();
    const std::vector<std::vector<int>> radios = controls.RadioGroups();
    // The radio groups were copied above because this empties them as well.
    controls.Clear();
    for (const CControlSet::Control& c : all)
        controls.Add(c.id, c.id == id ? replacement : c.widget, c.id == id ? ctl : c.ctl);
    for (const std::vector<int>& group : radios)
        controls.AddRadioGroup(group);
    delete old;
    ChainFormTabOrder(controls);
}

// Works in three steps: collect the ids that sit on tab pages, list the widgets in their final
// order, then link each Tab stop to the one before it.
void ChainFormTabOrder(const CControlSet& controls, QWidget* after)
{
    const std::vector<CControlSet::Control> all = controls.All();
    std::set<int> onPages;
    for (const CControlSet::Control& c : all)
        if (auto* tabs = qobject_cast<CTabCtrl*>(c.widget))
            for (int page = 0; page < tabs->TabCount(); ++page)
                onPages.insert(tabs->PageControls(page).begin(), tabs->PageControls(page).end());
    std::vector<QWidget*> order;
    std::set<QDialogButtonBox*> boxes;
    std::function<void(QWidget*)> add = [&](QWidget* w) {
        if (!w)
            return;
        // The first button met brings in its whole box at that point; the box's other buttons find
        // it already in the set and add nothing.
        if (auto* box = qobject_cast<QDialogButtonBox*>(w->parentWidget())) {
            // The box lays its buttons out in the desktop's order.
            if (!boxes.insert(box).second || !box->layout())
                return;
            for (int i = 0; i < box->layout()->count(); ++i)
                if (QWidget* button = box->layout()->itemAt(i)->widget())
                    order.push_back(button);
            return;
        }
        order.push_back(w);
        // Recursive, so a tab control on a page is followed by its own pages in turn.
        if (auto* tabs = qobject_cast<CTabCtrl*>(w))
            for (int page = 0; page < tabs->TabCount(); ++page)
                for (int id : tabs->PageControls(page))
                    add(controls.Find(id));
    };
    // Page controls are left out here, as their tab control adds them; otherwise they would be
    // listed twice.
    for (const CControlSet::Control& c : all)
        if (c.id == kStaticId || !onPages.count(c.id))
            add(c.widget);
    QWidget* previous = after;
    for (QWidget* w : order) {
        // Labels and read-only lines are passed over: edit, label, button links edit straight to
        // button.
        if (!(w->focusPolicy() & Qt::TabFocus))
            continue;
        // Qt orders only widgets of one window. After a break the chain starts afresh from w, and
        // without after the first widget merely becomes the start.
        if (previous && previous->window() == w->window())
            QWidget::setTabOrder(previous, w);
        previous = w;
    }
}
