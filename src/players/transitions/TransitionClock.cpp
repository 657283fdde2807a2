/*
 * A precise QTimer drives the clock: each timeout calls the callback the latest Start stored, and
 * Stop keeps that callback.
 */
#include "players/transitions/TransitionClock.h"

#include <QTimer>

namespace revu {

TTimerClock::TTimerClock() : timer_(std::make_unique<QTimer>())
{
    timer_->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer_.get(), &QTimer::timeout, [this] {
        if (tick_)
            tick_();
    });
}

// Defined here, where QTimer is complete, because unique_ptr must delete it.
TTimerClock::~TTimerClock() = default;

void TTimerClock::Start(int intervalMs, std::function<void()> tick)
{
    tick_ = std::move(tick);
    timer_->start(intervalMs);
}

void TTimerClock::Stop()
{
    timer_->stop();
}

bool TTimerClock::Running() const
{
    return timer_->isActive();
}

} // namespace revu
