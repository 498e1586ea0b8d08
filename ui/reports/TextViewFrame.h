// A window that shows a text (release notes, a text attachment) in an
// editable box with a Save As... button. It keeps its own copy of the text;
// one made from the project's records closes when the user's limits change.
#pragma once

#include "ui/framework/BaseChildFrame.h"
#include "ui/framework/FormPane.h"

#include <functional>
#include <string>

class CDBDoc;
class CFile;
class QPlainTextEdit;

class CTextViewWnd : public CFormPane {
    Q_OBJECT
public:
    // The file's whole content, from its start, becomes the text. Line ends
    // may be CR LF, LF or CR.
    void SetFile(CFile& file);
    void SetText(const std::string& text);
    // The box's text, with the user's changes, lines ending in CR LF.
    std::string GetText() const;
    // The save dialog, then the text written to the chosen file. False when
    // cancelled or when writing failed (reported).
    bool SaveAs();
    bool SaveTo(const std::string& path);
    // Asked before Save As writes anything and before the selection goes
    // out (a copy, a drag, the primary selection); false refuses (told
    // already).
    void SetSaveCheck(std::function<bool()> check);
    // The primary selection lets go of this box's text (the text may no
    // longer be shown).
    void ForgetPrimarySelection();
    QPlainTextEdit* TextBox() const;

    bool OnCommand(uint32_t id) override;
    bool OnUpdateCommand(CCmdUI& cmdUI) override;
    bool HasCommand(uint32_t id) override;

protected:
    void OnControl(int id, int code) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool CopyAllowed();
    std::function<bool()> m_saveCheck;
};

class CTextViewFrame : public CBaseChildFrame {
    Q_OBJECT
public:
    CTextViewFrame();
    ~CTextViewFrame() override;
    CTextViewWnd& TextView() { return m_view; }
    // The text was made from the project's records under the user's limits
    // as they are now: the window closes when they change, and Save As
    // asks first.
    void HoldProjectCopy(CDBDoc& doc);
    void OnDocUpdate(int code, void* argument) override;

protected:
    bool OnCreateFrame() override;

private:
    CTextViewWnd m_view;
    CDBDoc* m_doc = nullptr;
    uint32_t m_limitsGeneration = 0;
};

// Opens a text view frame on the text with the title: at least 400 x 200,
// sized to 620 x 430 within the MDI client, cascaded and focused. Null when
// there is no MDI client.
CTextViewFrame* OpenTextView(const std::string& title, const std::string& text);
// The same with the whole content of the file.
CTextViewFrame* OpenTextView(const std::string& title, CFile& file);
