#pragma once
#include <QString>

class QApplication;
class QStyle;

namespace mediaconv::ui {

// A small style sheet for the standard widgets, built from the palette.
QString ApplicationStyleSheet();

// The widget style beneath the sheet: Fusion with check boxes and radio
// buttons that show their tick and dot. The caller owns it.
QStyle* CreateApplicationStyle();

// Font, palette and style sheet for the whole application.
void ApplyApplicationStyle(QApplication& app);

}  // namespace mediaconv::ui
