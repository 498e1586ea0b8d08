/*
 * Keeps a column of tabs at the left and one page of controls beside it, built from dialog
 * templates. AddPage builds a page, registers its controls with the form's control set and appends
 * it to both m_tabs and the page stack, so an index means the same in both; DeleteTab takes it out
 * of all three. m_current, below 0 once no tab is left, ties painting, keys and the shown page
 * together. Mouse and keys go through SelectByUser, which asks the change handler and emits the
 * signal, while SelectTab does neither.
 */
#include "ui/framework/TabCtrl.h"

#include <QFocusEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QStackedLayout>
#include <QStyleOptionFocusRect>

namespace {

// Left alone, the stack answers a height for a width from the shown page
// only when that page wraps a label, so the control shrank while such a
// page showed; it stays as tall as its tallest page.
class CPageStack : public QStackedLayout {
public:
    using QStackedLayout::QStackedLayout;
    int heightForWidth(int width) const override
    {
        return std::max(QStackedLayout::heightForWidth(width), sizeHint().height());
    }
};

}  // namespace

CTabCtrl::CTabCtrl(int id, CControlSet& formControls, CTemplateBuilder::Notify notify, QWidget* parent)
    : QWidget(parent), m_id(id), m_form(formControls), m_notify(std::move(notify))
{
    // 12 dialog units each way.
    const QFontMetrics fm(font());
    // Integer arithmetic from left to right: an average character width of 7 gives 84 / 4 = 21 and
    // then 42 pixels; a font height of 16 gives 192 / 8 = 24 and then 48.
    m_tabWidth = 12 * fm.averageCharWidth() / 4 * 2;
    m_askedTabWidth = m_tabWidth;
    m_tabHeight = 12 * fm.height() / 8 * 2;
    setFocusPolicy(Qt::StrongFocus);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(m_tabWidth + 2, 2, 2, 2);
    m_pageArea = new QWidget(this);
    m_pages = new CPageStack(m_pageArea);
    m_pages->setStackingMode(QStackedLayout::StackOne);
    row->addWidget(m_pageArea, 1);
}

CTabCtrl::~CTabCtrl()
{
    // The form's set must outlive this control. The ids go now, before the base class destroys the
    // pages with their widgets.
    for (const std::unique_ptr<Tab>& tab : m_tabs)
        for (int id : tab->ids)
            m_form.Remove(id);
}

int CTabCtrl::AddPage(const DlgTemplate* page)
{
    if (!page)
        return kPageNoTemplate;
    if (TabCount() >= kMaxTabs)
        return kPageBroken;
    auto tab = std::make_unique<Tab>();
    tab->page = new QWidget;
    // Nothing is in m_tabs or the stack yet, so a failed build leaves the tabs as they were and
    // its code goes to the caller.
    const int result = CTemplateBuilder::BuildInto(*page, m_id, tab->page, m_form, m_notify, tab->ids, m_generated);
    if (result != 0) {
        delete tab->page;  // and whatever it had made
        return result;
    }
    tab->title = page->title ? page->title : "";
    m_pages->addWidget(tab->page);
    m_tabs.push_back(std::move(tab));
    ChainTabOrder();
    Relayout();
    if (m_current < 0)
        SelectTab(0);
    else
        m_pages->setCurrentIndex(m_current);
    return TabCount() - 1;
}

void CTabCtrl::ChainTabOrder()
{
    // The pages' controls come right after the tabs, in the form's order.
    ChainFormTabOrder(m_form);
}

bool CTabCtrl::DeleteTab(int index)
{
    if (index < 0 || index >= TabCount())
        return false;
    std::unique_ptr<Tab> tab = std::move(m_tabs[size_t(index)]);
    // With three tabs and the last current, deleting the first moves m_current from 2 to 1, the
    // same page. Deleting the current tab shows the one after it, or, when it was the last, the
    // one before; deleting the only tab leaves -1 and hides the page area.
    m_tabs.erase(m_tabs.begin() + index);
    // The same page stays current when an earlier one goes.
    if (index < m_current || m_current >= TabCount())
        --m_current;
    // Out of the form's set before the widgets are deleted, so that no lookup there finds a dead
    // control.
    for (int id : tab->ids)
        m_form.Remove(id);
    m_pages->removeWidget(tab->page);
    delete tab->page;
    ChainTabOrder();
    ShowCurrent();
    Relayout();
    return true;
}

int CTabCtrl::FindTab(const std::string& title) const
{
    const QString wanted = QString::fromStdString(title);
    for (int i = 0; i < TabCount(); ++i)
        if (QString::fromStdString(m_tabs[size_t(i)]->title).compare(wanted, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

bool CTabCtrl::SelectTab(int index)
{
    if (index < 0 || index >= TabCount())
        return false;
    m_current = index;
    ShowCurrent();
    update();
    return true;
}

void CTabCtrl::ShowCurrent()
{
    // Each page keeps its controls' own visibility; only the current one shows.
    if (m_current >= 0 && m_current < TabCount())
        m_pages->setCurrentWidget(m_tabs[size_t(m_current)]->page);
    m_pageArea->setVisible(m_current >= 0);
    update();
}

void CTabCtrl::SelectByUser(int index)
{
    if (index < 0 || index >= TabCount() || index == m_current)
        return;
    // The handler is asked while the old page is still current. No handler counts as a refusal, so
    // one must be set for the user to change pages.
    if (!m_changing || !m_changing(index))
        return;
    SelectTab(index);
    emit selectionChanged(index);
}

std::string CTabCtrl::Title(int index) const
{
    return index >= 0 && index < TabCount() ? m_tabs[size_t(index)]->title : std::string();
}

void CTabCtrl::SetTabWidth(int pixels)
{
    // Kept apart from m_tabWidth, which Relayout may widen for a long title, so that the strip can
    // shrink again when that title goes.
    m_askedTabWidth = std::max(1, pixels);
    Relayout();
}

void CTabCtrl::SetTabHeight(int pixels)
{
    m_tabHeight = std::max(1, pixels);
    Relayout();
}

void CTabCtrl::SetTabIcon(int index, const QIcon& icon)
{
    if (index >= 0 && index < TabCount()) {
        m_tabs[size_t(index)]->icon = icon;
        Relayout();
    }
}

void CTabCtrl::ShowPageControl(int controlId, int tabIndex, bool show)
{
    if (tabIndex < 0 || tabIndex >= TabCount())
        return;
    const std::vector<int>& ids = m_tabs[size_t(tabIndex)]->ids;
    if (std::find(ids.begin(), ids.end(), controlId) == ids.end())
        return;
    // A control of a page that is not shown only remembers it.
    if (QWidget* w = m_form.Find(controlId))
        w->setVisible(show);
}

const std::vector<int>& CTabCtrl::PageControls(int index) const
{
    // A reference is returned, so a bad index needs an empty list that lives on. The reference to
    // a tab's list holds until that tab is deleted; adding tabs does not move it.
    static const std::vector<int> none;
    return index >= 0 && index < TabCount() ? m_tabs[size_t(index)]->ids : none;
}

QRect CTabCtrl::TabRect(int index) const
{
    // Starts one pixel below the top: with a height of 48 the first tab covers y 1 to 48 and the
    // second 49 to 96.
    return QRect(0, index * m_tabHeight + 1, m_tabWidth, m_tabHeight);
}

void CTabCtrl::Relayout()
{
    // As wide as asked, and wide enough for every title in bold, as the
    // current tab draws it.
    QFont bold = font();
    bold.setBold(true);
    const QFontMetrics fm(bold);
    m_tabWidth = m_askedTabWidth;
    // A tab with an icon draws no title, so it asks for no width. With 42 pixels asked and a bold
    // title of 80 the strip becomes 92 wide and the page area starts at 94.
    for (const std::unique_ptr<Tab>& tab : m_tabs)
        if (tab->icon.isNull())
            m_tabWidth = std::max(m_tabWidth, fm.horizontalAdvance(QString::fromStdString(tab->title)) + 12);
    layout()->setContentsMargins(m_tabWidth + 2, 2, 2, 2);
    setMinimumHeight(TabCount() * m_tabHeight + 4);
    update();
}

void CTabCtrl::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QPalette& pal = palette();
    const QRect page(m_tabWidth, 0, width() - m_tabWidth - 1, height() - 1);
    p.setPen(pal.color(QPalette::Light));
    p.drawLine(page.topLeft(), page.topRight());
    p.setPen(pal.color(QPalette::Shadow));
    p.drawLine(page.topRight(), page.bottomRight());
    p.drawLine(page.bottomLeft(), page.bottomRight());
    const QRect current = m_current >= 0 ? TabRect(m_current) : QRect();
    p.setPen(pal.color(QPalette::Light));
    if (current.isValid()) {
        // The page's left edge stays open beside the current tab, whose fill reaches one pixel
        // further right, so that tab and page look like one piece.
        p.drawLine(page.left(), page.top(), page.left(), current.top());
        p.drawLine(page.left(), current.bottom(), page.left(), page.bottom());
    } else {
        p.drawLine(page.topLeft(), page.bottomLeft());
    }
    for (int i = 0; i < TabCount(); ++i) {
        const QRect r = TabRect(i);
        const bool isCurrent = i == m_current;
        p.fillRect(r.adjusted(1, 1, isCurrent ? 1 : 0, 0), pal.brush(isCurrent ? QPalette::Window : QPalette::Button));
        p.setPen(pal.color(QPalette::Light));
        p.drawLine(r.left() + 2, r.top(), r.right(), r.top());
        p.drawLine(r.left(), r.top() + 2, r.left(), r.bottom() - 2);
        p.setPen(pal.color(QPalette::Shadow));
        p.drawLine(r.left() + 2, r.bottom(), r.right() - (isCurrent ? 0 : 1), r.bottom());
        const Tab& tab = *m_tabs[size_t(i)];
        const QRect inner = r.adjusted(5, 5, -5, -5);
        if (!tab.icon.isNull()) {
            tab.icon.paint(&p, QRect(r.left() + 4, r.center().y() - 8, 16, 16));
        } else {
            QFont f = font();
            f.setBold(isCurrent);
            p.setFont(f);
            p.setPen(pal.color(QPalette::ButtonText));
            p.drawText(r, Qt::AlignCenter | Qt::TextSingleLine, QString::fromStdString(tab.title));
        }
        if (isCurrent && hasFocus()) {
            QStyleOptionFocusRect focus;
            focus.initFrom(this);
            focus.rect = inner;
            style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &p, this);
        }
    }
}

void CTabCtrl::mousePressEvent(QMouseEvent* event)
{
    setFocus(Qt::MouseFocusReason);
    const QPoint pos = event->position().toPoint();
    if (pos.x() > m_tabWidth)
        return;
    for (int i = 0; i < TabCount(); ++i)
        if (TabRect(i).contains(pos) && i != m_current) {
            SelectByUser(i);
            return;
        }
}

void CTabCtrl::keyPressEvent(QKeyEvent* event)
{
    const int n = TabCount();
    if (n == 0 || (event->key() != Qt::Key_Left && event->key() != Qt::Key_Right)) {
        QWidget::keyPressEvent(event);
        return;
    }
    const int from = m_current < 0 ? 0 : m_current;
    // The ends wrap: of three tabs, Left from 0 gives (0 + 3 - 1) % 3 = 2 and Right from 2 gives
    // 0. With a single tab the target is the current one and SelectByUser does nothing.
    const int to = event->key() == Qt::Key_Left ? (from + n - 1) % n : (from + 1) % n;
    SelectByUser(to);
    // Accepted even when the change was refused, so the arrow key goes no further.
    event->accept();
}

void CTabCtrl::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    // The focus frame is drawn only while the control has focus, so gaining or losing it needs a
    // repaint.
    update();
}

void CTabCtrl::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    update();
}
