#pragma once
// The multiple-file chooser, asked through KEL_GuiPrompt like every other
// chooser (a script answers an OpenFile request with the names one per
// line). None when the user cancelled. GUI thread only.
#include <QString>
#include <QStringList>

class QWidget;

QStringList KEL_GetOpenFileNames(QWidget* parent, const QString& caption, const QString& directory,
                                 const QString& filter);
