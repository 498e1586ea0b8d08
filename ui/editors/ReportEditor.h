// The report editor: the form with the name, title and Share box over a
// CReportEditorModel, hosting the option pane of the report's type, and
// its frame, which keeps the size that fits the form.
#pragma once

#include <memory>

#include "reports/ReportEditorModel.h"
#include "ui/editors/RecordForm.h"

class CReportPane;
class QVBoxLayout;

class CReportForm : public CRecordForm {
    Q_OBJECT
public:
    CReportForm();
    ~CReportForm() override;

    void BuildControls();
    void InitEditor(CDBDoc& doc, uint16_t mode, std::unique_ptr<CItemArray> browse, uint32_t index);
    // The pane of the type, made when the type changes.
    void SetReportKind(uint16_t type);
    CRecordEditorModel* ModelPtr() override { return m_model.get(); }
    CReportEditorModel* ReportModel() { return m_model.get(); }
    CReportPane* Pane() const { return m_pane.get(); }
    void Pull() override;
    void Push() override;
    std::string TitleText() override;
    void EndEditing() override;

protected:
    void OnControl(int id, int code) override;
    bool HasUnsavedWork() override;
    // Its panes refuse a date that is no date, naming their field.
    bool ChecksDatesItself() const override { return true; }
    QWidget* InvalidFieldWidget(int field) override;

private:
    void MakePane(uint16_t type);

    std::unique_ptr<CReportEditorModel> m_model;
    std::unique_ptr<CReportPane> m_pane;
    QWidget* m_slot = nullptr;
    QVBoxLayout* m_slotLayout = nullptr;
};

class CReportFrame : public CRecordFrame {
    Q_OBJECT
public:
    CReportFrame();
    ~CReportFrame() override;
    CReportForm& Form() { return m_form; }
    void CascadePlacement() override;
    void CloseFrame() override;
    // The form's size, fixed.
    void FitToForm();
    // Fixed before its size is known: the form's first focus activates it.
    bool IsFixedSize() const override { return true; }

protected:
    bool OnCreateFrame() override;
    // The frame cannot be resized: the form fills its client exactly.
    void showEvent(QShowEvent* event) override;

private:
    CReportForm m_form;
    QSize m_edges{-1, -1};
};

// Opens the report editor, after the mode's permission; in the add modes
// without a browse list the type is that of the definitions made.
CReportFrame* OpenReportEditor(CDBDoc& doc, uint16_t mode, std::unique_ptr<CItemArray> browse, uint32_t index,
                               uint16_t type);
