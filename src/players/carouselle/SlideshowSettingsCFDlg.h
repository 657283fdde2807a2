#pragma once
// TSlideshowSettingsCFDlg: file names, captions, the floor mirror, the
// see-through of covering pages and the horizontal layout on or off, each
// only where the window allows it.

#include <QDialog>

#include <memory>

namespace Ui {
class TSlideshowSettingsCFDlg;
}

namespace revu {

class TSlideshowSettingsCFDlg : public QDialog {
    Q_OBJECT

public:
    explicit TSlideshowSettingsCFDlg(QWidget* parent = nullptr);
    ~TSlideshowSettingsCFDlg() override;

    // In before the dialog shows; the five values are also its results and
    // change only when OK is pressed.
    bool ShowFilenamesValue = false;
    bool FilenamesAllowed = false;
    bool ShowCaptionsValue = false;
    bool CaptionsAllowed = false;
    bool ShowMirrorValue = false;
    bool MirrorAllowed = false;
    bool ShowTransValue = false;
    bool TransAllowed = false;
    bool ShowHorizValue = false;
    bool HorizAllowed = false;

    void FormShow();
    void btnOKClick();
    Ui::TSlideshowSettingsCFDlg& Form() { return *ui_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    std::unique_ptr<Ui::TSlideshowSettingsCFDlg> ui_;
};

} // namespace revu
