// The defect editor window: its frame, the form with the defect's fields,
// the Detail, History, Workaround and Notify pages and the reported-by
// pane, mirroring a CDefectEditorModel; and the editor service that opens
// it for the lists and commands.
#pragma once

#include "app/DefectActions.h"
#include "app/DefectEditorModel.h"
#include "model/ModelServices.h"
#include "ui/editors/EditorFrame.h"
#include "ui/editors/RecordForm.h"

#include <QPointer>
#include <memory>

class CAttachment;
class CDBDoc;
class CDefectEventTable;
class CFileAttachmentTable;
class CTabCtrl;
class QSpinBox;

class CDefectEditor : public CRecordForm {
    Q_OBJECT
public:
    CDefectEditor();
    ~CDefectEditor() override;

    void OnInitForm() override;
    // Pickers, date fields and the pages in place of the template's
    // controls; before the frame takes the form's size.
    void BuildControls();
    // Opens on the mode; the browse list (none to add) becomes the editor's.
    void InitEditor(CDBDoc& doc, uint16_t mode, std::unique_ptr<CItemArray> browse, uint32_t index);
    CRecordEditorModel* ModelPtr() override { return m_model.get(); }
    CDefectEditorModel* DefectModel() { return m_model.get(); }
    void Pull() override;
    void Push() override;
    std::string TitleText() override;
    void OnDocUpdate(int code, void* argument);
    void EndEditing() override;
    // New and Delete Reported By from the menu, as their buttons.
    bool OnCommand(uint32_t id) override;
    bool OnUpdateCommand(CCmdUI& cmdUI) override;
    bool HasCommand(uint32_t id) override;
    CTabCtrl* Tabs() const { return m_tabs; }
    CTabCtrl* ReportTabs() const { return m_reportTabs; }
    CDefectEventTable* History() const { return m_history; }
    CFileAttachmentTable* Attachments() const { return m_attachments; }

    // Workflow actions and the History page. The two rules that every
    // road asks (button, menu, key, double-click, a follow-on action): a
    // new event of the action, and Edit or Delete Action on the selected
    // one; a double-click that may not edit views.
    bool MayRunAction(DefectAction action) const;
    bool MayChangeSelectedEvent() const;
    // The rights a change of the selected event asks, asked again by the
    // save that stores it.
    void NeedSelectedEventRightsAtSave();
    void UpdateActionButtons();
    void RunAction(DefectAction action);
    void EditEvent();
    void ViewEvent();
    void DeleteEvent();
    void OnReplyToSubmitter();
    // Notify page: Add Mail Recipients, and the chosen persons not listed yet.
    void AddNotifyRecipients();

    // Attachments of the shown reported-by entry.
    void OnAttachFile();
    void AddAttachmentFromFile(const std::string& path);
    void RemoveAttachment();
    // The chosen path in out when a file was written.
    bool ExtractAttachment(const char* title, std::string* out);
    void OpenAttachment();
    void ViewAttachment();

protected:
    void OnControl(int id, int code) override;
    bool HasUnsavedWork() override;
    QWidget* FirstField() override;
    QWidget* InvalidFieldWidget(int field) override;

private:
    void FillPickers();
    uint32_t SelectedId(int control);
    void SelectId(int control, uint32_t value);
    void PullPane();
    void PushPane();
    void FillReportList();
    void ApplyReadOnly();
    void BuildWorkflowControls();
    void FillHistory();
    // The status line and the action buttons from the history's events.
    void RefreshWorkflowState();
    void ShowSelectedNotes();
    // The History page with the event of the 0-based row selected; the list.
    QWidget* ShowHistoryRow(size_t row);
    CDefectEvent* SelectedEvent() const;
    bool WorkflowCommand(uint32_t id);
    bool UpdateWorkflowCommand(CCmdUI& cmdUI);
    static bool HasWorkflowCommand(uint32_t id);
    void BuildAttachmentControls();
    void FillAttachments();
    void UpdateAttachmentButtons();
    CAttachment* SelectedAttachment() const;

    std::unique_ptr<CDefectEditorModel> m_model;
    CTabCtrl* m_tabs = nullptr;
    CTabCtrl* m_reportTabs = nullptr;
    QSpinBox* m_spin = nullptr;
    CDefectEventTable* m_history = nullptr;
    CFileAttachmentTable* m_attachments = nullptr;
    bool m_pushing = false;
    bool m_inAction = false;
};

class CDefectFrame : public CRecordFrame {
    Q_OBJECT
public:
    CDefectFrame();
    ~CDefectFrame() override;
    CDefectEditor& Form() { return m_form; }
    void CascadePlacement() override;
    void CloseFrame() override;
    void OnDocUpdate(int code, void* argument) override { m_form.OnDocUpdate(code, argument); }

protected:
    bool OnCreateFrame() override;

private:
    CDefectEditor m_form;
};

// Editors whose windows live in folders above this one (the filter
// editor) register how they open; the service asks the mode's permission
// first. open takes the browse list over and answers false when no window
// could be made.
struct EditorOpener {
    uint32_t addPermission = 0, editPermission = 0, viewPermission = 0;
    bool (*open)(CDBDoc& doc, uint16_t mode, std::unique_ptr<CItemArray> browse, uint32_t index) = nullptr;
};
void RegisterEditorOpener(EditorKind kind, const EditorOpener& opener);
const EditorOpener* FindEditorOpener(EditorKind kind);
// The button of a workflow action.
int ActionButton(DefectAction action);

class CTextViewFrame;
// A text attachment in a text view window titled "View Text - " and the
// name; CR, LF and CR LF line ends all show as lines. No window for an
// empty text.
CTextViewFrame* OpenTextViewer(const std::string& name, const std::string& text);

// Opens the defect editor (the other kinds' editors come later), after
// the mode's permission.
class CQtEditorService : public IEditorService {
public:
    void OpenEditor(EditorKind kind, CDBDocBase& doc, uint16_t mode, std::unique_ptr<CItemArray> browse,
                    uint32_t index) override;
    bool HasEditor(EditorKind kind) override;
    // The frame opened last (tests look at it).
    CDefectFrame* LastOpened() const { return m_last.data(); }
    CEditorFrame* LastPagedOpened() const { return m_lastPaged.data(); }

private:
    QPointer<CDefectFrame> m_last;
    QPointer<CEditorFrame> m_lastPaged;
};
