#pragma once
// What both players' dialogs share: the maker's web-site link and how a
// dialog window looks and answers keys.

#include <QSize>
#include <QString>

class QDialog;
class QLabel;

namespace revu {

// The maker's web site, a build setting; shown and opened by the link label.
QString RevuWebsite();

// Makes the label one link to the web site that opens in the desktop's browser.
void SetWebsiteLink(QLabel& label);

// A fixed-size dialog window with a title and a close box only.
void SetDialogHabits(QDialog& dialog, QSize clientSize);

} // namespace revu
