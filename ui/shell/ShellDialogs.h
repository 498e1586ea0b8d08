// The small dialogs of the shell: Go To Defect Number, Find Defects,
// Renumber Defects, Defect Numbering, the New Project save dialog with its
// access choice, the new-project instructions, About, and the debugging
// Merge Data From File dialog.
#pragma once

#include "platform/FileDialogs.h"
#include "app/ProjectSettings.h"
#include "resources/DialogIds.h"
#include "ui/framework/TemplateDialog.h"
#include "ui/lists/RenumberDefectsDlg.h"

#include <QFileDialog>
#include <QLabel>
#include <QPixmap>
#include <cstdint>
#include <memory>
#include <string>

class CDBEngine;

class CGoToDefectDlg : public CTemplateDialog {
public:
    explicit CGoToDefectDlg(QWidget* parent = nullptr) : CTemplateDialog(IDD_GOTO_DEFECT, parent) {}
    int m_defectNumber = 0;

protected:
    void DoDataExchange(CDataExchange& dx) override { dx.Number(IDC_GOTO_NUMBER, m_defectNumber, 1, int(kHighestDefectNumber)); }
};

class CFindDefectsDlg : public CTemplateDialog {
public:
    explicit CFindDefectsDlg(QWidget* parent = nullptr) : CTemplateDialog(IDD_FIND_DEFECTS, parent) {}
    bool OnInitDialog() override;
    int m_field = -1;
    std::string m_searchText;
    int m_action = -1;

protected:
    void DoDataExchange(CDataExchange& dx) override;
};

class CDefectNumberingDlg : public CTemplateDialog {
public:
    explicit CDefectNumberingDlg(QWidget* parent = nullptr) : CTemplateDialog(IDD_DEFECT_NUMBERING, parent) {}
    int m_flag1 = 1;
    int m_flag2 = 1;
    int m_flag3 = 1;
    uint32_t m_nextNumber = 1;

protected:
    void DoDataExchange(CDataExchange& dx) override;
};

// The save dialog of File/New Project, with template 220 (Single User /
// Multiple Users) below the file chooser. A click on a radio button sets
// the access mode at once.
class CNewProjectDialog : public QFileDialog {
    Q_OBJECT
public:
    explicit CNewProjectDialog(QWidget* parent = nullptr);
    int m_accessMode = -1;
    // Shows the member in the radio group; call before exec().
    void ShowAccessMode();
    QWidget* AccessChoice() const { return m_choice; }
    // The chosen path; its folder is where the next project dialog starts.
    std::string ChosenPath() const;
    static FileDialogRequest Request();

private:
    QWidget* m_choice = nullptr;
    CControlSet m_controls;
};

class CNewProjectInfoDlg : public CTemplateDialog {
public:
    explicit CNewProjectInfoDlg(QWidget* parent = nullptr);
    bool OnInitDialog() override;
};

// Static text drawn without a background, in its parent's font: centred,
// or at the right with Qt::AlignRight.
class CTransparentLabel : public QLabel {
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent* event) override;
};

struct AboutGeometry {
    QSize dialog;
    QPoint okButton;
    int versionRight;  // the version label's right edge
};
// Where the About dialog puts its parts over a bitmap of the given size.
AboutGeometry AboutDialogGeometry(QSize bitmap, QSize button, bool buttonsBelow);

class CAboutDlg : public CTemplateDialog {
public:
    explicit CAboutDlg(const std::string& version, QWidget* parent = nullptr);
    bool OnInitDialog() override;
    std::string m_version;
    bool m_buttonsBelow = true;
    const QPixmap& Bitmap() const { return m_bitmap; }

protected:
    void DoDataExchange(CDataExchange& dx) override { dx.Text(IDC_ABOUT_VERSION, m_version); }
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap m_bitmap;
    CTransparentLabel* m_label = nullptr;
};
// The program's About picture (bitmap 247), drawn here.
QPixmap AboutBitmap();

class CMergeRecordsDlg : public CTemplateDialog {
public:
    explicit CMergeRecordsDlg(QWidget* parent = nullptr);
    ~CMergeRecordsDlg() override;
    bool OnInitDialog() override;

    CDBEngine* m_target = nullptr;
    int m_mergeMode = 0;

    // The source project file (what "Set..." does after its dialog).
    bool SetSourceFile(const std::string& path);
    void OnAdd();

    // 0 fine, 1 the offset, 2 the length is out of range: both below 0
    // and their sum within the file.
    static int CheckRange(long long offset, long long length, unsigned long long fileSize);

protected:
    void DoDataExchange(CDataExchange& dx) override { dx.Radio(IDC_MERGE_BY_RECORD, m_mergeMode); }
    void OnControl(int id, int code) override;

private:
    void FocusEdit(int id);
    std::unique_ptr<CDBEngine> m_source;
};
