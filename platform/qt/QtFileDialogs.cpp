/*
 * Builds a fresh QFileDialog for each request, runs it modally and returns the chosen paths. The
 * public questions differ only in what they hand to Run: whether to save, and a list when several
 * files may be chosen. Run sets the mode, filters and suffix before PrepareFileDialog picks the
 * folder, and after acceptance it remembers the folder of the first chosen file. Cancelling gives
 * an empty optional.
 */
#include "platform/qt/QtFileDialogs.h"

#include "platform/FileSystem.h"

#include <QApplication>
#include <QFileDialog>
#include <QHeaderView>
#include <QStringList>
#include <QTreeView>

namespace {

// "Name (*.x)" as Qt parses it; "*.*" means every file here, dotted or not.
QString FilterText(const FileDialogFilter& filter)
{
    QString pattern = QString::fromStdString(filter.pattern);
    if (pattern == "*.*")
        pattern = "*";
    QString name = QString::fromStdString(filter.name);
    // A name that already shows its pattern is cut at the last parenthesis, so "Text (*.txt)"
    // becomes "Text" and gets its pattern back once. A parenthesis at position 0 stays, as cutting
    // there would leave no name.
    const int open = name.lastIndexOf('(');
    if (open > 0)
        name = name.left(open).trimmed();
    return name + " (" + pattern + ")";
}

}  // namespace

void PrepareFileDialog(QFileDialog& dialog, const FileDialogRequest& request)
{
    if (PathDirectory(request.proposedName).empty())
        dialog.setDirectory(QString::fromStdString(FileDialogStartFolder(request)));
    // The dialog's own list (a native one has none): no column cut short.
    if (auto* view = dialog.findChild<QTreeView*>(QStringLiteral("treeView"))) {
        view->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
        view->header()->setStretchLastSection(true);
    }
}

std::optional<std::string> CQtFileDialogs::AskSaveFileName(const FileDialogRequest& request)
{
    return Run(request, true);
}

std::optional<std::string> CQtFileDialogs::AskOpenFileName(const FileDialogRequest& request)
{
    return Run(request, false);
}

bool CQtFileDialogs::AskOpenFileNames(const FileDialogRequest& request, std::vector<std::string>& paths)
{
    // Cleared first, so a cancelled dialog leaves an empty list and not the caller's old paths.
    paths.clear();
    return Run(request, false, &paths).has_value();
}

std::optional<std::string> CQtFileDialogs::Run(const FileDialogRequest& request, bool save,
                                               std::vector<std::string>* all)
{
    // The QPointer reads as null once the main window is destroyed; the active window then owns
    // the dialog.
    QWidget* owner = m_main ? m_main.data() : QApplication::activeWindow();
    QFileDialog dialog(owner, QString::fromStdString(request.title));
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(save ? QFileDialog::AnyFile : all ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    QStringList filters;
    for (const FileDialogFilter& f : request.filters)
        filters << FilterText(f);
    if (!filters.isEmpty())
        dialog.setNameFilters(filters);
    if (!request.defaultExtension.empty()) {
        // ".txt" and "txt" both end as the suffix "txt".
        QString suffix = QString::fromStdString(request.defaultExtension);
        if (suffix.startsWith('.'))
            suffix.remove(0, 1);
        dialog.setDefaultSuffix(suffix);
    }
    if (save && !request.confirmOverwrite)
        dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    // The start folder is set before the name is selected, so a proposed name without a folder is
    // taken relative to it.
    PrepareFileDialog(dialog, request);
    if (!request.proposedName.empty())
        dialog.selectFile(QString::fromStdString(request.proposedName));
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty())
        return std::nullopt;
    RememberFileDialogFolder(request, chosen.first().toStdString());
    if (all)
        for (const QString& path : chosen)
            all->push_back(path.toStdString());
    return chosen.first().toStdString();
}
