#include "app-support/RevuApplication.h"

#include "app-support/CrashReport.h"
#include "base/Text8.h"

#include <QFontDatabase>
#include <QImageReader>
#include <QMessageBox>
#include <QMetaObject>
#include <QThread>

#include <atomic>
#include <cstdio>
#include <iterator>
#include <mutex>
#include <utility>

#ifndef _WIN32
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#endif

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

std::atomic<int> terminationSignal{0};

#ifndef _WIN32
constexpr int kTerminationSignals[] = {SIGTERM, SIGINT, SIGHUP};
struct sigaction previousActions[std::size(kTerminationSignals)];
bool handlersInstalled = false;
// Written by the handler, read on the GUI thread: the handler itself may do
// next to nothing.
int signalPipe[2] = {-1, -1};

void OnTerminationSignal(int signal)
{
    const int saved = errno;
    const auto byte = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
    errno = saved;
}

void RestoreTerminationSignals()
{
    if (!handlersInstalled)
        return;
    handlersInstalled = false;
    for (size_t i = 0; i < std::size(kTerminationSignals); ++i)
        ::sigaction(kTerminationSignals[i], &previousActions[i], nullptr);
}

void InstallTerminationSignals(QCoreApplication& app)
{
    if (signalPipe[0] < 0 && ::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [] {
        unsigned char byte = 0;
        if (::read(signalPipe[0], &byte, 1) != 1 || terminationSignal.load() != 0)
            return;
        terminationSignal = byte;
        RestoreTerminationSignals();
        QApplication::closeAllWindows();
        QCoreApplication::exit(128 + byte);
    });
    struct sigaction action {};
    action.sa_handler = OnTerminationSignal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < std::size(kTerminationSignals); ++i) {
        ::sigaction(kTerminationSignals[i], nullptr, &previousActions[i]);
        // Ignored by whoever started us (nohup): stays ignored.
        if (previousActions[i].sa_handler == SIG_IGN)
            continue;
        ::sigaction(kTerminationSignals[i], &action, nullptr);
    }
    handlersInstalled = true;
}
#endif

} // namespace

TRevuApplication::TRevuApplication(int& argc, char** argv, const QString& programName, const QString& version)
    : QApplication(argc, argv)
{
    setApplicationName(programName);
    setApplicationVersion(version);
    QImageReader::setAllocationLimit(kPictureMemoryLimitMB);
    InstallCrashReporter(programName.toStdString(), version.toStdString());
#ifndef _WIN32
    InstallTerminationSignals(*this);
#endif
    // Tool tips in the colours everybody knows, drawn by us: a desktop theme
    // (Wine's among them) may draw them light grey on white, hard to read
    // over a picture.
    setStyleSheet(QStringLiteral("QToolTip { color: black; background-color: #ffffe1; border: 1px solid #767676; }"));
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

TRevuApplication::~TRevuApplication()
{
#ifndef _WIN32
    RestoreTerminationSignals();
#endif
}

int TRevuApplication::exec()
{
    if (const int signal = terminationSignal.load(); signal != 0)
        return 128 + signal;
    const int result = QApplication::exec();
    if (const int signal = terminationSignal.load(); signal != 0)
        return 128 + signal;
    return result;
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
