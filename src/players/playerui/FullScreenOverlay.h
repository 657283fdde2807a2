#pragma once
// What the bar says, over a picture shown full screen: a band at the foot
// with the caption, file name, number and play state, shown for a while when
// a slide starts or the viewer does something; and a paused mark that stays
// while the show is paused.

#include <QString>
#include <QTimer>
#include <QWidget>

namespace revu {

class TFullScreenOverlay : public QWidget {
    Q_OBJECT

public:
    static constexpr int kShownMs = 3000;

    // Covers parent (the picture view) and follows its size.
    explicit TFullScreenOverlay(QWidget& parent);

    void SetTexts(const QString& caption, const QString& fileName, const QString& number);
    void SetPaused(bool paused);
    bool Paused() const { return paused_; }
    // The band, for kShownMs.
    void Flash();
    bool BandShown() const { return bandShown_; }
    // Where the band and the mark are drawn, in the overlay's coordinates.
    QRect BandRect() const;
    QRect PausedMarkRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QStringList Lines() const;

    QString caption_, fileName_, number_;
    bool paused_ = false;
    bool bandShown_ = false;
    QTimer hideTimer_;
};

} // namespace revu
