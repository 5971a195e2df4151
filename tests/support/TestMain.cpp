#include "TestEnvironment.h"

#include "core/DebugLog.h"

#include <gtest/gtest.h>

#ifdef PARLANCE_GUI_TEST
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    TestApplication application(argc, argv);
    // Tests never touch the user's own log file.
    parlance::DebugLog::setConsole(parlance::DebugLog::Console::None);
    parlance::DebugLog::setFilePath(parlance::testing::processTemporaryFolder() + QStringLiteral("/Parlance.log"));
    return RUN_ALL_TESTS();
}
