#pragma once
// TSlideshowInfoCFDlg: how many pictures the show holds, whether it has a
// title picture, the player's version and the maker's web site.

#include <QDialog>

#include <cstdint>
#include <memory>

namespace Ui {
class TSlideshowInfoCFDlg;
}

namespace revu {

class TSlideshowInfoCFDlg : public QDialog {
    Q_OBJECT

public:
    explicit TSlideshowInfoCFDlg(QWidget* parent = nullptr);
    ~TSlideshowInfoCFDlg() override;

    // Set before the dialog is shown.
    bool TitleIncluded = false;
    int32_t ImageCount = 0;
    int32_t VersionNumber = 0;

    // Fills the labels from the values above; runs when the dialog shows.
    void FormShow();
    Ui::TSlideshowInfoCFDlg& Form() { return *ui_; }

public slots:
    // Escape closes like the OK button, which is also the cancel button.
    void reject() override { accept(); }

protected:
    void showEvent(QShowEvent* event) override;

private:
    std::unique_ptr<Ui::TSlideshowInfoCFDlg> ui_;
};

} // namespace revu
