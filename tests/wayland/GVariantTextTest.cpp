#include "wayland/GVariantText.h"

#include <gtest/gtest.h>

namespace parlance {
namespace {

TEST(GVariantText, QuotesStringsSoThatTheyReadBack)
{
    for (const QString& text : {QStringLiteral("plain"), QStringLiteral("it's"), QStringLiteral("back\\slash"),
                                QStringLiteral("\"double\""), QString()}) {
        EXPECT_EQ(parseGVariantString(gvariantString(text)), text) << text.toStdString();
    }
    EXPECT_EQ(gvariantString("it's"), "'it\\'s'");
}

struct ArrayCase {
    const char* text;
    std::optional<QStringList> items;
};

class GVariantArrayTest : public ::testing::TestWithParam<ArrayCase> {};

TEST_P(GVariantArrayTest, ParsesWhatGsettingsPrints)
{
    EXPECT_EQ(parseGVariantStringArray(QString::fromUtf8(GetParam().text)), GetParam().items) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(
    Texts, GVariantArrayTest,
    ::testing::Values(ArrayCase{"@as []", QStringList{}}, ArrayCase{"[]", QStringList{}},
                      ArrayCase{"['/a/', '/b/']\n", QStringList{"/a/", "/b/"}},
                      ArrayCase{"[\"it's\", 'x\\'y']", QStringList{"it's", "x'y"}},
                      ArrayCase{"['a',]", std::nullopt}, ArrayCase{"['a' 'b']", std::nullopt},
                      ArrayCase{"['a'] trailing", std::nullopt}, ArrayCase{"'a'", std::nullopt},
                      ArrayCase{"['unterminated]", std::nullopt}, ArrayCase{"", std::nullopt}));

TEST(GVariantText, WritesArraysAsGsettingsDoes)
{
    EXPECT_EQ(gvariantStringArray({}), "@as []");
    const QStringList items{"/a/", "it's"};
    EXPECT_EQ(gvariantStringArray(items), "['/a/', 'it\\'s']");
    EXPECT_EQ(parseGVariantStringArray(gvariantStringArray(items)), items);
}

} // namespace
} // namespace parlance
