#pragma once
// Holds off the screen saver and display sleep while a show plays full screen,
// through the desktop's freedesktop ScreenSaver service where there is one.

#include <QString>

#include <cstdint>

namespace revu {

class TScreenSaverInhibitor {
public:
    ~TScreenSaverInhibitor() { Release(); }
    // Quietly does nothing where no session bus or service answers.
    void Inhibit(const QString& application, const QString& reason);
    void Release();
    bool Active() const { return active_; }

private:
    uint32_t cookie_ = 0;
    bool active_ = false;
};

} // namespace revu
