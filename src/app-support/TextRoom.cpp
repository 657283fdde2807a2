#include "app-support/TextRoom.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QLayout>
#include <QRadioButton>
#include <QStyle>
#include <QTextDocument>

#include <algorithm>
#include <vector>

namespace revu {

namespace {

// The width a control needs to show its text whole; 0 when it has no say.
int NeededWidth(const QWidget& w)
{
    if (const auto* label = qobject_cast<const QLabel*>(&w)) {
        if (label->wordWrap() || label->text().isEmpty() || !label->pixmap().isNull())
            return 0;
        QString text = label->text();
        if (Qt::mightBeRichText(text) || label->textFormat() == Qt::RichText) {
            QTextDocument document;
            document.setHtml(text);
            text = document.toPlainText().trimmed();
        }
        int width = 0;
        for (const QString& line : text.split('\n'))
            width = std::max(width, label->fontMetrics().horizontalAdvance(line));
        const QMargins margins = label->contentsMargins();
        return width + margins.left() + margins.right() + 2 * label->margin() + 2;
    }
    if (const auto* button = qobject_cast<const QAbstractButton*>(&w)) {
        if (button->text().isEmpty())
            return 0;
        if (qobject_cast<const QCheckBox*>(button) != nullptr || qobject_cast<const QRadioButton*>(button) != nullptr)
            return button->sizeHint().width();
        QString text = button->text();
        text.replace("&&", "\x01").remove('&').replace("\x01", "&");
        return button->fontMetrics().horizontalAdvance(text) +
               2 * button->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button) + 2;
    }
    return 0;
}

bool InLayout(const QWidget& w)
{
    const QWidget* parent = w.parentWidget();
    return parent != nullptr && parent->layout() != nullptr && parent->layout()->indexOf(&w) >= 0;
}

// Children placed by coordinates: widened where their texts need it, those to
// their right on the same row moved along.
void WidenChildren(QWidget& parent)
{
    std::vector<QWidget*> children;
    for (QObject* o : parent.children()) {
        auto* w = qobject_cast<QWidget*>(o);
        if (w != nullptr && !w->isWindow() && !InLayout(*w))
            children.push_back(w);
    }
    // Inner containers first: their own growth counts like a text's.
    for (QWidget* child : children)
        WidenChildren(*child);
    std::sort(children.begin(), children.end(), [](QWidget* a, QWidget* b) { return a->x() < b->x(); });
    for (QWidget* child : children) {
        const int grow = NeededWidth(*child) - child->width();
        if (grow <= 0)
            continue;
        const QRect before = child->geometry();
        child->resize(child->width() + grow, child->height());
        for (QWidget* other : children) {
            const QRect g = other->geometry();
            const bool sameRow = g.top() < before.bottom() && g.bottom() > before.top();
            if (other != child && sameRow && g.left() >= before.right())
                other->move(g.left() + grow, g.top());
        }
    }
}

// How far the children reach past the parent's right edge, keeping the margin
// the design gave the widest one.
int Overflow(const QWidget& parent)
{
    int reach = 0;
    for (QObject* o : parent.children()) {
        const auto* w = qobject_cast<const QWidget*>(o);
        if (w != nullptr && !w->isWindow() && !w->isHidden())
            reach = std::max(reach, w->geometry().right() + 1);
    }
    return reach - parent.width();
}

// Grows containers that no longer hold their children, from the inside out;
// a container that spanned its parent's whole width keeps spanning it.
void WidenContainers(QWidget& parent, int margin)
{
    for (QObject* o : parent.children()) {
        auto* w = qobject_cast<QWidget*>(o);
        if (w != nullptr && !w->isWindow() && !InLayout(*w))
            WidenContainers(*w, margin);
    }
    const int overflow = Overflow(parent);
    if (overflow <= 0)
        return;
    const int width = parent.width() + overflow + margin;
    // A dialog of fixed size keeps it, at the new width.
    if (parent.isWindow() && parent.minimumWidth() == parent.maximumWidth())
        parent.setFixedWidth(width);
    else
        parent.resize(width, parent.height());
}

void SpanFullWidth(QWidget& parent, int oldWidth)
{
    for (QObject* o : parent.children()) {
        auto* w = qobject_cast<QWidget*>(o);
        if (w == nullptr || w->isWindow() || InLayout(*w))
            continue;
        const int oldChildWidth = w->width();
        if (w->x() == 0 && oldChildWidth >= oldWidth && parent.width() > oldChildWidth)
            w->resize(parent.width(), w->height());
        SpanFullWidth(*w, oldChildWidth);
    }
}

} // namespace

void MakeRoomForTexts(QWidget& window)
{
    const int oldWidth = window.width();
    WidenChildren(window);
    WidenContainers(window, 8);
    if (window.width() > oldWidth)
        SpanFullWidth(window, oldWidth);
}

} // namespace revu
