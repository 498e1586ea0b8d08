// The defect editor window: its frame, the form with the defect's fields,
// the Detail, History, Workaround and Notify pages and the reported-by
// pane, mirroring a CDefectEditorModel; and the editor service that opens
// it for the lists and commands.
#pragma once

#include "app/DefectEditorModel.h"
#include "model/ModelServices.h"
#include "ui/editors/RecordForm.h"

#include <QPointer>
#include <memory>

class CDBDoc;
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
    // Opens on the mode; the browse list becomes the editor's when owned.
    void InitEditor(CDBDoc& doc, uint16_t mode, CItemArray* browse, uint32_t index, bool ownsList);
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

protected:
    void OnControl(int id, int code) override;
    bool HasUnsavedWork() override;

private:
    void FillPickers();
    uint32_t SelectedId(int control);
    void SelectId(int control, uint32_t value);
    void PullPane();
    void PushPane();
    void FillReportList();
    void ApplyReadOnly();

    std::unique_ptr<CDefectEditorModel> m_model;
    CTabCtrl* m_tabs = nullptr;
    CTabCtrl* m_reportTabs = nullptr;
    QSpinBox* m_spin = nullptr;
    bool m_pushing = false;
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

// Opens the defect editor (the other kinds' editors come later), after
// the mode's permission.
class CQtEditorService : public IEditorService {
public:
    void OpenEditor(EditorKind kind, CDBDocBase& doc, uint16_t mode, CItemArray* browse, uint32_t index,
                    bool ownsList) override;
    bool HasEditor(EditorKind kind) override { return kind == EditorKind::Defect || kind == EditorKind::Report; }
    // The frame opened last (tests look at it).
    CDefectFrame* LastOpened() const { return m_last.data(); }

private:
    QPointer<CDefectFrame> m_last;
};
