#pragma once
// The player's slide timer. As the window timer it stands for, an interval of
// 0 never ticks; tests drive a manual one.

#include <QTimer>

#include <functional>
#include <memory>

namespace revu {

class TSlideTimer {
public:
    virtual ~TSlideTimer() = default;
    virtual void SetInterval(int ms) = 0;
    virtual int Interval() const = 0;
    virtual void SetEnabled(bool enabled) = 0;
    virtual bool Enabled() const = 0;
    std::function<void()> OnTimer;
};

class TQtSlideTimer : public TSlideTimer {
public:
    TQtSlideTimer()
    {
        timer_.setObjectName("TimerEffectsTrans");
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            if (OnTimer)
                OnTimer();
        });
    }
    void SetInterval(int ms) override
    {
        interval_ = ms;
        Apply(true);
    }
    int Interval() const override { return interval_; }
    void SetEnabled(bool enabled) override
    {
        // Switching on a running timer does not restart it.
        if (enabled == enabled_)
            return;
        enabled_ = enabled;
        Apply(false);
    }
    bool Enabled() const override { return enabled_; }

private:
    void Apply(bool restart)
    {
        if (enabled_ && interval_ > 0) {
            if (restart || !timer_.isActive())
                timer_.start(interval_);
        } else {
            timer_.stop();
        }
    }

    QTimer timer_;
    int interval_ = 1000;
    bool enabled_ = false;
};

class TManualSlideTimer : public TSlideTimer {
public:
    void SetInterval(int ms) override { interval_ = ms; }
    int Interval() const override { return interval_; }
    void SetEnabled(bool enabled) override { enabled_ = enabled; }
    bool Enabled() const override { return enabled_; }
    // One tick, when the timer would give one.
    bool Fire()
    {
        if (!enabled_ || interval_ <= 0 || !OnTimer)
            return false;
        OnTimer();
        return true;
    }

private:
    int interval_ = 1000;
    bool enabled_ = false;
};

} // namespace revu
