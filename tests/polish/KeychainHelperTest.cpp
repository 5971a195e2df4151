#include "polish/KeychainHelper.h"

#include "platform/fake/FakeKeychain.h"

#include <gtest/gtest.h>

#include <ostream>

namespace parlance {
namespace {

const QString account = KeychainHelper::cloudCredentialAccount;

TEST(KeychainHelperTest, PastedCredentialIsStoredTrimmed)
{
    FakeKeychain keychain;
    KeychainHelper helper(keychain);

    EXPECT_TRUE(helper.save(QStringLiteral("  pl-0123456789abcdef\n"), account));

    EXPECT_EQ(keychain.read(account), QStringLiteral("pl-0123456789abcdef"));
    EXPECT_EQ(helper.read(account), QStringLiteral("pl-0123456789abcdef"));
}

TEST(KeychainHelperTest, RemoveDeletesTheCredential)
{
    FakeKeychain keychain;
    KeychainHelper helper(keychain);
    ASSERT_TRUE(helper.save(QStringLiteral("pl-0123456789abcdef"), account));

    EXPECT_TRUE(helper.remove(account));

    EXPECT_EQ(helper.read(account), std::nullopt);
}

struct UnusableCase {
    const char* name;
    QString value;
};

void PrintTo(const UnusableCase& c, std::ostream* os) { *os << c.name; }

class KeychainHelperUnusableTest : public ::testing::TestWithParam<UnusableCase> {};

// A credential goes into an HTTP header: a line break in it would add headers of its own.
TEST_P(KeychainHelperUnusableTest, IsRefusedOnSaveAndReadsAsNone)
{
    FakeKeychain keychain;
    KeychainHelper helper(keychain);
    ASSERT_TRUE(helper.save(QStringLiteral("pl-kept"), account));

    EXPECT_FALSE(helper.save(GetParam().value, account));
    EXPECT_EQ(helper.read(account), QStringLiteral("pl-kept"));

    keychain.save(account, GetParam().value);
    EXPECT_EQ(helper.read(account), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(
    Values, KeychainHelperUnusableTest,
    ::testing::Values(UnusableCase{"empty", QString()},
                      UnusableCase{"headerInjection", QStringLiteral("pl-abc\r\nX-Forwarded-For: 1.2.3.4")},
                      UnusableCase{"innerBlank", QStringLiteral("pl abc")},
                      UnusableCase{"nonAscii", QStringLiteral("pl-äbc")}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace parlance
