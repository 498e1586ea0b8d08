// The modal dialogs of the eight workflow event kinds, and the service
// through which the events open them.
#pragma once

#include "model/ModelServices.h"
#include "ui/framework/TemplateDialog.h"

class CDBDoc;
class CDefectEvent;
class CDateEdit;
class CRecordCombo;
class CUserCombo;

class CDefectEventDialog : public CTemplateDialog {
    Q_OBJECT
public:
    // Built on the template of the event's kind; view mode until SetEvent.
    CDefectEventDialog(uint16_t eventType, QWidget* parent = nullptr);
    // Keeps the three; mode 1 edits, 2 views. The event stays the caller's.
    void SetEvent(CDBDoc* doc, uint16_t mode, CDefectEvent* event);

    bool OnInitDialog() override;
    // OK and the two save-and-continue buttons: in edit mode the controls
    // are checked and written into the event, then the dialog ends with
    // the button's result; in view mode it ends with 1.
    void OnOK() override;
    void Finish(int result);

protected:
    void OnControl(int id, int code) override;

private:
    bool Validate();
    void StoreToEvent();
    void SetVerifyButtons(bool passed);
    void HideButton(int id);
    void DisableControls(std::initializer_list<int> ids);

    uint16_t m_type;
    CDBDoc* m_doc = nullptr;
    CDefectEvent* m_event = nullptr;
    uint16_t m_mode = 2;
    CUserCombo* m_user = nullptr;
    CDateEdit* m_date = nullptr;
    CRecordCombo* m_resolution = nullptr;
    CDateEdit* m_completion = nullptr;
};

class CQtEventDialogService : public IEventDialogService {
public:
    int RunEventDialog(CDBDocBase& doc, uint16_t mode, CDefectEvent& event) override;
};
