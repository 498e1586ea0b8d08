// A modal dialog built from a dialog template: data exchange on opening and
// on OK, F1 for its help context, buttons and notifications by control id.
#pragma once

#include "ui/framework/DataExchange.h"
#include "ui/framework/TemplateBuilder.h"

#include <QDialog>

class QDialogButtonBox;

class CTemplateDialog : public QDialog {
    Q_OBJECT
public:
    // parent null: the main window.
    explicit CTemplateDialog(int templateId, QWidget* parent = nullptr);
    explicit CTemplateDialog(const DlgTemplate& tmpl, QWidget* parent = nullptr);

    bool IsBuilt() const { return m_built; }
    int TemplateId() const { return m_templateId; }
    // Runs the dialog; IDOK, IDCANCEL or the value given to EndDialog. A
    // dialog whose template is missing answers -1 at once.
    int DoModal();
    void EndDialog(int result);

    QWidget* GetDlgItem(int id) const { return m_controls.Find(id); }
    const CControlSet& Controls() const { return m_controls; }
    uint32_t GetHelpContext() const { return m_helpContext; }
    void SetHelpContext(uint32_t context) { m_helpContext = context; }

    // false when a check failed (its message was shown).
    bool UpdateData(bool saveAndValidate);

    // Opening, OK and Cancel; public so that tests and owners can drive them.
    virtual bool OnInitDialog();
    virtual void OnOK();
    virtual void OnCancel();

protected:
    virtual void DoDataExchange(CDataExchange& dx) {}
    // Buttons other than OK and Cancel, check and radio clicks, selection
    // and text changes.
    virtual void OnControl(int id, int code) {}
    virtual void OnHelpRequest();
    // For dialogs that put controls of their own in place of template ones.
    CControlSet& EditableControls() { return m_controls; }

    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void setVisible(bool visible) override;
    void reject() override;

private:
    void Construct(const DlgTemplate* tmpl);
    void Dispatch(int id, int code);

    int m_templateId = 0;
    bool m_built = false;
    uint32_t m_helpContext = 0;
    CControlSet m_controls;
    bool m_exchanging = false;
    QDialogButtonBox* m_buttons = nullptr;
};

// The window that owns dialogs and boxes: the main frame when there is one.
QWidget* MainWindow();
void SetMainWindow(QWidget* window);
