/*
 * Checks that every visible label and button of a window shows its whole text in the space it was
 * given, measured with each control's own font. It returns one readable line per control whose
 * text does not fit. Each text is first reduced to what is actually displayed: mnemonic ampersands
 * are dropped and rich text is rendered as plain text.
 */
#include "support/TextFit.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTextDocument>

namespace revu::test {

namespace {

// The text without mnemonic markers, and rich text as the reader sees it.
QString Plain(const QString& text, bool rich)
{
    if (rich) {
        QTextDocument document;
        document.setHtml(text);
        return document.toPlainText().trimmed();
    }
    QString plain = text;
    // "&&" stands for a literal ampersand, so it is held as \x01 while the single mnemonic & are
    // removed. For example, "Save && &Quit" becomes "Save & Quit".
    plain.replace("&&", "\x01").remove('&').replace("\x01", "&");
    return plain;
}

QString Describe(const QWidget& w, const QString& text, const QString& need)
{
    // The control is named by its object name, or by its class name if it has none, and at most 60
    // characters of its text are shown.
    return QString("%1 \"%2\": %3")
        .arg(w.objectName().isEmpty() ? w.metaObject()->className() : w.objectName(), text.left(60), need);
}

} // namespace

QStringList TextsThatDoNotFit(const QWidget& window, const QStringList& elided)
{
    QStringList problems;
    // The search covers every descendant. isVisibleTo counts a child as visible if it would show
    // when the window does, so a window that is not shown yet can be checked too.
    for (const QWidget* w : window.findChildren<QWidget*>()) {
        if (!w->isVisibleTo(&window) || elided.contains(w->objectName()))
            continue;
        if (const auto* label = qobject_cast<const QLabel*>(w)) {
            if (label->text().isEmpty() || !label->pixmap().isNull())
                continue;
            const bool rich = Qt::mightBeRichText(label->text()) || label->textFormat() == Qt::RichText;
            const QString text = Plain(label->text(), rich);
            // The usable room is the contents rectangle minus the label's margin on every side.
            const QRect room =
                label->contentsRect().adjusted(label->margin(), label->margin(), -label->margin(), -label->margin());
            const QFontMetrics metrics(label->font());
            if (label->wordWrap()) {
                // A box 100000 px tall and as wide as the room lets the wrapped text grow
                // downwards to its full height.
                const QRect needed = metrics.boundingRect(QRect(0, 0, room.width(), 100000),
                                                          Qt::TextWordWrap | int(label->alignment()), text);
                if (needed.height() > room.height() || needed.width() > room.width())
                    problems << Describe(*label, text,
                                         QString("needs %1 x %2 px, has %3 x %4")
                                             .arg(needed.width())
                                             .arg(needed.height())
                                             .arg(room.width())
                                             .arg(room.height()));
            } else {
                int width = 0;
                for (const QString& line : text.split('\n'))
                    width = std::max(width, metrics.horizontalAdvance(line));
                const int height = metrics.height() * static_cast<int>(text.count('\n') + 1);
                // Unwrapped text needs the width of its widest line and one line height per line.
                // Height gets 2 px of slack, so two 15 px lines (30 px) still fit a 28 px label.
                if (width > room.width() || height > room.height() + 2)
                    problems << Describe(*label, text,
                                         QString("needs %1 x %2 px, has %3 x %4")
                                             .arg(width)
                                             .arg(height)
                                             .arg(room.width())
                                             .arg(room.height()));
            }
            continue;
        }
        if (const auto* button = qobject_cast<const QAbstractButton*>(w)) {
            if (button->text().isEmpty())
                continue;
            // Check boxes and radio buttons ask for their indicator and text;
            // a push button for at least a standard width, whatever its text.
            const QString text = Plain(button->text(), false);
            // Check boxes and radio buttons keep sizeHint, which includes their indicator. Push
            // buttons use the text width plus two button margins, because their sizeHint includes
            // a minimum width that is not text.
            int needed = button->sizeHint().width();
            if (qobject_cast<const QCheckBox*>(button) == nullptr &&
                qobject_cast<const QRadioButton*>(button) == nullptr)
                needed = button->fontMetrics().horizontalAdvance(text) +
                         2 * button->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button);
            if (needed > button->width())
                problems << Describe(*button, text, QString("needs %1 px, has %2").arg(needed).arg(button->width()));
        }
    }
    return problems;
}

QStringList TextsThatDoNotFitOnceShown(QWidget& dialog)
{
    // processEvents lets the layouts give the dialog's controls their real geometry before
    // anything is measured.
    dialog.show();
    QApplication::processEvents();
    QStringList problems = TextsThatDoNotFit(dialog);
    dialog.hide();
    return problems;
}

} // namespace revu::test
