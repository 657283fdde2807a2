#include "support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/types.h>

using revu::test::TTempDir;

// Ended from outside, as a desktop's logout, a terminal's Ctrl+C or a closed
// terminal end it: the program leaves the usual way, and its private
// temporary folder goes with it.
TEST(Termination, ASignalToEndRemovesThePrivateTemporaryFolder)
{
    const int endings[] = {SIGTERM, SIGINT, SIGHUP};
    for (const int signal : endings) {
        TTempDir scratch;
        QProcess helper;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("TMPDIR", QString::fromStdString(scratch.Path()));
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        helper.setProcessEnvironment(environment);
        helper.start(REVU_TERMINATION_HELPER, {});
        ASSERT_TRUE(helper.waitForStarted(10000));
        ASSERT_TRUE(helper.waitForReadyRead(20000)) << signal;
        const QString folder = QString::fromUtf8(helper.readLine()).trimmed();
        ASSERT_TRUE(folder.startsWith(QString::fromStdString(scratch.Path()))) << folder.toStdString();
        ASSERT_TRUE(QDir(folder).exists()) << folder.toStdString();
        EXPECT_FALSE(QDir(folder).isEmpty());

        ::kill(static_cast<pid_t>(helper.processId()), signal);
        ASSERT_TRUE(helper.waitForFinished(20000)) << signal;
        EXPECT_EQ(helper.exitStatus(), QProcess::NormalExit) << signal;
        EXPECT_EQ(helper.exitCode(), 128 + signal);
        EXPECT_FALSE(QDir(folder).exists()) << signal << " " << folder.toStdString();
        // The per-user folder above it stays for the next program.
        EXPECT_TRUE(QFileInfo(QFileInfo(QDir::cleanPath(folder)).path()).isDir());
    }
}
