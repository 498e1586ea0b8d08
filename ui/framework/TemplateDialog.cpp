#include "ui/framework/TemplateDialog.h"

#include "platform/UserInterface.h"
#include "ui/framework/BaseChildFrame.h"
#include "ui/framework/HelpService.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QBoxLayout>
#include <QComboBox>
#include <QLayout>
#include <QDialogButtonBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>

namespace {
QPointer<QWidget> g_mainWindow;
}

QWidget* MainWindow()
{
    return g_mainWindow.data();
}

void SetMainWindow(QWidget* window)
{
    g_mainWindow = window;
}

CTemplateDialog::CTemplateDialog(int templateId, QWidget* parent) : QDialog(parent ? parent : MainWindow())
{
    m_templateId = templateId;
    Construct(FindDialogTemplate(templateId));
}

CTemplateDialog::CTemplateDialog(const DlgTemplate& tmpl, QWidget* parent) : QDialog(parent ? parent : MainWindow())
{
    m_templateId = tmpl.id;
    Construct(&tmpl);
}

void CTemplateDialog::Construct(const DlgTemplate* tmpl)
{
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    if (!tmpl)
        return;
    setWindowTitle(QString::fromUtf8(tmpl->title));
    m_helpContext = tmpl->helpContext;
    m_buttons = new QDialogButtonBox(Qt::Horizontal, this);
    m_built = CTemplateBuilder::Build(*tmpl, this, m_controls, [this](int id, int code) { Dispatch(id, code); },
                                      m_buttons);
    setSizeGripEnabled(false);
    // The dialog look: a close button only, and the content's own size
    // unless a text box or a list can use more room.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    // Wide enough for its title beside the title bar's icon and buttons.
    if (auto* box = qobject_cast<QBoxLayout*>(layout())) {
        QFont bold = font();
        bold.setBold(true);
        const QFontMetrics fm(bold);
        box->addStrut(fm.horizontalAdvance(windowTitle()) + 8 * fm.height() + 8);
    }
    bool grows = false;
    for (int id : m_controls.Ids())
        grows = grows || qobject_cast<QAbstractScrollArea*>(m_controls.Find(id)) != nullptr;
    if (!grows && layout())
        layout()->setSizeConstraint(QLayout::SetFixedSize);
}

void CTemplateDialog::Dispatch(int id, int code)
{
    if (m_exchanging)
        return;
    if (code == kNotifyClicked && id == IDOK && qobject_cast<QAbstractButton*>(m_controls.Find(id)))
        OnOK();
    else if (code == kNotifyClicked && id == IDCANCEL && qobject_cast<QAbstractButton*>(m_controls.Find(id)))
        OnCancel();
    else if (code == kNotifyClicked && id == 9 && qobject_cast<QAbstractButton*>(m_controls.Find(id)))
        OnHelpRequest();
    else
        OnControl(id, code);
}

int CTemplateDialog::DoModal()
{
    if (!m_built)
        return -1;
    if (!OnInitDialog())
        return IDCANCEL;
    adjustSize();
    // Over a main window that is not shown yet (the login of a project named
    // at start-up) the dialog stands in the middle of the screen.
    QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr;
    if (!owner || !owner->isVisible())
        CenterOnScreen(this);
    return exec();
}

void CTemplateDialog::EndDialog(int result)
{
    done(result);
}

bool CTemplateDialog::UpdateData(bool saveAndValidate)
{
    CDataExchange dx(m_controls, saveAndValidate);
    const bool outer = m_exchanging;
    m_exchanging = true;  // the controls' own signals are no user's doing
    DoDataExchange(dx);
    m_exchanging = outer;
    return !dx.Failed();
}

bool CTemplateDialog::OnInitDialog()
{
    UpdateData(false);
    return true;
}

void CTemplateDialog::OnOK()
{
    if (UpdateData(true))
        EndDialog(IDOK);
}

void CTemplateDialog::OnCancel()
{
    EndDialog(IDCANCEL);
}

void CTemplateDialog::reject()
{
    OnCancel();
}

void CTemplateDialog::OnHelpRequest()
{
    if (m_helpContext)
        HelpService().ShowHelp(m_helpContext, HelpCommand::context);
    else
        HelpService().ShowHelp(0, HelpCommand::contents);
}

void CTemplateDialog::setVisible(bool visible)
{
    if (visible && !isVisible()) {
        // Filled by now: each picker as wide as what it offers.
        for (QComboBox* combo : findChildren<QComboBox*>())
            combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
        if (layout())
            layout()->activate();
        if (const QSize hint = sizeHint(); hint.width() > width() || hint.height() > height())
            resize(size().expandedTo(hint));
    }
    QDialog::setVisible(visible);
}

void CTemplateDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Opened from the keyboard as often as not: the field with the focus
    // shows it from the start, not only after a Tab.
    setAttribute(Qt::WA_KeyboardFocusChange);
    // The box the dialog opens in starts with its text selected, so that
    // typing replaces what it proposes.
    QWidget* first = focusWidget();
    for (QWidget* w = nextInFocusChain(); !first && w && w != this; w = w->nextInFocusChain())
        if ((w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && w->isVisibleTo(this))
            first = w;
    if (auto* edit = qobject_cast<QLineEdit*>(first)) {
        edit->setFocus(Qt::TabFocusReason);
        edit->selectAll();
    }
}

void CTemplateDialog::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_F1 && event->modifiers() == Qt::NoModifier) {
        OnHelpRequest();
        return;
    }
    QDialog::keyPressEvent(event);
}
