// The bases of every record editor window: the frame that holds one form
// and cannot be maximized, the form with the Close, Add, Next, Previous and
// Locked By? buttons over a record editor model, the "Locked By" dialog,
// and the helpers that open child frames and put custom controls in place
// of template ones.
#pragma once

#include "resources/DialogIds.h"
#include "ui/framework/BaseChildFrame.h"
#include "ui/framework/FormPane.h"
#include "ui/framework/TemplateDialog.h"
#include "ui/framework/WindowRegistry.h"

#include <string>
#include <vector>

class CRecordEditorModel;

class CRecordFrame : public CBaseChildFrame {
    Q_OBJECT
public:
    CRecordFrame();
    ~CRecordFrame() override;
    virtual void ShowFrame() { show(); }
    // The forms stop editing (locks released, the document let go) before
    // the window goes, however it is closed.
    void DestroyFrame() override;
    // The close box, Close Window and Escape: unsaved work is asked about
    // first (save, discard or stay).
    void Close() override;
};

// Creates the MDI child window of any frame and registers it with the
// application's child frames.
bool CreateChildFrame(CBaseChildFrame* frame);


class CRecordForm : public CFormPane, public ITickReceiver {
    Q_OBJECT
public:
    CRecordForm();
    ~CRecordForm() override;

    void OnInitForm() override;
    void OnRetryLockTick() override;
    // None until the kind's InitEditor made it.
    virtual CRecordEditorModel* ModelPtr() = 0;
    CRecordEditorModel& Model() { return *ModelPtr(); }
    // Widgets into the model, and back.
    virtual void Pull() = 0;
    virtual void Push() = 0;
    virtual std::string TitleText() = 0;
    // Buttons, read-only state and title from the model.
    void UpdateButtons();
    // Unsaved work: asks whether to save it; false when the user cancelled
    // or the save failed.
    bool QuerySave();
    // The current record went: the window shows the next one of the browse
    // list or closes without saving, then says so in one box (never one
    // inside another). False when the form had nothing to tell; after true
    // the form may be gone.
    bool HandleRecordGone();
    // Releases the lock and lets go of the document; the form is dead
    // from here on.
    virtual void EndEditing();
    // Runs a button of the form as the user's click does.
    void Click(int id) { OnControl(id, kNotifyClicked); }

    static const std::vector<CRecordForm*>& OpenForms();

    // The Edit menu on the focused edit field of the form; File/Print is
    // disabled inside an editor.
    bool OnCommand(uint32_t id) override;
    bool OnUpdateCommand(CCmdUI& cmdUI) override;
    bool HasCommand(uint32_t id) override;

protected:
    void OnControl(int id, int code) override;
    // Escape leaves the window as its close box does (unsaved work is
    // asked about); a window that only views presses its OK.
    void keyPressEvent(QKeyEvent* event) override;
    // Every form's model: the frame it names as the record's editor, and
    // the document's freeing of what it holds.
    void BindModel(CRecordEditorModel& model);
    // A picker whose record went while the form was open, or a date typed
    // that the file cannot hold: says so and answers false (nothing is
    // stored).
    bool PickersStillValid();
    // A form whose panes check their own dates.
    virtual bool ChecksDatesItself() const { return false; }
    // Brings the pages that hold a control to the front.
    void RevealField(QWidget* field);
    // Another record is shown: what its pickers show is its own.
    void ForgetLostPickers();
    // Closes the frame without a question (the user chose Cancel, or the
    // work is stored or gone).
    void CloseOwnFrame();
    void OnLockedBy();
    // Whether the model holds changes the user would lose.
    virtual bool HasUnsavedWork() = 0;
    // Where typing starts for the next record after an Add (none: stays).
    virtual QWidget* FirstField() { return nullptr; }
    // The control a refused save is about (the model's field number).
    virtual QWidget* InvalidFieldWidget(int field);
    // After a refused save: the focus goes where the message said.
    void FocusInvalidField();

private:
    bool m_goneNoticePosted = false;
    bool m_tellingGone = false;
};

// Every open editor form asked in turn; false as soon as one is cancelled.
bool QuerySaveEditorForms();

class CLockedByDlg : public CTemplateDialog {
    Q_OBJECT
public:
    explicit CLockedByDlg(QWidget* parent = nullptr) : CTemplateDialog(IDD_LOCKED_BY, parent) {}
    std::string m_date, m_user, m_time;

    bool OnInitDialog() override;
};
