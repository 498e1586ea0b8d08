/*
 * Builds a widget from a dialog template, moves data between its controls and the members of
 * derived classes, and passes control notifications on to OnControl. The two named entry points
 * record the template's id or name and the owner, then share one build routine that clears the id
 * and name again on failure. While an exchange runs, a flag holds notifications back, so values
 * set by the program do not look like user input.
 */
#include "ui/framework/FormPane.h"

#include "ui/framework/BaseChildFrame.h"

#include <QKeyEvent>
#include <QLayout>
#include <QPushButton>

CFormPane::CFormPane() = default;
CFormPane::~CFormPane() = default;

bool CFormPane::CreateById(int templateId, CBaseChildFrame* owner, int horizontalMode, int verticalMode)
{
    // Set before the build, because the build derives the object name from it.
    m_templateId = templateId;
    m_templateName.clear();
    m_owner = owner;
    return CreateFromTemplate(FindDialogTemplate(templateId), owner ? owner->ClientArea() : nullptr, horizontalMode,
                              verticalMode);
}

bool CFormPane::CreateByName(const std::string& templateName, CBaseChildFrame* owner, int horizontalMode,
                             int verticalMode)
{
    m_templateName = templateName;
    m_templateId = 0;
    m_owner = owner;
    return CreateFromTemplate(FindDialogTemplate(templateName), owner ? owner->ClientArea() : nullptr, horizontalMode,
                              verticalMode);
}

bool CFormPane::CreateFromTemplate(const DlgTemplate* tmpl, QWidget* parent, int horizontalMode, int verticalMode)
{
    // A pane is built only once: an existing layout means the controls are already there.
    if (!tmpl || layout()) {
        m_templateName.clear();
        m_templateId = 0;
        return false;
    }
    if (!CTemplateBuilder::Build(*tmpl, this, m_controls, [this](int id, int code) {
            // Tested when the notification arrives, not when the handler is made, so one handler
            // serves inside and outside an exchange.
            if (!m_exchanging)
                OnControl(id, code);
        }, nullptr)) {
        // Takes a half-made build apart. With the layout gone, a later attempt passes the check at
        // the top again.
        delete layout();
        qDeleteAll(findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
        m_controls.Clear();
        m_templateName.clear();
        m_templateId = 0;
        return false;
    }
    if (parent)
        setParent(parent);
    // Panes found by name have id 0 and get no object name; id 120 would give "pane120".
    if (m_templateId != 0)
        setObjectName(QStringLiteral("pane%1").arg(m_templateId));
    adjustSize();
    m_templateSize = size();
    m_horizontalMode = horizontalMode;
    m_verticalMode = verticalMode;
    return true;
}

CTemplateBuilder::Notify CFormPane::ControlNotify()
{
    return [this](int id, int code) {
        if (!m_exchanging)
            OnControl(id, code);
    };
}

void CFormPane::OnInitForm()
{
    UpdateData(false);
}

void CFormPane::Redraw()
{
    repaint();
}

bool CFormPane::UpdateData(bool saveAndValidate)
{
    CDataExchange dx(m_controls, saveAndValidate);
    // Restoring the former value rather than false keeps notifications held back when one
    // UpdateData runs inside another.
    const bool outer = m_exchanging;
    m_exchanging = true;  // the controls' own signals are no user's doing
    DoDataExchange(dx);
    m_exchanging = outer;
    return !dx.Failed();
}

void CFormPane::keyPressEvent(QKeyEvent* event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Enter on the number pad arrives with the keypad modifier, so that one is let through;
    // Ctrl+Enter and the like go to the base class.
    if (enter && !(event->modifiers() & ~Qt::KeypadModifier)) {
        for (QPushButton* button : findChildren<QPushButton*>()) {
            if (button->isDefault() && button->isEnabled() && button->isVisible()) {
                button->click();
                return;
            }
        }
    }
    QWidget::keyPressEvent(event);
}
