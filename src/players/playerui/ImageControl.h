#pragma once
// A small clickable picture on the player's bottom bar.

#include <QLabel>
#include <QMouseEvent>

namespace revu {

class TImageControl : public QLabel
{
    Q_OBJECT

public:
    explicit TImageControl(QWidget* parent = nullptr) : QLabel(parent) { setCursor(Qt::PointingHandCursor); }

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            emit clicked();
        QLabel::mouseReleaseEvent(event);
    }
};

} // namespace revu
