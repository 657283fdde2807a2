#pragma once
// TSlideshow1 of Carouselle, the Cover Flow player: every picture of the show
// appended to its own executable becomes a cover of the cover-flow view; the
// viewer moves through them with the bar's icons or by clicking a cover.

#include "players/common/SlideshowPackage.h"

#include <QWidget>

#include <QString>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

class QDialog;
class QLabel;
class QTimer;

namespace Ui {
class TSlideshow1;
}

namespace revu {

class TBarTexts;

class TFrameCoverFlow;
class TCoverLoader;
struct TCoverPicture;

namespace carouselle {

// The four navigation icons: 0 all off, 1 at the first slide, 2 at the last,
// 3 in between.
enum TNavState { nsNone = 0, nsFirst = 1, nsLast = 2, nsBetween = 3 };

class TSlideshow1 : public QWidget, private TSlideshowPackageEvents {
    Q_OBJECT

public:
    // executablePath: the show to play (the running program when empty);
    // tempFolder: where pictures are extracted (the private folder when empty).
    explicit TSlideshow1(const std::string& executablePath = {}, const std::string& tempFolder = {},
                         QWidget* parent = nullptr);
    ~TSlideshow1() override;

    // Handlers, bound to their controls and events.
    void FormShow();
    void imStatusFirstClick();
    void imStatusPriorClick();
    void imStatusNextClick();
    void imStatusLastClick();
    void CoverFlowViewerFlowClick();
    void imInfoClick();
    void imSettingsClick();

    void LoadAllCovers();
    void UpdateLabels();
    void SetNavState(int state);
    void SetSlideNumber(int number);
    void SetSlideTotal(int total);

    int NavState() const { return navState_; }
    TSlideshowPackage& Package() { return package_; }
    TFrameCoverFlow& CoverFlow();
    Ui::TSlideshow1& Form() { return *ui_; }
    // The container entry each page of the view was made from.
    const std::vector<int32_t>& PageEntries() const { return pageEntries_; }
    // The Mirror, Transparency and Horizontal options in use.
    bool MirrorOption() const { return mirror_; }
    bool TransparencyOption() const { return transparency_; }
    bool HorizontalOption() const { return horizontal_; }

    // How modal dialogs run (tests fill and close them instead).
    std::function<int(QDialog& dialog)> RunDialog;

signals:
    // Every cover that could be made is in the view.
    void CoversLoaded();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void CoverFlowOptions(bool mirror, bool transparency, bool horizontal) override;
    void AddCover(int32_t entry, const QString& fileName, TCoverPicture cover);
    // Full-size textures of the pages near the current one, read again from
    // the package and decoded on worker threads, nearest first.
    void LoadWantedTextures();
    std::vector<uint8_t> PageBytes(int page);
    // Entry cursor, labels, icons and counters after the view's current page.
    void FollowView();
    // Keys and the wheel do what the bar's icons do, when those are enabled.
    // False for a key that is not one of them.
    bool Navigate(int key);

    std::unique_ptr<Ui::TSlideshow1> ui_;
    TBarTexts* barTexts_ = nullptr; // owned by the bar
    TSlideshowPackage package_;
    std::vector<int32_t> pageEntries_;
    std::vector<QString> pageFiles_; // each page's entry file name, whose extension picks the decoder
    std::deque<int> wantedPages_;
    std::unique_ptr<TCoverLoader> textureLoader_;
    QTimer* textureTimer_ = nullptr;
    bool coversIn_ = false;
    int navState_ = nsNone;
    bool mirror_ = false;
    bool transparency_ = false;
    bool horizontal_ = false;
    bool formShown_ = false;
    bool closing_ = false;
    int wheelTurn_ = 0; // eighths of a degree not yet a whole notch
};

} // namespace carouselle
} // namespace revu
