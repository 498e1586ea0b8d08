// The program's icons, drawn for it: ":/orvantile/icons/<name>-16.png" and
// "-32.png" (the SVG sources lie beside them in resources/icons).
#pragma once

#include <QIcon>
#include <cstdint>

QIcon ResourceIcon(const QString& name);
QIcon ResourceIcon(uint32_t id);
