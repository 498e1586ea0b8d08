// The MDI child frame base: panes offered every command first, size
// limits, the 22-byte placement value, help context, modal flag and the
// document-update hook.
#pragma once

#include "app/FrameRegistry.h"
#include "foundation/CommandTarget.h"

#include <QMdiSubWindow>
#include <QPointer>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class CFormPane;
class QMdiArea;

constexpr size_t kPlacementSize = 22;

// The fields of a placement value (machine byte order).
struct CWindowPlacementValue {
    uint32_t visible = 0;
    uint16_t showState = 0;  // 1 maximised, 0xFFFF minimised, 0 otherwise
    int32_t left = 0, top = 0, right = 0, bottom = 0;

    std::string Encode() const;
    // nullopt when the value is shorter than 22 bytes.
    static std::optional<CWindowPlacementValue> Decode(const std::string& bytes);
};

class CBaseChildFrame : public QMdiSubWindow, public ICommandTarget, public IRegisteredFrame {
    Q_OBJECT
public:
    CBaseChildFrame();
    ~CBaseChildFrame() override;

    // Creates the window in the MDI client area; the derived frame builds its
    // panes in OnCreateFrame. Then every pane loads its controls.
    virtual bool CreateFrame();
    virtual void CascadePlacement();
    virtual void CloseFrame();
    virtual void Close();
    virtual void SetWindowSizeClamped(int width, int height);
    virtual void SetMinMaxSize(QSize minimum, QSize maximum);  // -1: no bound
    virtual CFormPane* FindCommandTarget(int templateId) const;
    virtual void AttachCommandTarget(CFormPane* pane);
    virtual void BringToTop();
    virtual void SetTitle(const std::string& title);
    virtual std::string GetTitle() const;
    virtual void SetOwnerVariable(int32_t* flag) { m_ownerVariable = flag; }
    virtual bool IsModal() const { return m_modal; }
    virtual void SetModal(bool modal) { m_modal = modal; }
    virtual void SetHelpContext(uint32_t context) { m_helpContext = context; }
    virtual uint32_t GetHelpContext() const { return m_helpContext; }
    virtual void SavePlacement(const std::string& valueName);
    // Answers the stored visible flag, or true when no usable value was stored.
    virtual bool RestorePlacement(const std::string& valueName, bool keepHidden, QSize defaultSize, QSize minimumSize,
                                  QSize maximumSize);
    void OnDocUpdate(int code, void* argument) override {}
    void OnHelp();
    // The stored value when it is at least 22 bytes long.
    static std::optional<std::string> ReadPlacementValue(const std::string& valueName);

    // Removes the window now and deletes the frame once control returns to
    // the event loop. The window that was active goes back to the one it
    // was opened from, or else to the one activated before it.
    void DestroyFrame() override;
    // The child window that was active when this one was first shown.
    QMdiSubWindow* OpenedFrom() const { return m_openedFrom.data(); }
    bool IsBeingDestroyed() const { return m_destroying; }
    void RedrawFrame() override { repaint(); }

    const std::vector<CFormPane*>& Panes() const { return m_panes; }
    QWidget* ClientArea() const { return m_client; }
    QSize MinimumTrackSize() const { return m_minTrack; }
    QSize MaximumTrackSize() const { return m_maxTrack; }
    // One size only, never maximized: the tracking sizes say so, or the
    // kind does, for a frame activated before its size is known.
    virtual bool IsFixedSize() const;

    // Routing: the panes in attach order, then the frame's own handlers.
    bool OnCommand(uint32_t id) final;
    bool OnUpdateCommand(CCmdUI& cmdUI) final;
    bool HasCommand(uint32_t id) final;

protected:
    virtual bool OnCreateFrame() { return true; }
    virtual bool OnFrameCommand(uint32_t id);
    virtual bool OnFrameUpdateCommand(CCmdUI& cmdUI);
    virtual bool FrameHasCommand(uint32_t id);

    // The 22 bytes of the current placement; list frames append to them.
    std::string PlacementBytes() const;

    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void ClientResized(QSize size);
    void ApplyTrackLimits();
    void OnStateChanged(Qt::WindowStates oldState, Qt::WindowStates newState);
    QMdiSubWindow* NextToActivate(QMdiArea& area) const;

    QWidget* m_client;
    class QScrollArea* m_scroller;
    std::vector<CFormPane*> m_panes;
    QSize m_minTrack{-1, -1};
    QSize m_maxTrack{-1, -1};
    int32_t* m_ownerVariable = nullptr;
    bool m_modal = false;
    uint32_t m_helpContext = 0;
    bool m_destroying = false;
    enum class SizeType { restored, minimized, maximized };
    SizeType m_lastSizeType = SizeType::restored;
    QSize m_lastClientSize{0, 0};
    QRect m_normalRect;
    QPointer<QMdiSubWindow> m_openedFrom;
};

// The main window's MDI client area, where child frames live.
QMdiArea* MDIClient();
void SetMDIClient(QMdiArea* area);

// Window helpers.
void CenterWindowInMDIClient(QWidget* window);
// A top-level window in the middle of its owner's screen (the primary one
// without an owner).
void CenterOnScreen(QWidget* window);
QSize GetMDIClientSize();
// The next cascade position for a window of the frame's size: a title
// bar's height down and right from the corner for each spot another
// window's corner takes; the corner itself when no free spot keeps the
// whole window inside the area.
QPoint NextCascadePosition(const QMdiSubWindow& frame);
// A window about to open exactly over another moves down and right by a
// title bar's height (as often as needed, while the area still shows it whole).
void StepOffOtherWindows(QMdiSubWindow& frame);
void OffsetWindow(QWidget* window, int dx, int dy);
void GrowWindow(QWidget* window, int dx, int dy);
void SetStatusText(const std::string& text);
