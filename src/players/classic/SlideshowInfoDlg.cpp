/*
 * Sets up the info dialog and fills its labels from the public values each time it shows, so
 * values set after construction still appear.
 */
#include "players/classic/SlideshowInfoDlg.h"

#include "app-support/TextRoom.h"
#include "players/common/REVUMisc.h"
#include "players/playerui/PlayerDialogs.h"
#include "ui_SlideshowInfoDlg.h"

namespace revu {

TSlideshowInfoDlg::TSlideshowInfoDlg(QWidget* parent) : QDialog(parent), ui_(std::make_unique<Ui::TSlideshowInfoDlg>())
{
    ui_->setupUi(this);
    SetDialogHabits(*this, QSize(420, 204));
    SetWebsiteLink(*ui_->HTMLblRevuWebsite);
    // Enter and Esc both close with OK.
    connect(ui_->btnOK, &QPushButton::clicked, this, &QDialog::accept);
}

TSlideshowInfoDlg::~TSlideshowInfoDlg() = default;

void TSlideshowInfoDlg::showEvent(QShowEvent* event)
{
    // The labels are filled before the base class handles the show.
    FormShow();
    QDialog::showEvent(event);
}

void TSlideshowInfoDlg::FormShow()
{
    // Without a title, the label is left empty.
    ui_->lblImagesTitle->setText(TitleIncluded ? QStringLiteral("+ Title") : QString());
    ui_->lblImagesNumOut->setText(QString::number(ImageCount));
    ui_->lblDurationOut->setText(QString::fromStdString(FormatDuration(DurationSeconds)));
    ui_->lblVersionNumOut->setText(QString::number(VersionNumber));
    MakeRoomForTexts(*this); // the texts are all in now
}

} // namespace revu
