#include "app/InstallLocation.h"

#include <gtest/gtest.h>

namespace parlance {
namespace {

struct LocationCase {
    const char* name;
    QString programFile;
    bool developerBuild;
    bool needsMoving;
};

void PrintTo(const LocationCase& locationCase, std::ostream* os)
{
    *os << locationCase.name;
}

class InstallLocationTest : public ::testing::TestWithParam<LocationCase> {};

TEST_P(InstallLocationTest, OnlyPassingPlacesNeedMoving)
{
    InstallLocation location;
    location.programFile = GetParam().programFile;
    location.homeFolder = QStringLiteral("/home/ada");
    location.temporaryFolders = {QStringLiteral("/tmp"), QStringLiteral("/var/tmp"), QStringLiteral("/home/ada/Downloads")};
    location.isDeveloperBuild = GetParam().developerBuild;
    EXPECT_EQ(location.needsMoving(), GetParam().needsMoving);
}

INSTANTIATE_TEST_SUITE_P(
    Places, InstallLocationTest,
    ::testing::Values(
        LocationCase{"systemWide", QStringLiteral("/usr/bin/parlance"), false, false},
        LocationCase{"opt", QStringLiteral("/opt/parlance/bin/parlance"), false, false},
        LocationCase{"userLocal", QStringLiteral("/home/ada/.local/bin/parlance"), false, false},
        LocationCase{"userApplications", QStringLiteral("/home/ada/Applications/Parlance.AppImage"), false, false},
        LocationCase{"downloads", QStringLiteral("/home/ada/Downloads/Parlance.AppImage"), false, true},
        LocationCase{"tmp", QStringLiteral("/tmp/.mount_Parlan/usr/bin/parlance"), false, true},
        LocationCase{"varTmp", QStringLiteral("/var/tmp/parlance"), false, true},
        LocationCase{"elsewhere", QStringLiteral("/home/ada/stuff/parlance"), false, true},
        // A plain prefix of a permanent folder's name is not inside it.
        LocationCase{"lookalike", QStringLiteral("/usrlocal/parlance"), false, true},
        LocationCase{"developerBuild", QStringLiteral("/home/ada/src/parlance/build/parlance"), true, false},
        LocationCase{"developerBuildUnderTmp", QStringLiteral("/tmp/ci/build/parlance"), true, false}),
    [](const ::testing::TestParamInfo<LocationCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace parlance
