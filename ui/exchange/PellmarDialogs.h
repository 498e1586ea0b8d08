// The Pellmar windows: the Customize Pellmar dialog and the file choice of
// Load Pellmar Files.
#pragma once

#include <cstdint>
#include <string>

#include "exchange/PellmarTool.h"
#include "ui/framework/TemplateDialog.h"

class CDBDoc;

class CCustomizePellmarDlg : public CTemplateDialog {
    Q_OBJECT
public:
    explicit CCustomizePellmarDlg(QWidget* parent = nullptr);
    void SetDocument(CDBDoc* doc) { m_doc = doc; }

    bool OnInitDialog() override;
    void OnOK() override;

    // Reads the executable's block and shows it; false (after the message)
    // when it has none.
    bool LoadFromExecutable(const std::string& path);
    void ShowList(int index);
    const CPellmarCustomizer& Customizer() const { return m_tool; }

protected:
    void OnControl(int id, int code) override;
    // The name asked for Add and Edit; false when cancelled. Tests replace it.
    virtual bool AskName(const std::string& caption, std::string& name);

private:
    void EnableControls();
    void StoreShownFlag();
    void TakeListOrder();
    int SelectedRow() const;

    CDBDoc* m_doc = nullptr;
    CPellmarCustomizer m_tool;
    int m_shown = 0;
};

// Customize Pellmar for the document (Activities > Configure).
void RunCustomizePellmar(CDBDoc& doc);
// Load Pellmar Files: the files chosen are imported; the count made.
uint32_t RunLoadPellmarFiles(CDBDoc& doc);
