/*
 * Shows the show's facts in an info dialog. Callers set TitleIncluded, ImageCount and
 * VersionNumber, and showing the dialog copies them into its labels.
 */
#include "players/carouselle/SlideshowInfoCFDlg.h"

#include "app-support/TextRoom.h"
#include "players/playerui/PlayerDialogs.h"
#include "ui_SlideshowInfoCFDlg.h"

namespace revu {

TSlideshowInfoCFDlg::TSlideshowInfoCFDlg(QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::TSlideshowInfoCFDlg>())
{
    ui_->setupUi(this);
    SetDialogHabits(*this, QSize(420, 149));
    SetWebsiteLink(*ui_->HTMLblRevuWebsite);
    ui_->lblImagesNumOut->setText("0");
    connect(ui_->btnOK, &QPushButton::clicked, this, &QDialog::accept);
}

TSlideshowInfoCFDlg::~TSlideshowInfoCFDlg() = default;

void TSlideshowInfoCFDlg::showEvent(QShowEvent* event)
{
    // This runs before the base show, so the labels are filled and the room for them is made
    // before the dialog appears.
    FormShow();
    QDialog::showEvent(event);
}

void TSlideshowInfoCFDlg::FormShow()
{
    ui_->lblImagesTitle->setText(TitleIncluded ? QStringLiteral("+ Title") : QString());
    ui_->lblImagesNumOut->setText(QString::number(ImageCount));
    ui_->lblVersionNumOut->setText(QString::number(VersionNumber));
    MakeRoomForTexts(*this); // the texts are all in now
}

} // namespace revu
