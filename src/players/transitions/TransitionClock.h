#pragma once
// What drives the view's animation steps: a timer in the program, a hand in
// the tests.

#include <functional>
#include <memory>

class QTimer;

namespace revu {

class TTransitionClock {
public:
    virtual ~TTransitionClock() = default;
    virtual void Start(int intervalMs, std::function<void()> tick) = 0;
    virtual void Stop() = 0;
    virtual bool Running() const = 0;
};

// A periodic timer on the thread that starts it.
class TTimerClock : public TTransitionClock {
public:
    TTimerClock();
    ~TTimerClock() override;
    void Start(int intervalMs, std::function<void()> tick) override;
    void Stop() override;
    bool Running() const override;

private:
    std::unique_ptr<QTimer> timer_;
    std::function<void()> tick_;
};

// Ticks only when told to.
class TManualClock : public TTransitionClock {
public:
    void Start(int intervalMs, std::function<void()> tick) override
    {
        interval_ = intervalMs;
        tick_ = std::move(tick);
        running_ = true;
    }
    void Stop() override { running_ = false; }
    bool Running() const override { return running_; }
    int Interval() const { return interval_; }
    // One tick, if running; returns whether it ticked.
    bool Tick()
    {
        if (!running_)
            return false;
        const auto tick = tick_;
        tick();
        return true;
    }

private:
    std::function<void()> tick_;
    int interval_ = 0;
    bool running_ = false;
};

} // namespace revu
