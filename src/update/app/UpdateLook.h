#pragma once
// What Update's five windows share: their font, their place on the screen
// and the pictures drawn for their buttons and the about box.

#include <QFont>
#include <QIcon>
#include <QPixmap>
#include <QString>

class QWidget;

namespace revu {

// "MS Sans Serif" at 8 points where it is installed ("Microsoft Sans Serif"
// on Windows), else the application's own font at 8 points.
QFont UpdateWindowFont();
// Gives the window that font (its children inherit it).
void SetUpdateWindowFont(QWidget& window);

// Moves a top-level window to the middle of the screen it is on, made to fit
// within that screen where it is larger.
void CenterOnScreen(QWidget& window);

// The pictures. Each icon also has a disabled look.
QIcon UpdateGlyph();
QIcon AboutGlyph();
QIcon OkGlyph();
QIcon CloseGlyph();
QPixmap ProgramPicture(int width, int height);

// 8-bit text of the engine (UTF-8 where valid, else Windows-1252) for display.
QString ToDisplay(const std::string& bytes);

} // namespace revu
