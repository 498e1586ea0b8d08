#include "ui/framework/FormPane.h"

#include "ui/framework/BaseChildFrame.h"

#include <QLayout>

void ReplaceControl(CControlSet& controls, int id, QWidget* replacement)
{
    QWidget* old = controls.Find(id);
    if (!old || !replacement)
        return;
    const CtlTemplate* ctl = controls.TemplateOf(id);
    QWidget* parent = old->parentWidget();
    replacement->setParent(parent);
    if (parent && parent->layout())
        delete parent->layout()->replaceWidget(old, replacement);
    replacement->setVisible(!old->isHidden());
    replacement->setEnabled(old->isEnabled());
    replacement->setObjectName(old->objectName());
    // Keep the order of the set: the tab order follows it.
    const std::vector<CControlSet::Control> all = controls.All();
    const std::vector<std::vector<int>> radios = controls.RadioGroups();
    controls.Clear();
    for (const CControlSet::Control& c : all)
        controls.Add(c.id, c.id == id ? replacement : c.widget, c.id == id ? ctl : c.ctl);
    for (const std::vector<int>& group : radios)
        controls.AddRadioGroup(group);
    delete old;
}

CFormPane::CFormPane() = default;
CFormPane::~CFormPane() = default;

bool CFormPane::CreateById(int templateId, CBaseChildFrame* owner, int horizontalMode, int verticalMode)
{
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
    if (!tmpl || layout()) {
        m_templateName.clear();
        m_templateId = 0;
        return false;
    }
    if (!CTemplateBuilder::Build(*tmpl, this, m_controls, [this](int id, int code) {
            if (!m_exchanging)
                OnControl(id, code);
        }, nullptr)) {
        delete layout();
        qDeleteAll(findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
        m_controls.Clear();
        m_templateName.clear();
        m_templateId = 0;
        return false;
    }
    if (parent)
        setParent(parent);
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
    const bool outer = m_exchanging;
    m_exchanging = true;  // the controls' own signals are no user's doing
    DoDataExchange(dx);
    m_exchanging = outer;
    return !dx.Failed();
}
