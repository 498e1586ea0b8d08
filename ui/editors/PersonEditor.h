// The user and customer editors: names, login and password, the Info,
// Mail (or Address), CPU, Peripherals, Notes, Statistics (and History)
// pages over a CPersonEditorModel.
#pragma once

#include "app/PersonEditorModel.h"
#include "ui/editors/EditorFrame.h"

class CPersonEditor : public CPagedRecordForm {
    Q_OBJECT
public:
    explicit CPersonEditor(bool customer);
    ~CPersonEditor() override;
    void BuildControls() override;
    void InitEditor(CDBDoc& doc, uint16_t mode, std::unique_ptr<CItemArray> browse, uint32_t index) override;
    int FirstFieldId() const override;
    QWidget* InvalidFieldWidget(int field) override;
    CPersonEditorModel* PersonModel() const { return static_cast<CPersonEditorModel*>(m_model.get()); }
    void Pull() override;
    void Push() override;
    void OnDocUpdate(int code, void* argument) override;

protected:
    void OnControl(int id, int code) override;
    bool HasUnsavedWork() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FillPickers();
    // The customer's history: the defects the user may see now.
    void FillHistory();
    // A defect of the customer's history as it is now; none once deleted.
    CDefect* HistoryDefect(uint32_t id) const;

    bool m_customer;
    bool m_mailPage = false;
};

// Filters and reports a picker may offer the logged-in user.
bool SharingOfRecord(const CDBRecord& record, uint16_t& shareMode, uint32_t& ownerId);
