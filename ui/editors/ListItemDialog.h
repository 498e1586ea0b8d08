// "Add/Edit List Item": one name, under the caption the caller gives, as
// the list set-up and the Pellmar tool's lists ask for it.
#pragma once

#include <string>

#include "ui/framework/TemplateDialog.h"

class CListItemDlg : public CTemplateDialog {
    Q_OBJECT
public:
    CListItemDlg(const std::string& title, const std::string& name, QWidget* parent);
    // The longest name the list keeps, in characters; 0 keeps the
    // template's limit.
    void SetMaxLength(int characters) { m_maxLength = characters; }

    bool OnInitDialog() override;
    void OnOK() override;

    std::string m_title, m_name;

private:
    int m_maxLength = 0;
};
