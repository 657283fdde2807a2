// One application object for every case: the error handling under test lives
// in it.

#include "app-support/RevuApplication.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Reports of our own crashes go to a scratch folder, not the user's cache.
    revu::test::TTempDir cache;
    qputenv("XDG_CACHE_HOME", QByteArray::fromStdString(cache.Path()));
    ::testing::InitGoogleTest(&argc, argv);
    revu::TRevuApplication app(argc, argv, QStringLiteral("app-support-tests"), QStringLiteral("1.2.3"));
    return RUN_ALL_TESTS();
}
