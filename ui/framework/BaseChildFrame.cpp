/*
 * Implements the child windows of the MDI area and the helpers that size, stagger and centre
 * windows. CreateFrame lets the derived frame build its panes, adds the frame hidden to the area
 * and sizes the client around the panes; CascadePlacement or RestorePlacement then shows it. A
 * resize reaches the client through the scroller and is passed on to the panes by ClientResized,
 * while commands go to the panes before the frame. SetMDIClient must have been called before
 * CreateFrame, which otherwise fails. DestroyFrame takes the window away at once and leaves its
 * deletion to the event loop.
 */
#include "ui/framework/BaseChildFrame.h"

#include "platform/LongWork.h"
#include "platform/SettingsStore.h"
#include "platform/UserInterface.h"
#include "resources/CommandIds.h"
#include "ui/framework/FormPane.h"
#include "ui/framework/HelpService.h"
#include "ui/framework/Icons.h"
#include "app/OrvantileApp.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QMdiArea>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <algorithm>
#include <cstring>

namespace {

// Turns null by itself when the area is destroyed, so MDIClient() answers null from then on rather
// than a dangling pointer.
QPointer<QMdiArea> g_mdiClient;

// The frame's client area; its size hint is the size its panes need.
class CFrameClient : public QWidget {
public:
    QSize sizeHint() const override { return m_hint.isValid() ? m_hint : QWidget::sizeHint(); }
    // Invalid until CreateFrame has measured the panes; the scroller passes it on as its own hint,
    // which is what adjustSize works from.
    QSize m_hint;
};

// Around the client area: a frame that the main window cannot hold whole
// (a large form at a high resolution) scrolls its client instead of
// cutting it off. As large as the client wants, no frame, no Tab stop.
class CFrameScroller : public QScrollArea {
public:
    CFrameScroller()
    {
        setFrameShape(QFrame::NoFrame);
        setFocusPolicy(Qt::NoFocus);
        // The client follows the frame's size down to its own minimum; those resizes are what
        // drives ClientResized.
        setWidgetResizable(true);
    }
    QSize sizeHint() const override { return widget() ? widget()->sizeHint() : QScrollArea::sizeHint(); }
    QSize minimumSizeHint() const override { return {0, 0}; }
};

// Room for a frame in the MDI client: none without one.
// Before the main window is first shown (a project opened at start-up) its
// client area has not been laid out: the size it holds is no size of its own.
bool HasClientSize(const QMdiArea& area)
{
    return area.isVisible() && area.viewport()->width() > 0;
}

// Without a laid-out area this answers QWIDGETSIZE_MAX both ways, so that callers taking the
// smaller of two sizes keep their own.
QSize MdiRoom()
{
    QMdiArea* area = MDIClient();
    return area && HasClientSize(*area) ? area->viewport()->size() : QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
}

template <class T>
void Put(std::string& out, T v)
{
    char bytes[sizeof(T)];
    std::memcpy(bytes, &v, sizeof(T));
    out.append(bytes, sizeof(T));
}

// Checks no bounds: the caller must make sure that the value lies wholly inside the string. The
// copy also allows offsets that are not aligned for T, such as an int32_t at 6.
template <class T>
T Take(const std::string& in, size_t at)
{
    T v;
    std::memcpy(&v, in.data() + at, sizeof(T));
    return v;
}

}  // namespace

// Written field by field, since the struct itself may hold padding after showState: 4 + 2 + 4 * 4
// bytes give the 22 of kPlacementSize.
std::string CWindowPlacementValue::Encode() const
{
    std::string out;
    Put(out, visible);
    Put(out, showState);
    Put(out, left);
    Put(out, top);
    Put(out, right);
    Put(out, bottom);
    return out;
}

std::optional<CWindowPlacementValue> CWindowPlacementValue::Decode(const std::string& bytes)
{
    // Longer values are accepted and the bytes after the first 22 ignored, because list frames
    // append data of their own.
    if (bytes.size() < kPlacementSize)
        return std::nullopt;
    CWindowPlacementValue v;
    v.visible = Take<uint32_t>(bytes, 0);
    // The offsets must follow the order and sizes used in Encode; the last field starts at 18 and
    // ends at 22.
    v.showState = Take<uint16_t>(bytes, 4);
    v.left = Take<int32_t>(bytes, 6);
    v.top = Take<int32_t>(bytes, 10);
    v.right = Take<int32_t>(bytes, 14);
    v.bottom = Take<int32_t>(bytes, 18);
    return v;
}

QMdiArea* MDIClient()
{
    return g_mdiClient.data();
}

void SetMDIClient(QMdiArea* area)
{
    g_mdiClient = area;
}

CBaseChildFrame::CBaseChildFrame() : m_client(new CFrameClient), m_scroller(new CFrameScroller)
{
    // Closing must not delete the frame: DestroyFrame does that, through deleteLater.
    setAttribute(Qt::WA_DeleteOnClose, false);
    // The program's icon until a kind sets its own.
    setWindowIcon(ResourceIcon(128));
    m_client->installEventFilter(this);
    m_scroller->setWidget(m_client);
    setWidget(m_scroller);
    connect(this, &QMdiSubWindow::windowStateChanged, this, &CBaseChildFrame::OnStateChanged);
    // A frame of one fixed size (an editor's form) is never maximized: over
    // a maximized window it opens as a framed window of its own, which a
    // maximized one would not be (no frame, the form alone in mid-window).
    connect(this, &QMdiSubWindow::aboutToActivate, this, [this] {
        // The option belongs to the whole area, so it is set anew before each activation to suit
        // the frame coming up.
        if (QMdiArea* area = mdiArea())
            area->setOption(QMdiArea::DontMaximizeSubWindowOnActivation, IsFixedSize());
    });
}

// Unset limits are equal too (-1 and -1), hence the test for -1 first: 400x300 for both limits is
// a fixed size, the defaults are not.
bool CBaseChildFrame::IsFixedSize() const
{
    return m_minTrack.width() != -1 && m_minTrack.height() != -1 && m_minTrack == m_maxTrack;
}

CBaseChildFrame::~CBaseChildFrame()
{
    // The base's destruction still changes state and sizes; nothing of ours may run then.
    disconnect(this, &QMdiSubWindow::windowStateChanged, this, nullptr);
    m_client->removeEventFilter(this);
    if (COrvantileApp* app = COrvantileApp::Get())
        app->RemoveChildFrame(this);
    // The list does not own the panes; they are children of the client widget and go with it.
    m_panes.clear();
}

// Answers false without an MDI area or when OnCreateFrame refuses; in both cases the frame has not
// been added to the area.
bool CBaseChildFrame::CreateFrame()
{
    QMdiArea* area = MDIClient();
    if (!area || !OnCreateFrame())
        return false;
    // Clears whatever title OnCreateFrame may have set, so a title has to be given after
    // CreateFrame.
    setWindowTitle(QString());
    // The client starts at the size of its panes, so later resizes stretch them.
    QRect bounds;
    // Unites the pane rectangles. QRect::right() is the last pixel inside, hence the + 1 below: a
    // pane at x = 10, 200 wide, ends at 209 and needs a client 210 wide.
    for (CFormPane* pane : m_panes)
        bounds |= pane->geometry();
    area->addSubWindow(this);
    hide();
    if (!bounds.isEmpty()) {
        static_cast<CFrameClient*>(m_client)->m_hint = QSize(bounds.right() + 1, bounds.bottom() + 1);
        adjustSize();
        m_client->resize(bounds.right() + 1, bounds.bottom() + 1);
    }
    // The baseline for ClientResized, which changes the panes by the difference from it; it has to
    // be taken after the sizing above.
    m_lastClientSize = m_client->size();
    // Reaches panes nested inside other panes too, not just the attached ones, and runs once
    // parents and sizes are settled.
    for (CFormPane* pane : findChildren<CFormPane*>())
        pane->OnInitForm();
    return true;
}

// The opener must be noted before this frame is activated, as the area would then name this frame
// as the current one. A later call keeps the first opener while that window exists.
void CBaseChildFrame::CascadePlacement()
{
    QMdiArea* area = mdiArea();
    if (area && !m_openedFrom && area->currentSubWindow() != this)
        m_openedFrom = area->currentSubWindow();
    if (area)
        StepOffOtherWindows(*this);
    show();
    if (area)
        area->setActiveSubWindow(this);
    for (CFormPane* pane : m_panes)
        pane->show();
    // The owner's flag is 1 while the frame is open and is written again on closing, so the
    // variable must live until DestroyFrame has run.
    if (m_ownerVariable)
        *m_ownerVariable = 1;
}

void CBaseChildFrame::CloseFrame()
{
    if (m_ownerVariable)
        *m_ownerVariable = 0;
    DestroyFrame();
}

void CBaseChildFrame::Close()
{
    CloseFrame();
}

// May be called again while already under way, for instance through a closing event; the flag
// makes the second call do nothing. Deletion waits for the event loop because the call often comes
// from the frame's own command handler, as with ID_FILE_CLOSE_WINDOW, which still has to return
// through this object.
void CBaseChildFrame::DestroyFrame()
{
    if (m_destroying)
        return;
    m_destroying = true;
    // However the window goes, its owner must not think it is still open.
    if (m_ownerVariable)
        *m_ownerVariable = 0;
    if (COrvantileApp* app = COrvantileApp::Get())
        app->RemoveChildFrame(this);
    // Activated before the window hides: hiding the active one lets the area
    // activate (and raise) whichever window comes next in its own list.
    QMdiArea* area = mdiArea();
    if (QMdiSubWindow* next = area && area->currentSubWindow() == this ? NextToActivate(*area) : nullptr)
        area->setActiveSubWindow(next);
    hide();
    // Only detaches the frame from the area; it does not delete it.
    if (area)
        area->removeSubWindow(this);
    deleteLater();
}

// Prefers the window this one was opened from, then goes back through the activation history.
// Hidden windows and frames already being destroyed are passed over; null means that nothing
// suitable is left.
QMdiSubWindow* CBaseChildFrame::NextToActivate(QMdiArea& area) const
{
    auto usable = [this](QMdiSubWindow* w) {
        auto* frame = dynamic_cast<CBaseChildFrame*>(w);
        return w && w != this && w->isVisible() && !(frame && frame->IsBeingDestroyed());
    };
    const QList<QMdiSubWindow*> history = area.subWindowList(QMdiArea::ActivationHistoryOrder);
    // The opener may still exist but have left this area, so it must also be in the area's list.
    if (usable(m_openedFrom) && area.subWindowList().contains(m_openedFrom.data()))
        return m_openedFrom.data();
    // The most recently activated first.
    for (auto it = history.crbegin(); it != history.crend(); ++it)
        if (usable(*it))
            return *it;
    return nullptr;
}

void CBaseChildFrame::closeEvent(QCloseEvent* event)
{
    // Qt must not carry out the close itself: the event is always refused, and Close() removes the
    // frame unless long work forbids it.
    event->ignore();
    if (!m_destroying && !RefusedInsideLongWork())
        Close();
}

// A bound of -1 is skipped. The maximum is applied after the minimum and wins if they conflict,
// and the room comes last: with a minimum width of 600 and a room of 500 the frame becomes 500
// wide and its client scrolls.
void CBaseChildFrame::SetWindowSizeClamped(int width, int height)
{
    if (m_minTrack.width() != -1)
        width = std::max(width, m_minTrack.width());
    if (m_maxTrack.width() != -1)
        width = std::min(width, m_maxTrack.width());
    if (m_minTrack.height() != -1)
        height = std::max(height, m_minTrack.height());
    if (m_maxTrack.height() != -1)
        height = std::min(height, m_maxTrack.height());
    // Never larger than the main window can show: the client scrolls.
    const QSize room = MdiRoom();
    resize(std::min(width, room.width()), std::min(height, room.height()));
}

void CBaseChildFrame::SetMinMaxSize(QSize minimum, QSize maximum)
{
    m_minTrack = minimum;
    m_maxTrack = maximum;
    ApplyTrackLimits();
}

void CBaseChildFrame::ApplyTrackLimits()
{
    const QSize minimum(std::max(0, m_minTrack.width()), std::max(0, m_minTrack.height()));
    // What the frame needs at least, its client keeps; the frame itself may
    // be as small as the main window's room, and its client then scrolls.
    const QSize edges = size() - m_scroller->size();
    // Takes the title bar and borders off the frame's minimum: 400x300 with edges of 8x30 leaves
    // 392x270 for the client. Unset bounds would go negative here and are raised to 0.
    m_client->setMinimumSize((minimum - edges).expandedTo(QSize(0, 0)));
    // The room is read once, at this call; a later resize of the main window does not change this
    // minimum.
    setMinimumSize(minimum.boundedTo(MdiRoom()));
    setMaximumSize(m_maxTrack.width() == -1 ? QWIDGETSIZE_MAX : m_maxTrack.width(),
                   m_maxTrack.height() == -1 ? QWIDGETSIZE_MAX : m_maxTrack.height());
}

// Template 0 never matches, and of several panes with the same id the one attached first is found.
CFormPane* CBaseChildFrame::FindCommandTarget(int templateId) const
{
    if (templateId == 0)
        return nullptr;
    for (CFormPane* pane : m_panes)
        if (pane->TemplateId() == templateId)
            return pane;
    return nullptr;
}

// The order of attachment is the order in which panes are offered commands. Qt hides a widget when
// it gets a new parent, so CascadePlacement shows the panes again.
void CBaseChildFrame::AttachCommandTarget(CFormPane* pane)
{
    if (!pane)
        return;
    m_panes.push_back(pane);
    pane->SetOwnerFrame(this);
    if (pane->parentWidget() != m_client)
        pane->setParent(m_client);
}

void CBaseChildFrame::BringToTop()
{
    raise();
}

void CBaseChildFrame::SetTitle(const std::string& title)
{
    setWindowTitle(QString::fromUtf8(title.c_str()));
}

std::string CBaseChildFrame::GetTitle() const
{
    return windowTitle().toStdString();
}

std::string CBaseChildFrame::PlacementBytes() const
{
    CWindowPlacementValue v;
    v.visible = isVisible() ? 1 : 0;
    v.showState = isMaximized() ? 1 : isMinimized() ? 0xFFFF : 0;
    // A minimised frame's own rectangle is its icon; keep the size it had.
    const QRect r = isMinimized() && m_normalRect.isValid() ? m_normalRect : geometry();
    // Right and bottom are stored as left + width and top + height, one past QRect's own edges, so
    // RestorePlacement gets the size back by plain subtraction: 10 and 210 give 200.
    v.left = r.left();
    v.top = r.top();
    v.right = r.left() + r.width();
    v.bottom = r.top() + r.height();
    return v.Encode();
}

void CBaseChildFrame::SavePlacement(const std::string& valueName)
{
    const std::string bytes = PlacementBytes();
    SettingsStore().SetBinary(valueName, bytes.data(), bytes.size());
}

// Hands back the whole value, including what follows the first 22 bytes; a missing, non-binary or
// short value gives nullopt.
std::optional<std::string> CBaseChildFrame::ReadPlacementValue(const std::string& valueName)
{
    const std::optional<SettingValue> value = SettingsStore().Get(valueName);
    if (!value || value->type != SettingType::binary || value->bytes.size() < kPlacementSize)
        return std::nullopt;
    return value->bytes;
}

bool CBaseChildFrame::RestorePlacement(const std::string& valueName, bool keepHidden, QSize defaultSize,
                                       QSize minimumSize, QSize maximumSize)
{
    if (const std::optional<std::string> bytes = ReadPlacementValue(valueName)) {
        // Decode cannot answer nullopt here, as ReadPlacementValue has already checked the length.
        const CWindowPlacementValue v = *CWindowPlacementValue::Decode(*bytes);
        if (isMaximized() || isMinimized())
            showNormal();
        SetWindowSizeClamped(v.right - v.left, v.bottom - v.top);
        // A place stored under a larger main window or another resolution
        // still opens with the whole frame, its title bar first, inside.
        const QSize room = MdiRoom();
        // Uses the size just set above, so the order matters. In a room 1000 wide, a frame 400
        // wide stored at 900 opens at 600; one wider than the room opens at 0, the inner max
        // keeping the clamp's upper bound from going below its lower one.
        move(std::clamp(v.left, 0, std::max(0, room.width() - width())),
             std::clamp(v.top, 0, std::max(0, room.height() - height())));
        if (v.visible != 0 && !keepHidden)
            show();
        else
            hide();
        // The stored flag is answered even when keepHidden left the frame hidden, so the caller
        // can still act on it.
        return v.visible != 0;
    }
    SetMinMaxSize(minimumSize, maximumSize);
    const QSize client = GetMDIClientSize();
    // Keeps the present width between the default and the client's, whichever is smaller: with 600
    // and 1000, a width of 300 becomes 600 and 1200 becomes 1000. Ordering the two keeps the range
    // valid when the client is smaller than the default.
    const int w = std::clamp(width(), std::min(defaultSize.width(), client.width()),
                             std::max(defaultSize.width(), client.width()));
    const int h = std::clamp(height(), std::min(defaultSize.height(), client.height()),
                             std::max(defaultSize.height(), client.height()));
    SetWindowSizeClamped(w, h);
    move(0, 0);
    return true;
}

void CBaseChildFrame::OnHelp()
{
    // Context 0 means that none was set and opens the contents instead.
    if (m_helpContext)
        HelpService().ShowHelp(m_helpContext, HelpCommand::context);
    else
        HelpService().ShowHelp(0, HelpCommand::contents);
}

bool CBaseChildFrame::OnCommand(uint32_t id)
{
    // Goes over a copy, because a handler may change the list of panes while it runs. The first
    // pane to answer true ends the search.
    for (CFormPane* pane : std::vector<CFormPane*>(m_panes))
        if (pane->OnCommand(id))
            return true;
    return OnFrameCommand(id);
}

bool CBaseChildFrame::OnUpdateCommand(CCmdUI& cmdUI)
{
    for (CFormPane* pane : m_panes)
        if (pane->OnUpdateCommand(cmdUI))
            return true;
    return OnFrameUpdateCommand(cmdUI);
}

bool CBaseChildFrame::HasCommand(uint32_t id)
{
    for (CFormPane* pane : m_panes)
        if (pane->HasCommand(id))
            return true;
    return FrameHasCommand(id);
}

// An override should pass the ids it does not handle on to this one, or Close and Help stop
// working in that frame.
bool CBaseChildFrame::OnFrameCommand(uint32_t id)
{
    switch (id) {
    case ID_FILE_CLOSE_WINDOW: Close(); return true;
    case ID_HELP: OnHelp(); return true;
    default: return false;
    }
}

bool CBaseChildFrame::OnFrameUpdateCommand(CCmdUI&)
{
    return false;
}

// Must name the same ids as OnFrameCommand handles.
bool CBaseChildFrame::FrameHasCommand(uint32_t id)
{
    return id == ID_FILE_CLOSE_WINDOW || id == ID_HELP;
}

void CBaseChildFrame::OnStateChanged(Qt::WindowStates oldState, Qt::WindowStates newState)
{
    const bool wasActive = oldState.testFlag(Qt::WindowActive);
    const bool isActive = newState.testFlag(Qt::WindowActive);
    // The signal also comes for minimizing and maximizing; the panes are told only when activation
    // really changed.
    if (wasActive != isActive)
        for (CFormPane* pane : m_panes)
            pane->ActivateToolTips(isActive);
}

void CBaseChildFrame::moveEvent(QMoveEvent* event)
{
    QMdiSubWindow::moveEvent(event);
    // Kept for PlacementBytes, which needs the last restored rectangle once the frame is
    // minimized.
    if (!isMinimized() && !isMaximized())
        m_normalRect = geometry();
}

void CBaseChildFrame::resizeEvent(QResizeEvent* event)
{
    QMdiSubWindow::resizeEvent(event);
    if (!isMinimized() && !isMaximized())
        m_normalRect = geometry();
}

bool CBaseChildFrame::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_client && event->type() == QEvent::Resize)
        ClientResized(static_cast<QResizeEvent*>(event)->size());
    return QMdiSubWindow::eventFilter(watched, event);
}

// Hands the change in client size on to the panes. Mode 0 stretches a pane, 2 shifts it sideways,
// 4 shifts it down, and others leave it in place: when the client grows from 400 to 450, mode 0
// moves the right edge by 50 and mode 2 the whole pane.
void CBaseChildFrame::ClientResized(QSize size)
{
    const SizeType t = isMinimized() ? SizeType::minimized : isMaximized() ? SizeType::maximized : SizeType::restored;
    // Neither the shrinking to an icon nor the return from it touches the panes, and
    // m_lastClientSize is kept, so that they are not squeezed and the next real resize counts from
    // the size before.
    if (t == SizeType::minimized || (t == SizeType::restored && m_lastSizeType == SizeType::minimized)) {
        m_lastSizeType = t;
        return;
    }
    // A zero size means that there is no baseline to measure from yet.
    if (!m_panes.empty() && m_lastClientSize.width() != 0 && m_lastClientSize.height() != 0) {
        const int dx = size.width() - m_lastClientSize.width();
        const int dy = size.height() - m_lastClientSize.height();
        for (CFormPane* pane : m_panes) {
            QRect r = pane->geometry();
            const QRect before = r;
            if (pane->HorizontalMode() == 0)
                r.setRight(r.right() + dx);
            else if (pane->HorizontalMode() == 2)
                r.translate(dx, 0);
            if (pane->VerticalMode() == 0)
                r.setBottom(r.bottom() + dy);
            else if (pane->VerticalMode() == 4)
                r.translate(0, dy);
            if (r != before) {
                pane->setGeometry(r);
                pane->update();
            }
        }
    }
    m_lastSizeType = t;
    m_lastClientSize = size;
}

namespace {

int CascadeStep(const QMdiSubWindow& frame)
{
    // At least 8, so that a style with no title bar height still gives a real step; the loops
    // below end only because the spot keeps moving.
    return std::max(frame.style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &frame), 8);
}

// Only visible windows at exactly this position count. The frame must be in an area; both callers
// check that first.
bool PlaceTaken(const QMdiSubWindow& frame, QPoint spot)
{
    for (QMdiSubWindow* other : frame.mdiArea()->subWindowList())
        if (other != &frame && other->isVisible() && other->pos() == spot)
            return true;
    return false;
}

}  // namespace

QPoint NextCascadePosition(const QMdiSubWindow& frame)
{
    QMdiArea* area = frame.mdiArea();
    if (!area)
        return {0, 0};
    const int step = CascadeStep(frame);
    const QSize room = area->viewport()->size();
    for (int k = 0;; ++k) {
        const QPoint spot(k * step, k * step);
        // The corner itself is tried even if the frame does not fit there. With a step of 30 and
        // windows at 0,0 and 30,30 the answer is 60,60, provided that the frame still fits.
        if (k > 0 && (spot.x() + frame.width() > room.width() || spot.y() + frame.height() > room.height()))
            return {0, 0};
        if (!PlaceTaken(frame, spot))
            return spot;
    }
}

void StepOffOtherWindows(QMdiSubWindow& frame)
{
    QMdiArea* area = frame.mdiArea();
    if (!area)
        return;
    const int step = CascadeStep(frame);
    const QSize room = area->viewport()->size();
    QPoint spot = frame.pos();
    while (PlaceTaken(frame, spot)) {
        // Moves on from the frame's present place, not from the corner, and changes nothing until
        // a free spot is found.
        spot += QPoint(step, step);
        if (spot.x() + frame.width() > room.width() || spot.y() + frame.height() > room.height())
            return;  // no free place that shows it whole: it stays
    }
    frame.move(spot);
}

// Falls back to the whole screen before the area is laid out, so that sizes worked out at start-up
// are usable; 0x0 only without a screen.
QSize GetMDIClientSize()
{
    if (QMdiArea* area = MDIClient(); area && HasClientSize(*area))
        return area->viewport()->size();
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        return screen->size();
    return {0, 0};
}

void CenterWindowInMDIClient(QWidget* window)
{
    QMdiArea* area = MDIClient();
    if (!window || !area)
        return;
    // Before the main window is shown (a login at start-up) its client area
    // has no place on the screen yet.
    if (window->parentWidget() != area->viewport() && !area->isVisible()) {
        CenterOnScreen(window);
        return;
    }
    const QSize client = area->viewport()->size();
    const QSize size = window->frameGeometry().size();
    // With a client 800 wide and a window of 1000 this gives -100, then 0, then -200 from the
    // right-edge check, and the max at the end brings it back to 0.
    int x = (client.width() - size.width()) / 2;
    if (x < 1)
        x = 0;
    if (x + size.width() > client.width())
        x = client.width() - size.width();
    int y = (client.height() - size.height()) / 2;
    if (y < 1)
        y = 0;
    if (y + size.height() > client.height())
        y = client.height() - size.height();
    // A window larger than the client keeps its title bar in it.
    x = std::max(x, 0);
    y = std::max(y, 0);
    QPoint at(x, y);
    // A child of the viewport is placed in the viewport's coordinates; other windows are taken to
    // be top-level and need screen coordinates.
    if (window->parentWidget() != area->viewport())
        at = area->viewport()->mapToGlobal(at);
    window->move(at);
}

void CenterOnScreen(QWidget* window)
{
    if (!window)
        return;
    QWidget* owner = window->parentWidget() ? window->parentWidget()->window() : nullptr;
    QScreen* screen = owner && owner->screen() ? owner->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // Measured with the window's frame and centred in the available area, which leaves out task
    // bars; move() also places the frame's corner, so the two agree.
    QRect r = window->frameGeometry();
    r.moveCenter(screen->availableGeometry().center());
    window->move(r.topLeft());
}

void OffsetWindow(QWidget* window, int dx, int dy)
{
    if (!window)
        return;
    window->move(window->pos() + QPoint(dx, dy));
    window->update();
}

void GrowWindow(QWidget* window, int dx, int dy)
{
    if (!window)
        return;
    // Negative amounts shrink the window; its minimum and maximum sizes still bound the result.
    window->resize(window->width() + dx, window->height() + dy);
    window->update();
}

void SetStatusText(const std::string& text)
{
    UI().SetStatusText(text);
}
