// The filter editor window: name, description, the Share box, "Restrict
// by" with the pane of the chosen field and the summary of the restricted
// fields, over a CFilterEditorModel; and what opens it.
#pragma once

#include "app/FilterEditorModel.h"
#include "ui/editors/RecordForm.h"
#include "ui/filters/RestrictionPanes.h"

#include <QPointer>
#include <memory>

class CDBDoc;
class CItemArray;

class CFilterForm : public CRecordForm, public IRestrictionOwner {
    Q_OBJECT
public:
    CFilterForm();
    ~CFilterForm() override;

    void OnInitForm() override;
    // The pane's place and the field names; before the frame takes the form's size.
    void BuildControls();
    void InitEditor(CDBDoc& doc, uint16_t mode, std::unique_ptr<CItemArray> browse, uint32_t index);
    CRecordEditorModel* ModelPtr() override { return m_model.get(); }
    CFilterEditorModel* FilterModel() { return m_model.get(); }
    void Pull() override;
    void Push() override;
    std::string TitleText() override;
    void EndEditing() override;

    // "Restrict by" changed (code 1000): the shown pane goes into the
    // working filter, then the pane of the field selected is shown.
    void OnPaneCommand(int code, int argument);
    // The shown pane into the working filter, and the summary again.
    void UpdateRestrictionList() override;
    void ShowFieldRestriction(uint16_t field);
    CRestrictionPane* Pane() const { return m_pane; }
    uint16_t ShownField() const { return m_shownField; }

protected:
    void OnControl(int id, int code) override;
    bool HasUnsavedWork() override;
    // Its panes refuse a date that is no date, naming their field.
    bool ChecksDatesItself() const override { return true; }
    QWidget* FirstField() override;
    QWidget* InvalidFieldWidget(int field) override;

private:
    void SetUpPane(uint16_t field);
    void StoreFieldRestriction();
    void LoadFieldRestriction();
    uint16_t PaneMode() const;

    std::unique_ptr<CFilterEditorModel> m_model;
    QPointer<CRestrictionPane> m_pane;
    QWidget* m_paneHost = nullptr;
    uint16_t m_shownField = kFilterFieldNone;
    int m_paneTemplate = 0;
    uint32_t m_paneLoads = 0;
    bool m_pushing = false;
};

class CFilterFrame : public CRecordFrame {
    Q_OBJECT
public:
    CFilterFrame();
    ~CFilterFrame() override;
    CFilterForm& Form() { return m_form; }
    void CascadePlacement() override;
    void CloseFrame() override;
    // Fixed before its size is known: the form's first focus activates it.
    bool IsFixedSize() const override { return true; }

protected:
    bool OnCreateFrame() override;

private:
    CFilterForm m_form;
};

// Opens a filter editor window (the editor service's filter kind); the
// frame, or none when it could not be made.
CFilterFrame* OpenFilterEditor(CDBDoc& doc, uint16_t mode, std::unique_ptr<CItemArray> browse, uint32_t index);
// Registers the filter editor with the editor service (at start-up).
void InstallFilterEditor();
