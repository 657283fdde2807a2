#pragma once
// The application object of every REVU window program. An exception that
// leaves an event handler reaches one error handler, which shows its message,
// and the program goes on; a fatal signal leaves a crash report behind.

#include <QApplication>
#include <QString>

#include <exception>
#include <functional>

namespace revu {

// Shown for an exception that brings no text of its own.
inline constexpr const char* SUnknownException = "An unexpected error occurred.";

class TRevuApplication : public QApplication {
    Q_OBJECT

public:
    using TErrorHandler = std::function<void(const QString& message)>;

    // What one decoded picture may take, set for every program: a 100-megapixel
    // photo takes 400 MB as 32-bit pixels, and Qt refuses anything over 128 MB
    // unless told otherwise.
    static constexpr int kPictureMemoryLimitMB = 1024;

    // Names the application after programName and installs the crash reporter.
    // A request to end (SIGTERM, SIGINT, SIGHUP) closes the windows and leaves
    // the event loop, so that the program ends the usual way and removes what
    // it made, its private temporary folder among them; a second request ends
    // it at once.
    TRevuApplication(int& argc, char** argv, const QString& programName, const QString& version);
    ~TRevuApplication() override;

    // The event loop, or at once 128 + the signal when an end was asked for
    // before it ran.
    static int exec();

    // Delivers the event; an exception from its handler is reported, and the
    // event counts as not handled.
    bool notify(QObject* receiver, QEvent* event) override;

    // Replaces the program's error handler; an empty one brings back the
    // default, a critical message box titled with the application's display name.
    static void SetErrorHandler(TErrorHandler handler);

    // Hands a message to the error handler. Callable from any thread: the
    // handler always runs on the GUI thread.
    static void ReportError(const QString& message);

    // For a catch block: reports the exception being handled.
    static void ReportCurrentException();

    // What the user reads for an exception: the text of a std::exception (read
    // as UTF-8, else Windows-1252), SUnknownException for anything else.
    static QString ExceptionMessage(const std::exception_ptr& error);
};

} // namespace revu
