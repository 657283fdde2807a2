#include "players/playerui/PlayerDialogs.h"

#include "app-support/TextRoom.h"

#include <QDialog>
#include <QLabel>

namespace revu {

QString RevuWebsite()
{
    return QStringLiteral(REVU_WEBSITE);
}

void SetWebsiteLink(QLabel& label)
{
    const QString site = RevuWebsite().toHtmlEscaped();
    label.setTextFormat(Qt::RichText);
    label.setOpenExternalLinks(true);
    label.setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    label.setText(
        QStringLiteral("<a href=\"%1\" style=\"color: blue\">%2</a><p align=\"center\"></p>").arg(site, site));
    label.setToolTip(RevuWebsite());
}

void SetDialogHabits(QDialog& dialog, QSize clientSize)
{
    // A close box too: on a screen where the dialog's buttons are out of
    // reach, it is the way out.
    dialog.setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    dialog.setFixedSize(clientSize);
    MakeRoomForTexts(dialog);
}

} // namespace revu
