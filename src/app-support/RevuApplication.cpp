#include "app-support/RevuApplication.h"

#include "app-support/CrashReport.h"
#include "base/Text8.h"

#include <QFontDatabase>
#include <QImageReader>
#include <QMessageBox>
#include <QMetaObject>
#include <QThread>

#include <cstdio>
#include <mutex>
#include <utility>

namespace revu {

namespace {

// Handlers may be swapped while a worker thread reports.
struct THandlerSlot {
    std::mutex mutex;
    TRevuApplication::TErrorHandler handler;
};

THandlerSlot& HandlerSlot()
{
    static THandlerSlot slot;
    return slot;
}

void ShowErrorBox(const QString& message)
{
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) {
        // No widgets to show it with: stderr is all there is.
        std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
        return;
    }
    QMessageBox::critical(QApplication::activeWindow(), QGuiApplication::applicationDisplayName(), message);
}

} // namespace

TRevuApplication::TRevuApplication(int& argc, char** argv, const QString& programName, const QString& version)
    : QApplication(argc, argv)
{
    setApplicationName(programName);
    setApplicationVersion(version);
    QImageReader::setAllocationLimit(kPictureMemoryLimitMB);
    InstallCrashReporter(programName.toStdString(), version.toStdString());
#ifdef _WIN32
    // The forms are laid out for the classic dialog font, Tahoma at 8 points,
    // which every Windows has; named here because a system that lacks the
    // face its settings name (Wine without Tahoma) gets a serif stand-in.
    const QStringList families = QFontDatabase::families();
    const std::pair<const char*, int> faces[] = {{"Tahoma", 8}, {"Segoe UI", 9}, {"DejaVu Sans", 8}, {"Arial", 8}};
    for (const auto& [family, points] : faces) {
        if (families.contains(QLatin1String(family))) {
            QFont dialogFont = font();
            dialogFont.setFamily(QLatin1String(family));
            dialogFont.setPointSize(points);
            setFont(dialogFont);
            break;
        }
    }
#endif
}

bool TRevuApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        ReportCurrentException();
    }
    return false;
}

void TRevuApplication::SetErrorHandler(TErrorHandler handler)
{
    THandlerSlot& slot = HandlerSlot();
    const std::lock_guard lock(slot.mutex);
    slot.handler = std::move(handler);
}

void TRevuApplication::ReportError(const QString& message)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (app != nullptr && QThread::currentThread() != app->thread()) {
        // A message box belongs to the GUI thread, and so does every handler.
        QMetaObject::invokeMethod(
            app, [message] { ReportError(message); }, Qt::QueuedConnection);
        return;
    }
    TErrorHandler handler;
    {
        THandlerSlot& slot = HandlerSlot();
        const std::lock_guard lock(slot.mutex);
        handler = slot.handler;
    }
    try {
        if (handler)
            handler(message);
        else
            ShowErrorBox(message);
    } catch (...) {
        // We are often inside notify's catch block: nothing may escape from here.
        std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
    }
}

void TRevuApplication::ReportCurrentException()
{
    ReportError(ExceptionMessage(std::current_exception()));
}

QString TRevuApplication::ExceptionMessage(const std::exception_ptr& error)
{
    if (error) {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            const std::string text = e.what();
            if (!text.empty())
                return QString::fromStdString(DisplayText(text));
        } catch (...) {
        }
    }
    return QString::fromUtf8(SUnknownException);
}

} // namespace revu
