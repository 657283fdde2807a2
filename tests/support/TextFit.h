#pragma once
// Whether every text of a window fits the room its control has, measured with
// the control's own font: labels, check boxes, radio buttons and buttons.

#include <QDialog>
#include <QString>
#include <QStringList>

class QWidget;

namespace revu::test {

// One line per control whose text is cut: its object name, its text, the
// width or height it needs and the one it has. Empty when all fit. Labels
// that elide on purpose are named in elided.
QStringList TextsThatDoNotFit(const QWidget& window, const QStringList& elided = {});

// The same for a dialog as it opens: shown, laid out, checked, hidden again.
QStringList TextsThatDoNotFitOnceShown(QWidget& dialog);

// A player's window, and the Information and Settings dialogs its bar opens.
template <typename TInfoDialog, typename TWindow> QStringList PlayerTextsThatDoNotFit(TWindow& window)
{
    QStringList cut = TextsThatDoNotFit(window);
    window.RunDialog = [&](QDialog& dialog) {
        if (auto* info = dynamic_cast<TInfoDialog*>(&dialog))
            info->FormShow();
        cut << TextsThatDoNotFitOnceShown(dialog);
        return 0;
    };
    window.imInfoClick();
    window.imSettingsClick();
    return cut;
}

} // namespace revu::test
