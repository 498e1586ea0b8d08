// The Options sheet (one tab per preference page, built from the page
// templates), the Attachment Settings dialog, and the service that runs the
// document commands' dialogs.
#pragma once

#include "app/DocCommands.h"
#include "app/OptionsSheet.h"
#include "ui/framework/TemplateDialog.h"

#include <QDialog>
#include <memory>
#include <vector>

class QTabWidget;

class COptionsSheet : public QDialog {
    Q_OBJECT
public:
    COptionsSheet(COptionValues& values, CDBDoc* doc, QWidget* parent = nullptr);
    ~COptionsSheet() override;

    // The page with the template's caption; none when not shown.
    QWidget* Page(int templateId) const;
    QWidget* Control(int templateId, int id) const;
    QTabWidget* Tabs() const { return m_tabs; }
    // Values to the controls and back (false: a check failed).
    void Fill();
    bool Take();
    void accept() override;

private:
    struct PageState;
    // False when a control of the page was missing.
    bool Exchange(PageState& page, bool save);
    void OnControl(PageState& page, int id);
    void UpdateEnabling(PageState& page);

    COptionValues& m_values;
    CDBDoc* m_doc;
    QTabWidget* m_tabs;
    std::vector<std::unique_ptr<PageState>> m_pages;
};

class CAttachmentPrefsDlg : public CTemplateDialog {
public:
    CAttachmentPrefsDlg(CAttachmentSettingsLogic& logic, QWidget* parent = nullptr);
    bool OnInitDialog() override;
    void OnOK() override;

protected:
    void DoDataExchange(CDataExchange& dx) override;
    void OnControl(int id, int code) override;

private:
    void OnStorageChoice();
    CAttachmentSettingsLogic& m_logic;
};

class CQtDocumentCommandDialogs : public IDocumentCommandDialogs {
public:
    bool RunDefectNumbering(int flags[3], uint32_t& next) override;
    bool RunGoToDefect(int& number) override;
    bool RunFindDefects(FindRequest& request) override;
    bool RunAttachmentSettings(CAttachmentSettingsLogic& logic) override;
    void RunMergeRecords(CDBDoc& doc) override;
};
