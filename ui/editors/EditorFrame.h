// The frame and form bases of the editors whose form has a fixed size and
// optional pages: the frame builds the form from its template, keeps the
// form's size, restores and saves its placement value and puts the focus
// on the form's first field; and the opening of these editors by kind.
#pragma once

#include "model/ModelServices.h"
#include "ui/editors/RecordForm.h"

#include <initializer_list>
#include <memory>
#include <string>

class CDBDoc;
class CTabCtrl;

class CPagedRecordForm : public CRecordForm {
    Q_OBJECT
public:
    ~CPagedRecordForm() override;
    // Pickers, pages and replacements of template controls, before the
    // frame takes the form's size.
    virtual void BuildControls() = 0;
    virtual void InitEditor(CDBDoc& doc, uint16_t mode, std::unique_ptr<CItemArray> browse, uint32_t index) = 0;
    virtual void OnDocUpdate(int code, void* argument) {}
    virtual int FirstFieldId() const = 0;
    QWidget* FirstField() override { return GetDlgItem(FirstFieldId()); }
    CTabCtrl* Tabs() const { return m_tabs; }
    CRecordEditorModel* ModelPtr() override { return m_model.get(); }
    std::string TitleText() override;
    // The model goes with the editing.
    void EndEditing() override;

protected:
    void AddPages(std::initializer_list<int> pages);
    // Title, buttons and the widgets after the model's state changed.
    void Refresh();
    CTabCtrl* m_tabs = nullptr;
    bool m_pushing = false;
    std::unique_ptr<CRecordEditorModel> m_model;
};

class CEditorFrame : public CRecordFrame {
    Q_OBJECT
public:
    CEditorFrame(std::unique_ptr<CPagedRecordForm> form, int templateId, std::string placementValue);
    ~CEditorFrame() override;
    CPagedRecordForm& Form() { return *m_form; }
    void CascadePlacement() override;
    void CloseFrame() override;
    void OnDocUpdate(int code, void* argument) override { m_form->OnDocUpdate(code, argument); }

protected:
    bool OnCreateFrame() override;

private:
    std::unique_ptr<CPagedRecordForm> m_form;
    int m_templateId;
    std::string m_placement;
};

// The editors of persons, groups, test configurations and tasks. Opens
// the kind's editor after the mode's permission, taking the browse list
// over, and answers the frame; none when refused or for a kind that
// HasRecordEditor does not know.
bool HasRecordEditor(EditorKind kind);
CEditorFrame* OpenPagedEditor(EditorKind kind, CDBDoc& doc, uint16_t mode, std::unique_ptr<CItemArray> browse, uint32_t index);
