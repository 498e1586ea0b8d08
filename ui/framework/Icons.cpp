#include "ui/framework/Icons.h"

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
