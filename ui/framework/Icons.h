// The program's icons, drawn for it: ":/orvantile/icons/<name>-16.png" and
// "-32.png" (the SVG sources lie beside them in resources/icons).
#pragma once

#include <QCursor>
#include <QIcon>
#include <cstdint>

QIcon ResourceIcon(const QString& name);
QIcon ResourceIcon(uint32_t id);

// Icons and cursors by resource id: the ids of the two kinds overlap (202
// is a cursor and an icon), so the kind is part of the key.
enum class ResourceKind : uint8_t { icon, cursor };
// False (out untouched) for an id the program has no icon for.
bool FindResourceIcon(uint32_t id, QIcon& out);
// Makes every icon FindResourceIcon gives ahead of the windows that show
// them (while the start waits for the project's defects).
void MakeResourceIcons();
// The standard arrow for an id without a cursor of its own.
QCursor ResourceCursor(uint32_t id);
