// The Set Up dialog of one list field, its Add/Edit List Item box and the
// Re-Assign Name box, over a CListSetup.
#pragma once

#include "app/ListSetup.h"
#include "ui/framework/TemplateDialog.h"

#include <functional>

class CListSetupDlg : public CTemplateDialog {
    Q_OBJECT
public:
    // Asks for a name (the box's title and current text); false: cancelled.
    using AskName = std::function<bool(const std::string& title, std::string& name)>;

    CListSetupDlg(CDBDoc& doc, const ListFieldSpec& spec, QWidget* parent = nullptr);
    bool OnInitDialog() override;
    CListSetup& Setup() { return m_setup; }
    // Tests answer the two boxes themselves; by default they are the real ones.
    void SetAskName(AskName ask) { m_askName = std::move(ask); }
    void SetChooseReplacement(CListSetup::ChooseReplacement choose) { m_choose = std::move(choose); }
    // 1-based row, 0 for none.
    int SelectedRow() const;
    void SelectRow(int row);
    void Click(int id) { OnControl(id, 0); }

protected:
    void OnControl(int id, int code) override;

private:
    void FillList();

    CListSetup m_setup;
    AskName m_askName;
    CListSetup::ChooseReplacement m_choose;
};

// The document's Configure command for the list: refused while others are
// logged in; redraws the defect list after the dialog.
void ConfigureListValues(CDBDoc& doc, const ListFieldSpec& spec);
