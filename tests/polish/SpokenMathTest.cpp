#include "polish/SpokenMath.h"

#include "LogCapture.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>

namespace parlance {
namespace {

// Results are grouped in the style of the current locale; these tests fix it.
class LocaleFixture {
public:
    explicit LocaleFixture(const QLocale& locale) : previous_(QLocale()) { QLocale::setDefault(locale); }
    ~LocaleFixture() { QLocale::setDefault(previous_); }

private:
    QLocale previous_;
};

const QLocale unitedStates(QLocale::English, QLocale::UnitedStates);

struct MathCase {
    const char* name;
    const char* spoken;
    const char* resolved;
};

void PrintTo(const MathCase& c, std::ostream* os)
{
    *os << c.name;
}

class SpokenMathTest : public ::testing::TestWithParam<MathCase> {
protected:
    LocaleFixture locale{unitedStates};
};

TEST_P(SpokenMathTest, Resolves)
{
    EXPECT_EQ(resolveSpokenMath(QString::fromUtf8(GetParam().spoken)).toStdString(), GetParam().resolved);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, SpokenMathTest,
    ::testing::Values(
        MathCase{"DigitsTimesInASentence", "we need 10 times 2 chairs", "we need 20 chairs"},
        MathCase{"MultipliedBy", "3 multiplied by 4", "12"},
        MathCase{"PlusGroupsThousands", "750 plus 750", "1,500"},
        MathCase{"MinusBelowZero", "20 minus 50", "-30"},
        MathCase{"MinusBelowZeroGrouped", "2000 minus 5000", "-3,000"},
        MathCase{"DividedByGivesTwoDecimals", "7 divided by 2", "3.50"},
        MathCase{"Over", "10 over 4", "2.50"},
        MathCase{"PercentOf", "10 percent of 50", "5"},
        MathCase{"PercentSignOf", "50% of 20", "10"},
        MathCase{"WordsTimes", "five times six", "30"},
        MathCase{"WordsPlus", "twenty plus thirty", "50"},
        MathCase{"WordsMinus", "ten minus twelve", "-2"},
        MathCase{"WordsDividedBy", "seven divided by two", "3.50"},
        MathCase{"DigitsTimesWord", "5 times ten", "50"},
        MathCase{"WordTimesDigits", "ten times 5", "50"},
        MathCase{"DigitsPlusWord", "5 plus ten", "15"},
        MathCase{"WordMinusDigits", "hundred minus 1", "99"},
        MathCase{"AnyLetterCase", "Five TIMES Six", "30"},
        MathCase{"HalfOf", "half of 100", "50"},
        MathCase{"HalfOfWithCommaAndCapitals", "Half of 1,000", "500"},
        MathCase{"HalfOfOddNumber", "HALF OF 3", "1.50"},
        MathCase{"Double", "double 21", "42"},
        MathCase{"Twice", "twice 4", "8"},
        MathCase{"Triple", "triple 3", "9"},
        MathCase{"OneOperandRulesReplaceTheFirstMatchOnly", "double 2 and double 3", "4 and double 3"},
        MathCase{"DecimalOperands", "3.5 times 2", "7"},
        MathCase{"ThirdsAreRoundedToTwoDecimals", "1 divided by 3", "0.33"},
        MathCase{"DivisionByZeroStaysAsSpoken", "3 divided by 0", "3 divided by 0"},
        MathCase{"OverZeroStaysAsSpoken", "3 over 0", "3 over 0"},
        MathCase{"ZeroOverZeroStaysAsSpoken", "zero divided by zero", "zero divided by zero"},
        MathCase{"BelowOneTrillionIsAGroupedInteger", "999999 times 1000000", "999,999,000,000"},
        MathCase{"OneTrillionIsWrittenWithTwoDecimals", "1000000 times 1000000", "1000000000000.00"},
        MathCase{"ChainResolvedByOneRule", "2 times 3 times 4 times 5", "120"},
        // Eleven products need eleven replacements; a rule makes ten at most.
        MathCase{"ChainOfTwelveStopsAfterTenReplacements",
                 "1 times 2 times 3 times 4 times 5 times 6 times 7 times 8 times 9 times 10 times 11 times 12",
                 "39,916,800 times 12"},
        MathCase{"LaterRulesReadGroupedResults", "750 times 2 plus 1", "1,501"},
        MathCase{"SentencePointStays", "It costs 2 times 3.", "It costs 6."},
        MathCase{"SentenceCommaStays", "2 times 3, then we go", "6, then we go"},
        MathCase{"UnknownWordsAreNoNumbers", "many times several", "many times several"},
        MathCase{"TextWithoutMath", "nothing to resolve here", "nothing to resolve here"}),
    [](const ::testing::TestParamInfo<MathCase>& info) { return std::string(info.param.name); });

TEST(SpokenMathLog, EachReplacementIsLogged)
{
    LocaleFixture locale{unitedStates};
    testing::LogCapture log;
    resolveSpokenMath(QStringLiteral("we need 10 times 2 chairs and half of 3000"));
    EXPECT_TRUE(log.contains(QStringLiteral("Math: 10 times 2 → 20"))) << log.messages().join('\n').toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Math: half of 3000 → 1,500")));
}

// Grouping that uses a point (German) or a blank (French) must not be read back as a decimal
// point or a word break by the rules that follow.
TEST(SpokenMathLocale, ResultsUseTheLocaleGroupingAndStayExact)
{
    {
        LocaleFixture locale{QLocale(QLocale::German, QLocale::Germany)};
        EXPECT_EQ(resolveSpokenMath(QStringLiteral("750 plus 750")), QStringLiteral("1.500"));
        EXPECT_EQ(resolveSpokenMath(QStringLiteral("750 times 2 plus 1")), QStringLiteral("1.501"));
    }
    {
        const QLocale french(QLocale::French, QLocale::France);
        LocaleFixture locale{french};
        EXPECT_EQ(resolveSpokenMath(QStringLiteral("750 times 2 plus 1")), french.toString(qint64(1501)));
    }
}

struct NumberCase {
    const char* name;
    const char* text;
    std::optional<double> value;
};

void PrintTo(const NumberCase& c, std::ostream* os)
{
    *os << c.name;
}

class ParseSpokenNumberTest : public ::testing::TestWithParam<NumberCase> {};

TEST_P(ParseSpokenNumberTest, Parses)
{
    EXPECT_EQ(parseSpokenNumber(QString::fromUtf8(GetParam().text)), GetParam().value);
}

INSTANTIATE_TEST_SUITE_P(Numbers, ParseSpokenNumberTest,
                         ::testing::Values(NumberCase{"Digits", "42", 42.0}, NumberCase{"Decimal", "3.25", 3.25},
                                           NumberCase{"Commas", "1,000,000", 1000000.0},
                                           NumberCase{"BlanksAndCapitals", "  Twenty ", 20.0},
                                           NumberCase{"Teen", "nineteen", 19.0},
                                           NumberCase{"Billion", "billion", 1000000000.0},
                                           NumberCase{"UnknownWord", "dozen", std::nullopt},
                                           NumberCase{"Empty", "", std::nullopt}),
                         [](const ::testing::TestParamInfo<NumberCase>& info) { return std::string(info.param.name); });

TEST(FormatMathResult, WholeNumbersBelowOneTrillionAreIntegers)
{
    LocaleFixture locale{unitedStates};
    const struct {
        double value;
        const char* text;
    } cases[] = {{0, "0"},          {-5, "-5"},           {999, "999"},          {1000, "1,000"},
                 {-1500, "-1,500"}, {2.5, "2.50"},        {-0.126, "-0.13"},     {1e12, "1000000000000.00"},
                 {-1e12, "-1000000000000.00"}, {999999999999, "999,999,999,999"}};
    for (const auto& c : cases)
        EXPECT_EQ(formatMathResult(c.value).toStdString(), c.text) << c.value;
}

} // namespace
} // namespace parlance
