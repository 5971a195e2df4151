#include "core/BuildInfo.h"
#include "update/UpdateOffer.h"
#include "update/VersionComparison.h"

#include <gtest/gtest.h>

namespace parlance {
namespace {

struct VersionCase {
    const char* candidate;
    const char* current;
    bool newer;
};

TEST(VersionComparisonTest, ComparesNumberByNumber)
{
    const VersionCase cases[] = {
        {"1.10", "1.9", true},
        {"1.9", "1.10", false},
        {"1.2", "1.2.0", false},
        {"1.2.0", "1.2", false},
        {"1.2.1", "1.2", true},
        {"2", "1.99.99", true},
        {"1.99.99", "2", false},
        {"1.3b", "1.0", false}, // "3b" is no number and counts as 0
        {"1.0", "1.3b", false},
        {"1..4", "1.3", true},  // empty pieces are dropped
        {"", "0", false},
        {"0.0.1", "", true},
        {"-1", "0", false},
        {"+2", "1", true},
        {"99999999999999999999", "1", false}, // beyond any integer: not a number
        {"1.2.3", "1.2.3", false},
    };
    for (const VersionCase& c : cases)
        EXPECT_EQ(isNewerVersion(QString::fromLatin1(c.candidate), QString::fromLatin1(c.current)), c.newer)
            << c.candidate << " against " << c.current;
}

TEST(VersionComparisonTest, ReleaseIsNewerByVersionOrByBuildNumberAlone)
{
    BuildInfo running{QStringLiteral("Parlance"), QStringLiteral("1.4.2"), QStringLiteral("42"), std::nullopt};
    const auto release = [](const char* shortVersion, const char* build) {
        return AppcastItem{QStringLiteral("Parlance"), QString::fromLatin1(shortVersion), QString::fromLatin1(build),
                           QStringLiteral("https://example.org/parlance.tar.gz")};
    };
    EXPECT_TRUE(isNewerThanRunning(release("1.4.2", "43"), running));
    EXPECT_FALSE(isNewerThanRunning(release("1.4.2", "42"), running));
    EXPECT_TRUE(isNewerThanRunning(release("1.5", "1"), running));
    EXPECT_FALSE(isNewerThanRunning(release("1.4.1", "41"), running));

    // A build without version values compares as "0".
    running.shortVersion.clear();
    running.buildNumber.clear();
    EXPECT_TRUE(isNewerThanRunning(release("0.0.1", "0"), running));
    EXPECT_FALSE(isNewerThanRunning(release("0", "0"), running));
}

} // namespace
} // namespace parlance
