#pragma once
// TSlideshowInfoDlg: how many pictures the show holds, how long it runs, the
// player's version, help on full screen and the maker's web site.

#include "players/playerui/PlayerDialogs.h"

#include <QDialog>

#include <cstdint>
#include <memory>

namespace Ui {
class TSlideshowInfoDlg;
}

namespace revu {

class TSlideshowInfoDlg : public QDialog
{
    Q_OBJECT

public:
    explicit TSlideshowInfoDlg(QWidget* parent = nullptr);
    ~TSlideshowInfoDlg() override;

    // Set before the dialog is shown.
    bool TitleIncluded = false;
    int32_t ImageCount = 0;
    int32_t DurationSeconds = 0;
    int32_t VersionNumber = 0;

    // Fills the labels from the values above; runs when the dialog shows.
    void FormShow();
    Ui::TSlideshowInfoDlg& Form() { return *ui_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    std::unique_ptr<Ui::TSlideshowInfoDlg> ui_;
};

} // namespace revu
