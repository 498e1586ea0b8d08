// The Export dialog: a view over CExportSession.
#pragma once

#include "exchange/DelimitedExport.h"

#include <QDialog>

// Declares the dialog through which the user sets up and starts an export. It owns a
// CExportSession and shows that session's settings in its widgets; the handlers pass the user's
// actions to the session and refresh the widgets where needed. Handlers and widgets are public, so
// other code can work the dialog as a user would.
class QCheckBox;
class QComboBox;
class QPushButton;
class QRadioButton;
class CFieldListTable;

class CExportDialog : public QDialog {
    Q_OBJECT
public:
    CExportDialog(CDBDoc& doc, const std::vector<CDBRecord*>* records, uint32_t kind,
                  const std::vector<CDBRecord*>* shown = nullptr, ExportListedRule listed = {},
                  QWidget* parent = nullptr);

    CExportSession& Session() { return m_session; }
    CFieldListTable* FieldList() const { return m_list; }
    QComboBox* KindBox() const { return m_kind; }
    QCheckBox* SelectedOnly() const { return m_selectedOnly; }
    QCheckBox* Headings() const { return m_headings; }
    QCheckBox* ConvertLineEnds() const { return m_convert; }
    QRadioButton* TabButton() const { return m_tab; }
    QRadioButton* CommaButton() const { return m_comma; }

    void OnKindChange(int position);
    void OnCheckAll(bool on);
    void SaveTemplate();
    void LoadTemplate();
    void accept() override;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void ShowSettings();
    void TakeOptions();
    void UpdateSelectedOnly(bool tick);

    // The field list keeps a pointer to the entries inside this session.
    CExportSession m_session;
    // These widgets belong to Qt's parent tree and are not deleted here; the constructor's body
    // sets the pointers.
    QComboBox* m_kind;
    CFieldListTable* m_list;
    QCheckBox* m_selectedOnly;
    QCheckBox* m_headings;
    QCheckBox* m_convert;
    QRadioButton* m_tab;
    QRadioButton* m_comma;
};
