// "Create Release Notes": the dialog over the run's settings, and the
// command that writes the notes to a file or shows them in a window.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "reports/ReleaseNotes.h"
#include "ui/framework/TemplateDialog.h"

class CDBDoc;
class CDBRecord;
class CRecordCombo;
class CSharedRecordCombo;
class CTextViewFrame;
class CFile;

constexpr int kReleaseNotesCreateAndSave = 1;
constexpr int kReleaseNotesCancel = 2;
constexpr int kReleaseNotesPreview = 3;

class CReleaseNotesDlg : public CTemplateDialog {
    Q_OBJECT
public:
    explicit CReleaseNotesDlg(QWidget* parent = nullptr);
    // canSelect: the defect list is open with defects selected.
    void SetSettings(CDBDoc& doc, ReleaseNotesSettings& settings, bool canSelect);
    bool OnInitDialog() override;
    void OnOK() override;
    // The controls into the settings (texts cut to 31 characters).
    void StoreControls();

protected:
    void OnControl(int id, int code) override;

private:
    CDBDoc* m_doc = nullptr;
    ReleaseNotesSettings* m_settings = nullptr;
    bool m_canSelect = false;
    CSharedRecordCombo* m_filter = nullptr;
    CRecordCombo* m_product = nullptr;
};

// The save dialog of release notes: "Save release notes as:", a .TXT file.
std::optional<std::string> AskReleaseNotesFile();
// The command: the dialog, then the notes for the logged-in user into the
// chosen file (Create and Save) or a window (Preview). selected: the
// defect list's selection while it is open, else null.
void CreateReleaseNotes(CDBDoc& doc, const std::vector<CDBRecord*>* selected, QWidget* parent = nullptr);
// A window showing the file's text.
CTextViewFrame* ShowReleaseNotes(CDBDoc& doc, CFile& file);
