#pragma once
// Icons of the GUI's own images (":/images/<name>.png"): one QIcon holding
// the image as drawn at its size and at two and three times it, so a dense
// screen or a 32/48-pixel toolbar gets a drawing of its own, not a blurred
// enlargement. GUI thread only.

#include <QIcon>
#include <QString>

QIcon KEL_ImageIcon(const QString& path);
