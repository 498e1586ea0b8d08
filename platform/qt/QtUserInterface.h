// The user-interface sink shown with real Qt boxes.
#pragma once

#include "platform/UserInterface.h"

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

class QLabel;

// While it lives, on the interface thread, a wait that pumps events drops
// the user's input to the windows instead of keeping it for after the
// wait, as a status box does: what was typed or clicked was meant for
// windows that could not answer then. A box shown inside the wait takes
// its input as usual, and a close still reaches the window, which answers it.
class CDiscardedUserInput : public QObject {
public:
    CDiscardedUserInput();
    ~CDiscardedUserInput() override;
    CDiscardedUserInput(const CDiscardedUserInput&) = delete;
    CDiscardedUserInput& operator=(const CDiscardedUserInput&) = delete;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> m_modalBefore;  // a dialog under the wait gets nothing either
    bool m_installed = false;
};

class CQtUserInterface : public IUserInterface {
public:
    int MessageBox(const std::string& text, MsgIcon icon, MsgButtons buttons, int defaultAnswer = 0) override;
    StatusBoxId CreateStatusBox(const std::string& text) override;
    void SetStatusBoxText(StatusBoxId box, const std::string& text) override;
    void DestroyStatusBox(StatusBoxId box) override;
    void SetStatusText(const std::string& text) override;
    void PushWaitText(const std::string& text) override;
    void PopWaitText() override;
    void Idle() override;
    void IdleAnswering() override;

    // The main window, owner of the boxes once it is shown; and where
    // status-bar text goes.
    void SetMainWindow(QWidget* window) { m_main = window; }
    // What a box is centred on: the modal dialog it belongs to (the Logon
    // dialog at start-up), else the main window once shown; none (the
    // screen's centre) before that.
    QWidget* BoxOwner() const;
    void SetStatusTextHandler(std::function<void(const std::string&)> handler) { m_statusHandler = std::move(handler); }

    // The least time between two texts of a box that reach the window.
    static constexpr uint64_t kTextIntervalMs = 100;

private:
    struct Box {
        QPointer<QLabel> label;
        std::string pending;   // the newest text
        std::string shown;     // the text the window shows
        uint64_t shownMs = 0;  // when a text last reached the window
    };
    void ShowPending(Box& box);

    QPointer<QWidget> m_main;
    std::function<void(const std::string&)> m_statusHandler;
    std::string m_statusText;             // what the status line says outside waits
    std::vector<std::string> m_waitTexts; // the innermost wait last
    std::map<StatusBoxId, Box> m_boxes;
    StatusBoxId m_next = 1;
};
