#include "ui/framework/Icons.h"

#include <QApplication>
#include <QFile>
#include <QStyle>
#include <map>
#include <utility>

namespace {

// What each id of each kind shows: a drawn icon of the program, or one of
// the desktop's standard ones where the program has none of its own.
struct ResourceEntry {
    const char* file = nullptr;
    QStyle::StandardPixmap standard = QStyle::SP_CustomBase;
    Qt::CursorShape cursor = Qt::ArrowCursor;
};

const std::map<std::pair<ResourceKind, uint32_t>, ResourceEntry>& Registry()
{
    static const std::map<std::pair<ResourceKind, uint32_t>, ResourceEntry> table = {
        {{ResourceKind::icon, 161}, {nullptr, QStyle::SP_FileDialogNewFolder}},  // Add
        {{ResourceKind::icon, 162}, {nullptr, QStyle::SP_FileDialogContentsView}},  // View
        {{ResourceKind::icon, 163}, {nullptr, QStyle::SP_FileDialogDetailedView}},  // Edit
        {{ResourceKind::icon, 165}, {nullptr, QStyle::SP_TrashIcon}},  // Delete
        {{ResourceKind::icon, 169}, {nullptr, QStyle::SP_DialogSaveButton}},  // Print
        {{ResourceKind::icon, 170}, {nullptr, QStyle::SP_FileDialogInfoView}},  // Preview
        {{ResourceKind::icon, 202}, {nullptr, QStyle::SP_DialogApplyButton}},
        {{ResourceKind::icon, 203}, {nullptr, QStyle::SP_DialogApplyButton}},  // check mark
        {{ResourceKind::icon, 236}, {nullptr, QStyle::SP_ToolBarVerticalExtensionButton}},  // drag handle
        {{ResourceKind::icon, 243}, {"243"}},
        {{ResourceKind::icon, 244}, {"244"}},
        {{ResourceKind::icon, 253}, {"253"}},
        {{ResourceKind::icon, 254}, {"254"}},
        {{ResourceKind::icon, 255}, {"255"}},
        {{ResourceKind::cursor, 202}, {nullptr, QStyle::SP_CustomBase, Qt::PointingHandCursor}},  // check list
        {{ResourceKind::cursor, 233}, {nullptr, QStyle::SP_CustomBase, Qt::SizeVerCursor}},  // drag handle
    };
    return table;
}

}  // namespace

QIcon ResourceIcon(const QString& name)
{
    QIcon icon;
    for (int size : {16, 32})
        icon.addFile(QStringLiteral(":/orvantile/icons/%1-%2.png").arg(name).arg(size), QSize(size, size));
    return icon;
}

QIcon ResourceIcon(uint32_t id)
{
    return ResourceIcon(QString::number(id));
}

bool FindResourceIcon(uint32_t id, QIcon& out)
{
    // Made once per style: a standard icon is looked up in the desktop's
    // icon theme, a walk over its folders.
    static std::map<uint32_t, QIcon> made;
    static const QStyle* madeFor = nullptr;
    if (madeFor != QApplication::style()) {
        made.clear();
        madeFor = QApplication::style();
    }
    if (auto m = made.find(id); m != made.end()) {
        out = m->second;
        return !out.isNull();
    }
    auto it = Registry().find({ResourceKind::icon, id});
    if (it == Registry().end())
        return false;
    if (it->second.file)
        out = ResourceIcon(QString::fromUtf8(it->second.file));
    else
        out = QApplication::style()->standardIcon(it->second.standard);
    made.emplace(id, out);
    return !out.isNull();
}

void MakeResourceIcons()
{
    QIcon icon;
    for (const auto& [key, entry] : Registry())
        if (key.first == ResourceKind::icon)
            (void)FindResourceIcon(key.second, icon);  // kept for later; a missing one shows as none there too
}

QCursor ResourceCursor(uint32_t id)
{
    auto it = Registry().find({ResourceKind::cursor, id});
    return QCursor(it == Registry().end() ? Qt::ArrowCursor : it->second.cursor);
}
