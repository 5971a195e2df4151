#include "app/InstallLocation.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace parlance {
namespace {

struct LocationCase {
    const char* name;
    QString programFile;
    bool developerBuild;
    bool needsMoving;
    bool sandboxed = false;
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
    location.isSandboxed = GetParam().sandboxed;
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
        LocationCase{"nixStore", QStringLiteral("/nix/store/abc123-parlance-1.0/bin/parlance"), false, false},
        LocationCase{"flatpak", QStringLiteral("/app/bin/parlance"), false, false, true},
        LocationCase{"snap", QStringLiteral("/snap/parlance/12/bin/parlance"), false, false, true},
        // Sandboxes mount the program wherever they like, a temporary-looking place included.
        LocationCase{"sandboxUnderTmp", QStringLiteral("/tmp/sandbox/bin/parlance"), false, false, true},
        LocationCase{"userBin", QStringLiteral("/home/ada/bin/parlance"), false, false},
        LocationCase{"developerBuild", QStringLiteral("/home/ada/src/parlance/build/parlance"), true, false},
        LocationCase{"developerBuildUnderTmp", QStringLiteral("/tmp/ci/build/parlance"), true, false}),
    [](const ::testing::TestParamInfo<LocationCase>& info) { return std::string(info.param.name); });

struct ProgramsFolderCase {
    const char* name;
    QStringList existing; // folders under the home folder
    QString expected;     // relative to the home folder; empty: the home folder
};

void PrintTo(const ProgramsFolderCase& folderCase, std::ostream* os)
{
    *os << folderCase.name;
}

class ProgramsFolderTest : public ::testing::TestWithParam<ProgramsFolderCase> {};

// The alert's button opens a folder that exists and creates none.
TEST_P(ProgramsFolderTest, AnExistingFolderIsOfferedAndNoneIsCreated)
{
    QTemporaryDir home;
    for (const QString& folder : GetParam().existing)
        ASSERT_TRUE(QDir(home.path()).mkpath(folder));
    InstallLocation location;
    location.homeFolder = home.path();
    const QStringList before = QDir(home.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);

    const QDir homeFolder(home.path());
    const QString expected = GetParam().expected.isEmpty() ? homeFolder.absolutePath() : homeFolder.filePath(GetParam().expected);

    EXPECT_EQ(location.programsFolder(), expected);
    EXPECT_EQ(QDir(home.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), before);
}

INSTANTIATE_TEST_SUITE_P(
    Homes, ProgramsFolderTest,
    ::testing::Values(ProgramsFolderCase{"applications", {QStringLiteral("Applications"), QStringLiteral(".local/bin")},
                                         QStringLiteral("Applications")},
                      ProgramsFolderCase{"localBin", {QStringLiteral(".local/bin")}, QStringLiteral(".local/bin")},
                      ProgramsFolderCase{"neither", {}, QString()}),
    [](const ::testing::TestParamInfo<ProgramsFolderCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace parlance
