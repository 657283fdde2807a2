#include "players/playerui/NoticeQueue.h"

#include <QPointer>
#include <QTimer>

namespace revu {

namespace {

constexpr qsizetype kShownInFull = 3;

} // namespace

TNoticeQueue::TNoticeQueue(QObject* parent, std::function<void(const QString& message)> show)
    : QObject(parent), show_(std::move(show))
{
}

void TNoticeQueue::Add(const QString& message)
{
    pending_ << message;
    if (showing_ || scheduled_)
        return;
    // Not from inside the handler that found the problem: the show goes on meanwhile.
    scheduled_ = true;
    QTimer::singleShot(0, this, [this] { ShowPending(); });
}

void TNoticeQueue::ShowPending()
{
    scheduled_ = false;
    if (showing_ || pending_.isEmpty())
        return;
    showing_ = true;
    const QString text = Gathered(pending_);
    pending_.clear();
    // The box runs an event loop: the window, and this queue with it, may be
    // gone when it returns.
    const QPointer<TNoticeQueue> alive(this);
    show_(text);
    if (!alive)
        return;
    showing_ = false;
    if (!pending_.isEmpty() && !scheduled_) {
        scheduled_ = true;
        QTimer::singleShot(0, this, [this] { ShowPending(); });
    }
}

QString TNoticeQueue::Gathered(const QStringList& messages)
{
    if (messages.size() <= kShownInFull + 1)
        return messages.join("\n\n");
    QStringList shown = messages.mid(0, kShownInFull);
    const qsizetype rest = messages.size() - kShownInFull - 1;
    shown << QString("... and %1 more like these.").arg(rest) << messages.last();
    return shown.join("\n\n");
}

} // namespace revu
