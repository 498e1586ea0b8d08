// The file dialogs shown with QFileDialog, owned by the main window.
#pragma once

#include "platform/FileDialogs.h"

#include <QPointer>

class QFileDialog;
class QWidget;

// Starts the dialog where FileDialogStartFolder says (a proposed name with
// a folder starts there instead) and lets its columns take the width of
// their content.
void PrepareFileDialog(QFileDialog& dialog, const FileDialogRequest& request);

class CQtFileDialogs : public IFileDialogs {
public:
    std::optional<std::string> AskSaveFileName(const FileDialogRequest& request) override;
    std::optional<std::string> AskOpenFileName(const FileDialogRequest& request) override;
    bool AskOpenFileNames(const FileDialogRequest& request, std::vector<std::string>& paths) override;

    void SetMainWindow(QWidget* window) { m_main = window; }

private:
    std::optional<std::string> Run(const FileDialogRequest& request, bool save, std::vector<std::string>* all = nullptr);

    QPointer<QWidget> m_main;
};
