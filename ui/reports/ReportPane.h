// The option pane of one report type inside the report editor, and the
// registry the editor asks for the pane of a type.
#pragma once

#include <cstdint>
#include <memory>

#include "ui/framework/FormPane.h"

class CDBDoc;
class CReport;

// Editor modes as the panes see them: 0 and 3 add, 1 edit, 2 view.
class CReportPane : public CFormPane {
    Q_OBJECT
public:
    CReportPane() = default;
    ~CReportPane() override = default;

    virtual void HandleCommand(int code, uintptr_t argument) {}
    // Builds the pane from its template as a child of parent.
    virtual bool Create(int templateId, QWidget* parent);
    // The document and the mode; a pane in view mode disables its controls.
    virtual void SetSettings(CDBDoc* doc, uint16_t mode);
    virtual void LoadSettings(const CReport& report) {}
    virtual void StoreSettings(CReport& report) {}
    virtual void Reset() { Clear(); }
    virtual void Clear() {}
    // Tells the user what is missing; false keeps the editor open.
    virtual bool Validate() { return true; }
    virtual bool IsModified() const { return false; }

    CDBDoc* GetDocument() const { return m_doc; }
    uint16_t GetMode() const { return m_mode; }

protected:
    // The help context of the editor frame that holds the pane.
    void SetFrameHelpContext(uint32_t context);

    CDBDoc* m_doc = nullptr;
    uint16_t m_mode = 2;
};

// Makes the pane of a report type and creates it from its template as a
// child of parent; none when that fails.
using ReportPaneFactory = CReportPane* (*)(QWidget* parent);

// Installs the factory of a type (1-4); null removes it. Detail and list
// panes are built in.
void SetReportPaneFactory(uint16_t type, ReportPaneFactory factory);
// A new pane of the type under parent; none when the type has no pane or
// the pane cannot be built.
std::unique_ptr<CReportPane> NewReportPane(uint16_t type, QWidget* parent);

class CSharedRecordCombo;

// A combo of the filters the logged-in user may see, first "Not
// Filtered", filled from the document's filter table.
CSharedRecordCombo* NewFilterCombo();
void FillFilterCombo(CSharedRecordCombo& combo, CDBDoc* doc);
