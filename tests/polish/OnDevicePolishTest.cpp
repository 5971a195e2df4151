#include "polish/OnDevicePolish.h"

#include <gtest/gtest.h>

#include <ostream>

namespace parlance {
namespace {

struct OnDeviceCase {
    const char* name;
    PolishMode mode;
    const char* app;
    const char* input;
    const char* output;
};

void PrintTo(const OnDeviceCase& c, std::ostream* os)
{
    *os << c.name;
}

class OnDevicePolishTest : public ::testing::TestWithParam<OnDeviceCase> {};

TEST_P(OnDevicePolishTest, Rewrites)
{
    const OnDeviceCase& c = GetParam();
    EXPECT_EQ(polishOnDevice(QString::fromUtf8(c.input), c.mode, AppContext::forApplication(QString::fromUtf8(c.app)))
                  .toStdString(),
              c.output);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, OnDevicePolishTest,
    ::testing::Values(
        // clean: spacing, repeated words and the first letter; fillers and the ending stay.
        OnDeviceCase{"CleanKeepsFillers", PolishMode::clean, "Calculator", "so um i i think this is  great , right",
                     "So um i think this is great, right"},
        OnDeviceCase{"CleanCollapsesRepeatsInAnyCase", PolishMode::clean, "Calculator", "The the THE cat ; sat",
                     "The cat; sat"},
        OnDeviceCase{"CleanCapitalizesNonLatinLetters", PolishMode::clean, "Calculator", "ärger über  alles",
                     "Ärger über alles"},
        OnDeviceCase{"CleanLeavesALeadingDigit", PolishMode::clean, "Calculator", "3 cats", "3 cats"},
        OnDeviceCase{"ProfessionalExpands", PolishMode::professional, "Calculator", "i can't go , we're gonna wait",
                     "I cannot go, we're going to wait."},
        OnDeviceCase{"ProfessionalRemovesFillers", PolishMode::professional, "Calculator",
                     "so like basically we ship it", "So we ship it."},
        OnDeviceCase{"ProfessionalKeepsFillersInCode", PolishMode::professional, "Visual Studio Code",
                     "so like basically we ship it", "So like basically we ship it."},
        OnDeviceCase{"ProfessionalKeepsFillersInATerminal", PolishMode::professional, "Terminal",
                     "um run it", "Um run it."},
        OnDeviceCase{"ProfessionalKeepsAnEndingQuestionMark", PolishMode::professional, "Calculator",
                     "you wanna come?", "You want to come?"},
        OnDeviceCase{"CasualContracts", PolishMode::casual, "Calculator", "I cannot do it. It is fine",
                     "I can't do it. it's fine."},
        OnDeviceCase{"ConciseJoinsPointsWithBlanks", PolishMode::concise, "Calculator",
                     "we should ship friday. the tests are green", "We should ship friday The tests are green."},
        OnDeviceCase{"ConciseDropsHedges", PolishMode::concise, "Calculator",
                     "i think we really need to please fix it", "We need to fix it."},
        OnDeviceCase{"EmailWrapsASinglePoint", PolishMode::email, "Calculator", "see you at noon",
                     "Hi,\n\nSee you at noon\n\nThanks,"},
        OnDeviceCase{"EmailSplitsSentencesIntoParagraphs", PolishMode::email, "Thunderbird",
                     "the report is done. also we need to talk about budget",
                     "Hi,\n\nThe report is done\n\nWe need to talk about budget\n\nThanks,"},
        OnDeviceCase{"EmailFallsBackToCommas", PolishMode::email, "Thunderbird", "bring snacks, drinks",
                     "Hi,\n\nBring snacks\n\nDrinks\n\nThanks,"},
        OnDeviceCase{"BulletsDropRepeatedPoints", PolishMode::bullets, "Calculator", "buy milk. call mom. Buy milk",
                     "• Buy milk\n• Call mom"},
        OnDeviceCase{"BulletsSplitAtSequenceWords", PolishMode::bullets, "Calculator", "first buy milk then call mom",
                     "• First buy milk\n• Call mom"},
        // A sequence word that leaves one point must not leave its marker behind.
        OnDeviceCase{"BulletsOfOneSentenceStartingWithASequenceWord", PolishMode::bullets, "Calculator",
                     "also we need milk", "• We need milk"},
        // Decimal points and thousands separators are no sentence ends.
        OnDeviceCase{"BulletsKeepNumbersWhole", PolishMode::bullets, "Calculator",
                     "it costs 3.50 dollars for 1,500 people. then we pay",
                     "• It costs 3.50 dollars for 1,500 people\n• We pay"},
        OnDeviceCase{"GeniusRewritesAndDeduplicates", PolishMode::genius, "Calculator",
                     "um i think we should just do it. I think we should just do it! okay so it won't hurt",
                     "We should do it. It will not hurt."},
        OnDeviceCase{"GeniusRemovesFillersEvenInCode", PolishMode::genius, "Xcode",
                     "basically it is pretty much done", "It is done."},
        OnDeviceCase{"GeniusDropsPointsWithoutWords", PolishMode::genius, "Calculator", "ship it. ?! ship it",
                     "Ship it."}),
    [](const ::testing::TestParamInfo<OnDeviceCase>& info) { return std::string(info.param.name); });

TEST(OnDevicePolishBlankText, GivesAnEmptyTextInEveryMode)
{
    for (PolishMode mode : allPolishModes())
        EXPECT_EQ(polishOnDevice(QStringLiteral(" \n\t "), mode, AppContext::forApplication(QString())), QString())
            << rawValue(mode).toStdString();
}

} // namespace
} // namespace parlance
