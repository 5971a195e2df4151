#include "core/BuildInfo.h"

#include <gtest/gtest.h>

namespace parlance {
namespace {

BuildInfo buildWithChannel(std::optional<QString> channel)
{
    return {QStringLiteral("Parlance"), QStringLiteral("1.2"), QStringLiteral("42"), std::move(channel)};
}

const SandboxSurroundings unsandboxed{{}, QStringLiteral("/home/ada"), {}, false, {}};

struct ChannelCase {
    const char* name;
    std::optional<QString> value;
    QString channel;
    bool restricted;
};

void PrintTo(const ChannelCase& c, std::ostream* os) { *os << c.name; }

class ChannelTest : public ::testing::TestWithParam<ChannelCase> {};

TEST_P(ChannelTest, ReadsTheTrimmedLowerCaseChannel)
{
    const BuildInfo build = buildWithChannel(GetParam().value);
    EXPECT_EQ(distributionChannel(build), GetParam().channel);
    EXPECT_EQ(isRestrictedBuild(build, unsandboxed), GetParam().restricted);
}

INSTANTIATE_TEST_SUITE_P(
    Values, ChannelTest,
    ::testing::Values(ChannelCase{"absent", std::nullopt, "direct", false},
                      ChannelCase{"empty", QString(), "direct", false},
                      ChannelCase{"whiteSpaceOnly", QStringLiteral(" \n\t "), "direct", false},
                      ChannelCase{"direct", QStringLiteral("direct"), "direct", false},
                      ChannelCase{"storePadded", QStringLiteral("  APP_Store\n"), "app_store", true},
                      ChannelCase{"otherChannel", QStringLiteral(" Setapp "), "setapp", false}),
    [](const auto& info) { return std::string(info.param.name); });

struct SandboxCase {
    const char* name;
    SandboxSurroundings surroundings;
    bool sandboxed;
};

void PrintTo(const SandboxCase& c, std::ostream* os) { *os << c.name; }

class SandboxTest : public ::testing::TestWithParam<SandboxCase> {};

TEST_P(SandboxTest, TellsASandboxedProcessAndMakesTheBuildRestricted)
{
    EXPECT_EQ(isSandboxed(GetParam().surroundings), GetParam().sandboxed);
    EXPECT_EQ(isRestrictedBuild(buildWithChannel(QStringLiteral("direct")), GetParam().surroundings),
              GetParam().sandboxed);
}

INSTANTIATE_TEST_SUITE_P(
    Values, SandboxTest,
    ::testing::Values(
        SandboxCase{"plain", unsandboxed, false},
        SandboxCase{"containerVariable", {QStringLiteral("com.quorvane.parlance"), "/home/ada", {}, false, {}}, true},
        SandboxCase{"containerHome", {{}, "/Users/ada/Library/Containers/com.quorvane.parlance/Data", {}, false, {}}, true},
        SandboxCase{"flatpakId", {{}, "/home/ada", QStringLiteral("com.quorvane.Parlance"), false, {}}, true},
        SandboxCase{"flatpakInfoFile", {{}, "/home/ada", {}, true, {}}, true},
        SandboxCase{"snap", {{}, "/home/ada/snap/parlance/3", {}, false, QStringLiteral("/snap/parlance/3")}, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BuildInfoTest, TheBuildCarriesItsNameAndVersion)
{
    const BuildInfo build = BuildInfo::current();
    EXPECT_EQ(build.displayName, "Parlance");
    EXPECT_FALSE(build.shortVersion.isEmpty());
    EXPECT_FALSE(build.buildNumber.isEmpty());
}

} // namespace
} // namespace parlance
