// The Import dialog: the file, the reading options, a preview of one
// record at a time in the mapping list, import templates, and Import.
#pragma once

#include "exchange/ImportTemplate.h"

#include <QDialog>

#include <memory>
#include <string>
#include <vector>

class CDBDoc;
class CElidedLabel;
class CDiskFile;
class CFieldListTable;
class QCheckBox;
class QLabel;
class QPushButton;
class QRadioButton;

class CImportDialog : public QDialog {
    Q_OBJECT
public:
    explicit CImportDialog(CDBDoc& doc, QWidget* parent = nullptr);
    ~CImportDialog() override;

    // Choosing the file through the file dialog, or a given path.
    void OnSetFile();
    void SetFile(const std::string& path);
    void OnNextRecord();
    void OnPreviousRecord();
    void OnReadingOptionChange();
    void OnIgnoreFirstChange();
    void SaveTemplate();
    void LoadTemplate();
    void accept() override;

    CFieldListTable* MappingList() const { return m_list; }
    std::vector<FieldListEntry>& Rows() { return m_rows; }
    CElidedLabel* FileLabel() const { return m_fileLabel; }
    QLabel* PreviewLabel() const { return m_previewLabel; }
    QPushButton* PreviousButton() const { return m_previous; }
    QPushButton* NextButton() const { return m_next; }
    QPushButton* ImportButton() const { return m_import; }
    QRadioButton* TabButton() const { return m_tab; }
    QRadioButton* CommaButton() const { return m_comma; }
    QCheckBox* IgnoreFirst() const { return m_ignoreFirst; }
    QCheckBox* Quoted() const { return m_quoted; }
    QCheckBox* MapVerticalTab() const { return m_mapVt; }
    // The record shown, counted from the first that is imported.
    int CurrentRecord() const { return m_current; }
    int RecordCount() const { return int(m_starts.size()); }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void LoadOptions();
    void StoreOptions();
    void TakeReadingOptions();
    void Recount();
    void ShowPreview(int record);
    // Records the preview offers: the first is left out when ignored (with
    // a title row above the headings, both).
    int Skipped() const;
    int ShownCount() const { return RecordCount() - Skipped(); }
    // The fields of the file's record n (from 1); empty when unreadable.
    std::vector<std::string> FileRecordFields(int n);
    // With a first record of headings (or a title row above them), rows
    // follow them while it is ignored (unless a template was loaded), a
    // column whose heading names no field shown as not imported; not
    // ignored, the rows map by position again. tick sets "Ignore first
    // record".
    void MatchHeadings(bool tick);
    void UpdateButtons();
    void CloseFile();

    CDBDoc& m_doc;
    std::vector<FieldListEntry> m_rows;
    std::unique_ptr<CDiskFile> m_file;
    std::string m_path;
    std::vector<uint64_t> m_starts;
    uint64_t m_previewedBytes = 0;  // the file's length when the records were counted
    int m_current = 1;
    bool m_templateLoaded = false;
    bool m_tickOfLastImport = false;  // "Ignore first record" shows the last import's choice, untouched
    int m_leftOutAsHeadings = 0;  // RecordsLeftOutAsHeadings of the file; the last names the columns
    // The rows follow the headings of the file; those before, to go back to
    // for a file without headings.
    bool m_headingRows = false;
    std::vector<FieldListEntry> m_positionalRows;
    bool m_positionalIgnoreFirst = false;

    CElidedLabel* m_fileLabel;
    QRadioButton* m_tab;
    QRadioButton* m_comma;
    QCheckBox* m_ignoreFirst;
    QCheckBox* m_quoted;
    QCheckBox* m_mapVt;
    QLabel* m_previewLabel;
    QPushButton* m_previous;
    QPushButton* m_next;
    CFieldListTable* m_list;
    QPushButton* m_import;
};
