#pragma once
// TSlideshowSettingsDlg: file names and captions on or off, within what the
// show allows.

#include <QDialog>

#include <memory>

namespace Ui {
class TSlideshowSettingsDlg;
}

namespace revu {

class TSlideshowSettingsDlg : public QDialog
{
    Q_OBJECT

public:
    explicit TSlideshowSettingsDlg(QWidget* parent = nullptr);
    ~TSlideshowSettingsDlg() override;

    // In before the dialog shows; the two values are also its results.
    bool ShowFilenamesValue = false;
    bool FilenamesAllowed = false;
    bool ShowCaptionsValue = false;
    bool CaptionsAllowed = false;

    void FormShow();
    void btnOKClick();
    Ui::TSlideshowSettingsDlg& Form() { return *ui_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    std::unique_ptr<Ui::TSlideshowSettingsDlg> ui_;
};

} // namespace revu
