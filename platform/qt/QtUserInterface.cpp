#include "platform/qt/QtUserInterface.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMessageBox>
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

}  // namespace

QWidget* CQtUserInterface::BoxOwner() const
{
    if (QWidget* modal = QApplication::activeModalWidget())
        return modal;
    return m_main && m_main->isVisible() ? m_main.data() : nullptr;
}

int CQtUserInterface::MessageBox(const std::string& text, MsgIcon icon, MsgButtons buttons, int defaultAnswer)
{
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
    auto* dialog = new QDialog(BoxOwner(), Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(QStringLiteral("Orvantile"));
    auto* layout = new QVBoxLayout(dialog);
    auto* label = new QLabel(QString::fromUtf8(text.c_str()), dialog);
    label->setMinimumWidth(320);
    label->setWordWrap(true);
    layout->addWidget(label);
    dialog->setModal(false);
    dialog->show();
    QApplication::processEvents();
    const StatusBoxId id = m_next++;
    m_boxes[id] = label;
    return id;
}

void CQtUserInterface::SetStatusBoxText(StatusBoxId box, const std::string& text)
{
    auto it = m_boxes.find(box);
    if (it != m_boxes.end() && it->second) {
        it->second->setText(QString::fromUtf8(text.c_str()));
        QApplication::processEvents();
    }
}

void CQtUserInterface::DestroyStatusBox(StatusBoxId box)
{
    auto it = m_boxes.find(box);
    if (it == m_boxes.end())
        return;
    if (it->second)
        it->second->window()->close();
    m_boxes.erase(it);
}

void CQtUserInterface::SetStatusText(const std::string& text)
{
    if (m_statusHandler)
        m_statusHandler(text);
}

void CQtUserInterface::Idle()
{
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}
