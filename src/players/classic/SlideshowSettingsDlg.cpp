/*
 * Sets up the settings dialog. Each time it shows, the two check boxes are loaded from the value
 * fields and greyed out where the show disallows them. OK copies the boxes back into the value
 * fields before accepting, while Cancel leaves the fields untouched.
 */
#include "players/classic/SlideshowSettingsDlg.h"

#include "players/playerui/PlayerDialogs.h"
#include "ui_SlideshowSettingsDlg.h"

namespace revu {

TSlideshowSettingsDlg::TSlideshowSettingsDlg(QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::TSlideshowSettingsDlg>())
{
    ui_->setupUi(this);
    SetDialogHabits(*this, QSize(317, 136));
    connect(ui_->btnOK, &QPushButton::clicked, this, [this] {
        // Copied before accept, so the values are in place once the dialog's run returns.
        btnOKClick();
        accept();
    });
    connect(ui_->btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

TSlideshowSettingsDlg::~TSlideshowSettingsDlg() = default;

void TSlideshowSettingsDlg::showEvent(QShowEvent* event)
{
    FormShow();
    QDialog::showEvent(event);
}

void TSlideshowSettingsDlg::FormShow()
{
    // A disabled box still shows its stored value.
    ui_->cbxShowFilenames->setEnabled(FilenamesAllowed);
    ui_->cbxShowFilenames->setChecked(ShowFilenamesValue);
    ui_->cbxShowCaptions->setEnabled(CaptionsAllowed);
    ui_->cbxShowCaptions->setChecked(ShowCaptionsValue);
}

void TSlideshowSettingsDlg::btnOKClick()
{
    ShowFilenamesValue = ui_->cbxShowFilenames->isChecked();
    ShowCaptionsValue = ui_->cbxShowCaptions->isChecked();
}

} // namespace revu
