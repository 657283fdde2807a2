/*
 * Tests TRevuApplication's error handling inside the one application object the test main creates.
 * Exceptions that escape queued calls, posted and sent events, timers and worker-thread calls must
 * each reach the error handler as one message while the event loop keeps running. The fixture
 * records messages, an event log and whether the handler ran on the GUI thread, and puts the
 * default handler back afterwards. Other cases cover how exception types and text encodings become
 * messages, a handler that throws itself, the default critical message box, and what the
 * constructor prepares.
 */
#include "app-support/CrashReport.h"
#include "app-support/RevuApplication.h"
#include "base/Errors.h"

#include <QEventLoop>
#include <QMessageBox>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <sys/stat.h>

// Declared in Qt's namespace so gtest finds it by argument-dependent lookup when printing QString
// values.
QT_BEGIN_NAMESPACE
// Readable failures for QString comparisons.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}
QT_END_NAMESPACE

using namespace revu;

namespace {

// A type of its own, registered at run time, so no built-in event triggers a throw.
const QEvent::Type kThrowEvent = static_cast<QEvent::Type>(QEvent::registerEventType());
constexpr const char* kThrownMessage = "The slide show could not be opened.";

// Throws from its event handlers. Before throwing it asks the loop to quit
// with a later event, so the loop ends only if it goes on after the exception.
class TThrowingObject : public QObject {
public:
    explicit TThrowingObject(QEventLoop& loop) : loop_(loop) {}

    void Throw()
    {
        QMetaObject::invokeMethod(&loop_, &QEventLoop::quit, Qt::QueuedConnection);
        throw Exception(kThrownMessage);
    }

    bool event(QEvent* event) override
    {
        if (event->type() == kThrowEvent)
            Throw();
        return QObject::event(event);
    }

protected:
    // The timer is killed first, so a zero-interval timer fires only once even though Throw never
    // returns.
    void timerEvent(QTimerEvent* event) override
    {
        killTimer(event->timerId());
        Throw();
    }

private:
    QEventLoop& loop_;
};

// Every case runs with a handler that records instead of showing a box.
class RevuApplicationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TRevuApplication::SetErrorHandler([this](const QString& message) {
            messages << message;
            events << "error: " + message;
            // Records whether the report ran on the thread that owns the application.
            onGuiThread.push_back(QThread::currentThread() == QCoreApplication::instance()->thread());
        });
    }

    // An empty handler restores the default, which shows a message box.
    void TearDown() override { TRevuApplication::SetErrorHandler({}); }

    QStringList messages;
    QStringList events;
    std::vector<bool> onGuiThread;
};

} // namespace

TEST_F(RevuApplicationTest, ExceptionLeavingAnEventHandlerIsReportedAndTheLoopGoesOn)
{
    struct TCase {
        const char* name;
        std::function<void()> thrower;
        QString expected;
    };
    // Text that is not valid UTF-8 must be read as Windows-1252. An empty message, or a thrown
    // value that is not an exception, gives SUnknownException.
    const std::vector<TCase> cases = {
        {"std::runtime_error", [] { throw std::runtime_error("The file could not be read."); },
         "The file could not be read."},
        {"revu::EReadError", [] { throw EReadError(SReadError); }, SReadError},
        {"UTF-8 text", [] { throw Exception("Fichier \xC2\xAB \xC3\xA9t\xC3\xA9 \xC2\xBB introuvable"); },
         QString::fromUtf8("Fichier « été » introuvable")},
        {"Windows-1252 text", [] { throw Exception("Caf\xE9 ferm\xE9 \x93jetzt\x94"); },
         QString::fromUtf8("Café fermé “jetzt”")},
        {"std::bad_alloc", [] { throw std::bad_alloc(); }, "std::bad_alloc"},
        {"empty text", [] { throw std::runtime_error(""); }, SUnknownException},
        {"int", [] { throw 42; }, SUnknownException},
        {"C string", [] { throw "raw text"; }, SUnknownException},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        messages.clear();
        events.clear();
        QEventLoop loop;
        // The two queued calls run in order, so the log proves the handler ran between them and
        // the rest of the throwing lambda never did.
        QMetaObject::invokeMethod(
            &loop,
            [&] {
                events << "before";
                c.thrower();
                events << "not reached";
            },
            Qt::QueuedConnection);
        QMetaObject::invokeMethod(
            &loop,
            [&] {
                events << "after";
                loop.quit();
            },
            Qt::QueuedConnection);
        loop.exec();
        EXPECT_EQ(messages, QStringList{c.expected});
        EXPECT_EQ(events, (QStringList{"before", "error: " + c.expected, "after"}));
    }
}

TEST_F(RevuApplicationTest, EveryWayAnEventArrivesIsCovered)
{
    struct TRoute {
        const char* name;
        std::function<void(TThrowingObject&)> deliver;
    };
    // Starts true, so the check at the end shows that sendEvent returned false after the
    // exception.
    bool sentEventHandled = true;
    const std::vector<TRoute> routes = {
        {"posted event", [](TThrowingObject& o) { QCoreApplication::postEvent(&o, new QEvent(kThrowEvent)); }},
        {"sent event",
         [&](TThrowingObject& o) {
             QEvent event(kThrowEvent);
             sentEventHandled = QCoreApplication::sendEvent(&o, &event);
         }},
        {"single-shot timer", [](TThrowingObject& o) { QTimer::singleShot(0, &o, [&o] { o.Throw(); }); }},
        {"timer event", [](TThrowingObject& o) { o.startTimer(0); }},
    };
    for (const TRoute& route : routes) {
        SCOPED_TRACE(route.name);
        messages.clear();
        QEventLoop loop;
        TThrowingObject target(loop);
        route.deliver(target);
        // The loop ends only through the quit that Throw queues, so it returns only if the loop
        // went on after the exception.
        loop.exec();
        EXPECT_EQ(messages, QStringList{kThrownMessage});
    }
    EXPECT_FALSE(sentEventHandled);
}

TEST_F(RevuApplicationTest, ExceptionOnAWorkerThreadIsReportedOnTheGuiThread)
{
    QThread worker;
    worker.start();
    // Lives on the worker and is deleted there through deleteLater once the thread finishes.
    auto* context = new QObject;
    context->moveToThread(&worker);
    QObject::connect(&worker, &QThread::finished, context, &QObject::deleteLater);

    // A blocking queued call returns once the worker has run the lambda, so the check below sees
    // the state right after the throw.
    QMetaObject::invokeMethod(
        context, [] { throw EStreamError("Worker failed"); }, Qt::BlockingQueuedConnection);
    // The worker has finished with the event; the report waits for the GUI thread.
    EXPECT_TRUE(messages.isEmpty());
    // The report is posted to the application object as a meta call; sending it here runs the
    // handler on the GUI thread without starting a loop.
    QCoreApplication::sendPostedEvents(QCoreApplication::instance(), QEvent::MetaCall);
    EXPECT_EQ(messages, QStringList{"Worker failed"});
    EXPECT_EQ(onGuiThread, std::vector<bool>{true});

    worker.quit();
    worker.wait();
}

TEST_F(RevuApplicationTest, ProgramCodeReportsThroughTheSameHandler)
{
    TRevuApplication::ReportError("Plain message");
    try {
        throw EFOpenError("Cannot open file \"a.exe\".");
    } catch (...) {
        // ReportCurrentException must be called inside a catch block, where a current exception
        // exists.
        TRevuApplication::ReportCurrentException();
    }
    EXPECT_EQ(messages, (QStringList{"Plain message", "Cannot open file \"a.exe\"."}));
    EXPECT_EQ(TRevuApplication::ExceptionMessage(nullptr), SUnknownException);
}

TEST_F(RevuApplicationTest, HandlerThatThrowsDoesNotStopTheLoop)
{
    // The log must hold one error line and then "after", so the handler's own exception is not
    // reported again and the loop is not stopped.
    TRevuApplication::SetErrorHandler([this](const QString& message) {
        events << "error: " + message;
        throw std::runtime_error("the handler failed too");
    });
    QEventLoop loop;
    TThrowingObject target(loop);
    QCoreApplication::postEvent(&target, new QEvent(kThrowEvent));
    QMetaObject::invokeMethod(
        &loop, [this] { events << "after"; }, Qt::QueuedConnection);
    loop.exec();
    EXPECT_EQ(events, (QStringList{QStringLiteral("error: ") + kThrownMessage, "after"}));
}

TEST_F(RevuApplicationTest, DefaultHandlerShowsACriticalBoxTitledWithTheDisplayName)
{
    TRevuApplication::SetErrorHandler({});
    struct TSeen {
        bool found = false;
        bool modal = false;
        QString title;
        QString text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
    } seen;
    // Runs inside the box's own loop and closes it; looks again if the box is
    // not up yet.
    int probes = 0;
    // ReportError blocks in the box's modal loop, and zero-delay timers fire inside that loop.
    // Each probe closes the box if it is showing, otherwise it tries again, up to 100 times.
    std::function<void()> probe = [&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(widget);
            if (box != nullptr && box->isVisible()) {
                seen = {true, box->isModal(), box->windowTitle(), box->text(), box->icon()};
                // Closing the box lets ReportError return to the test.
                box->done(QMessageBox::Ok);
                return;
            }
        }
        if (++probes < 100)
            QTimer::singleShot(0, probe);
    };
    QTimer::singleShot(0, probe);
    TRevuApplication::ReportError("The disk is full.");

    ASSERT_TRUE(seen.found);
    EXPECT_TRUE(seen.modal);
    EXPECT_EQ(seen.title, "app-support-tests");
    EXPECT_EQ(seen.title, QGuiApplication::applicationDisplayName());
    EXPECT_EQ(seen.text, "The disk is full.");
    EXPECT_EQ(seen.icon, QMessageBox::Critical);
}

// A plain test without the fixture, since it only reads what the constructor set up.
TEST(RevuApplication, ConstructorNamesTheProgramAndPreparesCrashReports)
{
    EXPECT_EQ(QCoreApplication::applicationName(), "app-support-tests");
    EXPECT_EQ(QCoreApplication::applicationVersion(), "1.2.3");
    EXPECT_NE(qobject_cast<TRevuApplication*>(QCoreApplication::instance()), nullptr);

    // The test main points XDG_CACHE_HOME at a temporary folder before creating the application.
    const std::string cacheHome = qEnvironmentVariable("XDG_CACHE_HOME").toStdString();
    ASSERT_FALSE(cacheHome.empty());
    const std::string folder = CrashReportFolder();
    EXPECT_EQ(folder, cacheHome + "/revu/crashes");
    struct stat info {};
    ASSERT_EQ(::stat(folder.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}
