#pragma once
// Whether every text of a window fits the room its control has, measured with
// the control's own font: labels, check boxes, radio buttons and buttons.

#include <QString>
#include <QStringList>

class QWidget;

namespace revu::test {

// One line per control whose text is cut: its object name, its text, the
// width or height it needs and the one it has. Empty when all fit. Labels
// that elide on purpose are named in elided.
QStringList TextsThatDoNotFit(const QWidget& window, const QStringList& elided = {});

} // namespace revu::test
