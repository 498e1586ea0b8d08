// A pane of a child frame built from a dialog template (the same builder as
// the dialogs). Its frame owns it as a member and offers it every command
// before its own handlers.
#pragma once

#include "foundation/CommandTarget.h"
#include "ui/framework/DataExchange.h"
#include "ui/framework/TemplateBuilder.h"

#include <QWidget>
#include <string>

class CBaseChildFrame;

class CFormPane : public QWidget, public ICommandTarget {
    Q_OBJECT
public:
    CFormPane();
    ~CFormPane() override;

    // Every pane of this program is created with modes 0, 0 (stretches with
    // its frame). Horizontal mode 2 keeps the distance from the right edge,
    // vertical mode 4 from the bottom edge.
    bool CreateById(int templateId, CBaseChildFrame* owner, int horizontalMode = 0, int verticalMode = 0);
    bool CreateByName(const std::string& templateName, CBaseChildFrame* owner, int horizontalMode = 0,
                      int verticalMode = 0);
    bool CreateFromTemplate(const DlgTemplate* tmpl, QWidget* parent, int horizontalMode, int verticalMode);

    // Loads the controls from the members; runs once the frame is created.
    virtual void OnInitForm();

    void SetOwnerFrame(CBaseChildFrame* frame) { m_owner = frame; }
    CBaseChildFrame* GetOwnerFrame() const { return m_owner; }
    void Redraw();
    QSize GetClientSize() const { return size(); }
    QRect GetClientRect() const { return rect(); }
    virtual void ActivateToolTips(bool active) {}

    int TemplateId() const { return m_templateId; }
    const std::string& TemplateName() const { return m_templateName; }
    QSize TemplateSize() const { return m_templateSize; }
    int HorizontalMode() const { return m_horizontalMode; }
    int VerticalMode() const { return m_verticalMode; }

    QWidget* GetDlgItem(int id) const { return m_controls.Find(id); }
    const CControlSet& Controls() const { return m_controls; }
    bool UpdateData(bool saveAndValidate);

protected:
    // Enter presses the form's default button, as it does in a dialog.
    void keyPressEvent(QKeyEvent* event) override;
    virtual void DoDataExchange(CDataExchange& dx) {}
    // Button clicks and control notifications of the pane.
    virtual void OnControl(int id, int code) {}
    // For forms that put controls of their own in place of template ones
    // (tab controls, pickers) and build pages into themselves.
    CControlSet& EditableControls() { return m_controls; }
    CTemplateBuilder::Notify ControlNotify();

private:
    int m_templateId = 0;
    std::string m_templateName;
    CBaseChildFrame* m_owner = nullptr;
    QWidget* m_parentForTemplate = nullptr;
    QSize m_templateSize;
    int m_horizontalMode = 0;
    int m_verticalMode = 0;
    CControlSet m_controls;
    bool m_exchanging = false;
};
