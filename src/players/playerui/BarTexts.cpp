/*
 * Keeps each label's full text in texts_ and shows only what fits from the label's left edge to
 * the bar's right edge, less a margin, cut with an ellipsis. Setting a text and every resize of
 * the bar both refit through Fit.
 */
#include "players/playerui/BarTexts.h"

#include <QEvent>
#include <QLabel>

namespace revu {

namespace {

constexpr int kRightMargin = 8;

} // namespace

TBarTexts::TBarTexts(QWidget& bar, std::initializer_list<QLabel*> labels) : QObject(&bar), bar_(bar)
{
    for (QLabel* label : labels) {
        texts_[label] = label->text();
        Fit(label);
    }
    bar.installEventFilter(this);
}

void TBarTexts::SetText(QLabel* label, const QString& text)
{
    texts_[label] = text;
    Fit(label);
}

bool TBarTexts::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == &bar_ && event->type() == QEvent::Resize) {
        for (auto& [label, text] : texts_)
            Fit(label);
    }
    return QObject::eventFilter(watched, event);
}

void TBarTexts::Fit(QLabel* label)
{
    // With a bar 400 wide and a label at x 300 the label gets 92 pixels; a label starting past the
    // edge gets 0.
    const int width = std::max(0, bar_.width() - label->x() - kRightMargin);
    label->resize(width, label->height());
    const QString& text = texts_[label];
    const QString shown = label->fontMetrics().elidedText(text, Qt::ElideRight, width);
    label->setText(shown);
    label->setToolTip(shown == text ? QString() : text);
}

} // namespace revu
