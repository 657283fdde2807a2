/*
 * Inhibit asks the session bus's freedesktop ScreenSaver service for a hold and keeps the cookie
 * it returns, and Release hands that cookie back.
 */
#include "players/classic/ScreenSaverInhibitor.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>

namespace revu {

namespace {

const char* const kService = "org.freedesktop.ScreenSaver";
const char* const kPath = "/org/freedesktop/ScreenSaver";

} // namespace

void TScreenSaverInhibitor::Inhibit(const QString& application, const QString& reason)
{
    // A second call while a hold is active takes no second cookie.
    if (active_)
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    QDBusInterface saver(kService, kPath, kService, bus);
    if (!saver.isValid())
        return;
    const QDBusReply<uint32_t> reply = saver.call("Inhibit", application, reason);
    if (reply.isValid()) {
        cookie_ = reply.value();
        // Only a valid reply marks the hold active.
        active_ = true;
    }
}

void TScreenSaverInhibitor::Release()
{
    if (!active_)
        return;
    // Cleared first, so later calls, the destructor's included, do nothing.
    active_ = false;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    QDBusInterface saver(kService, kPath, kService, bus);
    if (saver.isValid())
        saver.call("UnInhibit", cookie_);
}

} // namespace revu
