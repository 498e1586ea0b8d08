#include "platform/qt/QtUserInterface.h"

#include "platform/Clock.h"
#include "platform/EndSignals.h"
#include "platform/LongWork.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <cstdio>
#include <QThread>
#include <QWindow>
#include <QVBoxLayout>

namespace {

QMessageBox::StandardButton ToQt(int answer)
{
    switch (answer) {
    case IDOK: return QMessageBox::Ok;
    case IDCANCEL: return QMessageBox::Cancel;
    case IDRETRY: return QMessageBox::Retry;
    case IDYES: return QMessageBox::Yes;
    case IDNO: return QMessageBox::No;
    default: return QMessageBox::NoButton;
    }
}

int FromQt(int button)
{
    switch (button) {
    case QMessageBox::Ok: return IDOK;
    case QMessageBox::Cancel: return IDCANCEL;
    case QMessageBox::Retry: return IDRETRY;
    case QMessageBox::Yes: return IDYES;
    case QMessageBox::No: return IDNO;
    default: return IDCANCEL;
    }
}

// The box of long work: it blocks every other window, and neither Escape
// nor the window manager closes it; only its work ends it.
class CStatusBoxDialog : public QDialog {
public:
    explicit CStatusBoxDialog(QWidget* owner)
        : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
    {
    }
    void End()
    {
        m_ending = true;
        close();
    }

protected:
    void keyPressEvent(QKeyEvent* event) override { event->accept(); }
    void closeEvent(QCloseEvent* event) override
    {
        if (m_ending)
            QDialog::closeEvent(event);
        else
            event->ignore();
    }
    void reject() override
    {
        if (m_ending)
            QDialog::reject();
    }

private:
    bool m_ending = false;
};

bool IsUserInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Shortcut:
    case QEvent::ContextMenu:
    case QEvent::InputMethod:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd: return true;
    default: return false;
    }
}

}  // namespace

CDiscardedUserInput::CDiscardedUserInput()
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread())
        return;
    m_modalBefore = QApplication::activeModalWidget();
    app->installEventFilter(this);
    m_installed = true;
}

CDiscardedUserInput::~CDiscardedUserInput()
{
    if (m_installed)
        if (QCoreApplication* app = QCoreApplication::instance())
            app->removeEventFilter(this);
}

bool CDiscardedUserInput::eventFilter(QObject* watched, QEvent* event)
{
    const bool shortcut = event->type() == QEvent::ShortcutOverride;
    if (!shortcut && !IsUserInput(event->type()))
        return false;
    // A box opened inside the wait (the word a close gets) is answered.
    QWidget* modal = QApplication::activeModalWidget();
    if (modal && modal != m_modalBefore) {
        if (auto* widget = qobject_cast<QWidget*>(watched); widget && widget->window() == modal)
            return false;
        if (auto* window = qobject_cast<QWindow*>(watched); window && window == modal->windowHandle())
            return false;
    }
    // Taken here: no accelerator or menu key acts on it either.
    if (shortcut)
        event->accept();
    return true;
}

QWidget* CQtUserInterface::BoxOwner() const
{
    if (QWidget* modal = QApplication::activeModalWidget())
        return modal;
    return m_main && m_main->isVisible() ? m_main.data() : nullptr;
}

int CQtUserInterface::MessageBox(const std::string& text, MsgIcon icon, MsgButtons buttons, int defaultAnswer)
{
    // Ending on a signal: a box would wait for nobody. Its text goes to
    // stderr and its default answer holds.
    if (EndingUnattended()) {
        std::fprintf(stderr, "Orvantile: %s\n", text.c_str());
        return DefaultAnswer(buttons, defaultAnswer);
    }
    QMessageBox box(BoxOwner());
    box.setWindowTitle(QStringLiteral("Orvantile"));
    box.setText(QString::fromUtf8(text.c_str()));
    switch (icon) {
    case MsgIcon::none: box.setIcon(QMessageBox::NoIcon); break;
    case MsgIcon::exclamation: box.setIcon(QMessageBox::Warning); break;
    case MsgIcon::information: box.setIcon(QMessageBox::Information); break;
    case MsgIcon::question: box.setIcon(QMessageBox::Question); break;
    case MsgIcon::stop: box.setIcon(QMessageBox::Critical); break;
    }
    QMessageBox::StandardButtons set;
    switch (buttons) {
    case MsgButtons::ok: set = QMessageBox::Ok; break;
    case MsgButtons::okCancel: set = QMessageBox::Ok | QMessageBox::Cancel; break;
    case MsgButtons::retryCancel: set = QMessageBox::Retry | QMessageBox::Cancel; break;
    case MsgButtons::yesNo: set = QMessageBox::Yes | QMessageBox::No; break;
    case MsgButtons::yesNoCancel: set = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel; break;
    }
    box.setStandardButtons(set);
    box.setDefaultButton(ToQt(DefaultAnswer(buttons, defaultAnswer)));
    const int answer = FromQt(box.exec());
    // The control the box was about takes the focus next: the window shows
    // where it is, as after a move with the keyboard.
    if (QWidget* owner = box.parentWidget())
        owner->window()->setAttribute(Qt::WA_KeyboardFocusChange);
    return answer;
}

StatusBoxId CQtUserInterface::CreateStatusBox(const std::string& text)
{
    auto* dialog = new CStatusBoxDialog(BoxOwner());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(QStringLiteral("Orvantile"));
    auto* layout = new QVBoxLayout(dialog);
    auto* label = new QLabel(QString::fromUtf8(text.c_str()), dialog);
    label->setMinimumWidth(320);
    label->setWordWrap(true);
    layout->addWidget(label);
    // The work pumps events while it runs: input reaches this box alone.
    dialog->setWindowModality(Qt::ApplicationModal);
    // Kept before the count rises: a failed allocation leaves no long work
    // that no DestroyStatusBox would end.
    const StatusBoxId id = m_next++;
    Box& box = m_boxes[id];
    box.label = label;
    box.pending = box.shown = text;
    box.shownMs = Clock().MonotonicMs();
    BeginLongWork();
    dialog->show();
    QApplication::processEvents();
    return id;
}

void CQtUserInterface::ShowPending(Box& box)
{
    box.shownMs = Clock().MonotonicMs();
    if (box.label && box.shown != box.pending) {
        box.shown = box.pending;
        box.label->setText(QString::fromUtf8(box.shown.c_str()));
    }
}

void CQtUserInterface::SetStatusBoxText(StatusBoxId id, const std::string& text)
{
    auto it = m_boxes.find(id);
    if (it == m_boxes.end() || !it->second.label)
        return;
    Box& box = it->second;
    box.pending = text;
    // A text a record would cost the work more than the copy: a few a
    // second reach the window, and the box ends showing the last.
    if (Clock().MonotonicMs() - box.shownMs < kTextIntervalMs)
        return;
    ShowPending(box);
    QApplication::processEvents();
}

void CQtUserInterface::DestroyStatusBox(StatusBoxId id)
{
    auto it = m_boxes.find(id);
    if (it == m_boxes.end())
        return;
    Box& box = it->second;
    if (box.label) {
        if (box.shown != box.pending) {
            ShowPending(box);
            box.label->repaint();
        }
        static_cast<CStatusBoxDialog*>(box.label->window())->End();
    }
    m_boxes.erase(it);
    EndLongWork();
}

void CQtUserInterface::SetStatusText(const std::string& text)
{
    m_statusText = text;
    if (m_statusHandler && m_waitTexts.empty())
        m_statusHandler(text);
}

void CQtUserInterface::PushWaitText(const std::string& text)
{
    m_waitTexts.push_back(text);
    if (m_statusHandler)
        m_statusHandler(text);
}

void CQtUserInterface::PopWaitText()
{
    if (m_waitTexts.empty())
        return;
    m_waitTexts.pop_back();
    if (m_statusHandler)
        m_statusHandler(m_waitTexts.empty() ? m_statusText : m_waitTexts.back());
}

void CQtUserInterface::Idle()
{
    const CLongWorkScope work;
    if (QThread::currentThread() != qApp->thread()) {
        QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        return;
    }
    const CDiscardedUserInput dropped;
    QApplication::processEvents();
}

void CQtUserInterface::IdleAnswering()
{
    // The stoppable work keeps the count: one more here would make it
    // unstoppable.
    QApplication::processEvents();
}
