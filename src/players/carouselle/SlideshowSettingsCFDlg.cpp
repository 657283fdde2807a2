/*
 * Lets the viewer switch five display options. Callers set each value and whether it may change,
 * and showing the dialog fills the check boxes. OK copies the boxes back into the values, while
 * Cancel leaves the values as they were.
 */
#include "players/carouselle/SlideshowSettingsCFDlg.h"

#include "players/playerui/PlayerDialogs.h"
#include "ui_SlideshowSettingsCFDlg.h"

namespace revu {

TSlideshowSettingsCFDlg::TSlideshowSettingsCFDlg(QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::TSlideshowSettingsCFDlg>())
{
    ui_->setupUi(this);
    SetDialogHabits(*this, QSize(317, 232));
    // The values are copied before accept, so they are final when the dialog's exec returns.
    connect(ui_->btnOK, &QPushButton::clicked, this, [this] {
        btnOKClick();
        accept();
    });
    connect(ui_->btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

TSlideshowSettingsCFDlg::~TSlideshowSettingsCFDlg() = default;

void TSlideshowSettingsCFDlg::showEvent(QShowEvent* event)
{
    FormShow();
    QDialog::showEvent(event);
}

void TSlideshowSettingsCFDlg::FormShow()
{
    // A row the viewer may not change still shows its value, greyed.
    const std::pair<QCheckBox*, std::pair<bool, bool>> rows[] = {
        {ui_->cbxShowFilenames, {FilenamesAllowed, ShowFilenamesValue}},
        {ui_->cbxShowCaptions, {CaptionsAllowed, ShowCaptionsValue}},
        {ui_->cbxShowMirror, {MirrorAllowed, ShowMirrorValue}},
        {ui_->cbxShowTrans, {TransAllowed, ShowTransValue}},
        {ui_->cbxShowHoriz, {HorizAllowed, ShowHorizValue}},
    };
    for (const auto& [box, row] : rows) {
        // A disabled box still shows its value, checked or not, so the viewer sees the setting
        // without being able to change it.
        box->setEnabled(row.first);
        box->setChecked(row.second);
    }
}

void TSlideshowSettingsCFDlg::btnOKClick()
{
    ShowFilenamesValue = ui_->cbxShowFilenames->isChecked();
    ShowCaptionsValue = ui_->cbxShowCaptions->isChecked();
    ShowMirrorValue = ui_->cbxShowMirror->isChecked();
    ShowTransValue = ui_->cbxShowTrans->isChecked();
    ShowHorizValue = ui_->cbxShowHoriz->isChecked();
}

} // namespace revu
