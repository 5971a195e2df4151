#include "polish/AppCategory.h"
#include "polish/PolishMode.h"
#include "polish/PolishPrompt.h"
#include "polish/PolishProvider.h"

#include <gtest/gtest.h>

#include <ostream>

namespace parlance {
namespace {

struct CategoryCase {
    const char* appName;
    AppCategory category;
};

void PrintTo(const CategoryCase& c, std::ostream* os)
{
    *os << c.appName;
}

class DetectAppCategoryTest : public ::testing::TestWithParam<CategoryCase> {};

TEST_P(DetectAppCategoryTest, Classifies)
{
    EXPECT_EQ(rawValue(detectAppCategory(QString::fromUtf8(GetParam().appName))),
              rawValue(GetParam().category));
}

INSTANTIATE_TEST_SUITE_P(
    Names, DetectAppCategoryTest,
    ::testing::Values(CategoryCase{"Visual Studio Code", AppCategory::coding},
                      CategoryCase{"XCODE", AppCategory::coding}, CategoryCase{"Zed", AppCategory::coding},
                      CategoryCase{"Microsoft Outlook", AppCategory::email},
                      CategoryCase{"Thunderbird", AppCategory::email}, CategoryCase{"Slack", AppCategory::messaging},
                      CategoryCase{"Signal", AppCategory::messaging},
                      CategoryCase{"Microsoft Word", AppCategory::writing},
                      CategoryCase{"Typora", AppCategory::writing}, CategoryCase{"kitty", AppCategory::terminal},
                      CategoryCase{"GNOME Terminal", AppCategory::terminal},
                      CategoryCase{"Figma", AppCategory::design},
                      CategoryCase{"Airtable", AppCategory::spreadsheet}, CategoryCase{"Notes", AppCategory::notes},
                      CategoryCase{"Obsidian", AppCategory::notes}, CategoryCase{"Google Chrome", AppCategory::browser},
                      CategoryCase{"Firefox", AppCategory::browser},
                      // "arc" anywhere, after no earlier word: a browser.
                      CategoryCase{"Search Party", AppCategory::browser},
                      // Earlier rows win: "Mail" (email) before "Notes"-like words, "code" inside a name.
                      CategoryCase{"Mail Notes", AppCategory::email},
                      CategoryCase{"Barcode Scanner", AppCategory::coding},
                      CategoryCase{"Calculator", AppCategory::general}, CategoryCase{"Unknown", AppCategory::general},
                      // The names Linux desktops give their programs.
                      CategoryCase{"Konsole", AppCategory::terminal}, CategoryCase{"XTerm", AppCategory::terminal},
                      CategoryCase{"Tilix", AppCategory::terminal}, CategoryCase{"Alacritty", AppCategory::terminal},
                      CategoryCase{"WezTerm", AppCategory::terminal}, CategoryCase{"Terminal", AppCategory::terminal},
                      CategoryCase{"Evolution", AppCategory::email}, CategoryCase{"Element", AppCategory::messaging},
                      CategoryCase{"Telegram Desktop", AppCategory::messaging},
                      CategoryCase{"Discord", AppCategory::messaging}, CategoryCase{"Kate", AppCategory::writing},
                      CategoryCase{"gedit", AppCategory::writing}, CategoryCase{"Text Editor", AppCategory::writing},
                      CategoryCase{"LibreOffice Writer", AppCategory::writing}),
    [](const ::testing::TestParamInfo<CategoryCase>& info) {
        std::string name;
        for (char c : std::string(info.param.appName))
            if (std::isalnum(static_cast<unsigned char>(c)))
                name += c;
        return name;
    });

TEST(AppContext, AMissingNameIsUnknownAndGeneral)
{
    const AppContext context = AppContext::forApplication(QString());
    EXPECT_EQ(context.appName, QStringLiteral("Unknown"));
    EXPECT_EQ(context.category, AppCategory::general);
    EXPECT_EQ(context.domainHint, QStringLiteral("general use"));

    const AppContext terminal = AppContext::forApplication(QStringLiteral("Alacritty"));
    EXPECT_EQ(terminal.category, AppCategory::terminal);
    EXPECT_EQ(terminal.domainHint,
              QStringLiteral("software development - preserve code terms, CLI commands, technical jargon"));
}

TEST(PolishModes, RawValuesSamplingAndRequestPrefixes)
{
    const struct {
        PolishMode mode;
        const char* raw;
        double temperature;
        int tokenLimit;
    } expected[] = {{PolishMode::clean, "clean", 0.1, 1024},
                    {PolishMode::professional, "professional", 0.15, 1536},
                    {PolishMode::casual, "casual", 0.2, 1536},
                    {PolishMode::concise, "concise", 0.15, 1024},
                    {PolishMode::email, "email", 0.25, 2048},
                    {PolishMode::bullets, "bullets", 0.25, 2048},
                    {PolishMode::genius, "genius", 0.35, 2048}};
    ASSERT_EQ(allPolishModes().size(), std::size(expected));
    for (qsizetype i = 0; i < allPolishModes().size(); ++i) {
        const PolishMode mode = allPolishModes()[i];
        EXPECT_EQ(mode, expected[i].mode);
        EXPECT_EQ(rawValue(mode).toStdString(), expected[i].raw);
        EXPECT_EQ(polishModeFromRawValue(rawValue(mode)), mode);
        EXPECT_DOUBLE_EQ(temperature(mode), expected[i].temperature);
        EXPECT_EQ(tokenLimit(mode), expected[i].tokenLimit);
        EXPECT_TRUE(requestPrefix(mode).endsWith(QStringLiteral(":\n\n"))) << expected[i].raw;
        EXPECT_TRUE(instructions(mode).startsWith(QStringLiteral("You are "))) << expected[i].raw;
    }
    EXPECT_FALSE(polishModeFromRawValue(QStringLiteral("shouty")));
    EXPECT_FALSE(polishModeFromRawValue(QStringLiteral("Clean")));
}

TEST(PolishProviders, RawValues)
{
    const char* expected[] = {"local_ai", "apple_intelligence", "on_device", "ollama", "cloud_pro"};
    ASSERT_EQ(allPolishProviders().size(), std::size(expected));
    for (qsizetype i = 0; i < allPolishProviders().size(); ++i) {
        EXPECT_EQ(rawValue(allPolishProviders()[i]).toStdString(), expected[i]);
        EXPECT_EQ(polishProviderFromRawValue(QString::fromLatin1(expected[i])), allPolishProviders()[i]);
    }
    EXPECT_FALSE(polishProviderFromRawValue(QStringLiteral("gpt")));
}

const QString mishearingsHead = QStringLiteral("COMMON TRANSCRIPTION MISHEARINGS TO FIX:\n- \"cloud\" → \"Claude\"");
const QString mishearingsTail = QStringLiteral("- \"Swift\" / \"SwiftUI\" / \"Xcode\" - preserve exactly");

TEST(ContextBlock, ApplicationLineAndCustomContextAsStored)
{
    const AppContext calculator = AppContext::forApplication(QStringLiteral("Calculator"));
    EXPECT_EQ(buildContextBlock(calculator, PolishMode::clean, QString()),
              QStringLiteral("User is in Calculator. Domain: general use."));
    // A single blank is not empty.
    EXPECT_EQ(buildContextBlock(calculator, PolishMode::clean, QStringLiteral(" ")),
              QStringLiteral("User is in Calculator. Domain: general use.\nUser context:  "));
    EXPECT_EQ(buildContextBlock(AppContext::forApplication(QStringLiteral("Slack")), PolishMode::genius,
                                QStringLiteral("I work at Acme")),
              QStringLiteral("User is in Slack. Domain: team messaging - casual but clear, preserve @mentions and "
                             "channel names.\nUser context: I work at Acme\nIMPORTANT: This is casual messaging. "
                             "Keep it conversational. Preserve @mentions, emoji references, and informal language "
                             "if intentional."));
}

TEST(ContextBlock, DevelopersGetTheMishearingsAndGeniusMayRestructure)
{
    const AppContext code = AppContext::forApplication(QStringLiteral("Code"));
    const QString plain = buildContextBlock(code, PolishMode::clean, QString());
    EXPECT_TRUE(plain.startsWith(QStringLiteral(
        "User is in Code. Domain: software development - preserve code terms, CLI commands, technical jargon.\n"
        "IMPORTANT: The user is a SOFTWARE DEVELOPER. Preserve ALL code-related terms exactly.\n")));
    EXPECT_TRUE(plain.contains(mishearingsHead));
    EXPECT_TRUE(plain.endsWith(mishearingsTail + QStringLiteral("\n- Variable names like camelCase or snake_case - "
                                                                "preserve exactly\n\nWhen in doubt about a "
                                                                "technical term, keep it as spoken.")));

    const QString genius = buildContextBlock(code, PolishMode::genius, QString());
    EXPECT_TRUE(genius.contains(QStringLiteral(".\nThe user is a SOFTWARE DEVELOPER. Fix technical term spellings "
                                               "and capitalize correctly.\nYou MAY restructure sentences for "
                                               "clarity — the user chose Genius mode because they want polished "
                                               "prose, not raw dictation.\n")
                                + mishearingsHead));
    EXPECT_TRUE(genius.endsWith(mishearingsTail));

    const AppContext terminal = AppContext::forApplication(QStringLiteral("Terminal"));
    EXPECT_TRUE(buildContextBlock(terminal, PolishMode::email, QString())
                    .endsWith(QStringLiteral("\nIMPORTANT: Preserve ALL command names, flags, paths, and technical "
                                             "terms exactly. The user is working in terminal.")));
    const QString terminalGenius = buildContextBlock(terminal, PolishMode::genius, QString());
    EXPECT_TRUE(terminalGenius.contains(QStringLiteral(
        "\nThe user is working in a terminal. Fix technical term spellings.\nYou MAY restructure sentences for "
        "clarity — the user chose Genius mode for polished output.\nCOMMON TRANSCRIPTION")));
}

TEST(ContextBlock, OnlySomeCategoriesAddALine)
{
    const struct {
        const char* app;
        const char* addition;
    } cases[] = {
        {"Thunderbird", "IMPORTANT: This is email context. Preserve names, dates, and specific references. Keep "
                        "professional but human tone."},
        {"Figma", "IMPORTANT: Preserve design terms like components, colors, spacing, typography, layer names, etc."},
        {"Typora", nullptr},
        {"Firefox", nullptr},
        {"Excel", nullptr},
        {"Obsidian", nullptr},
    };
    for (const auto& c : cases) {
        const QStringList lines =
            buildContextBlock(AppContext::forApplication(QString::fromUtf8(c.app)), PolishMode::concise, QString())
                .split('\n');
        if (c.addition) {
            ASSERT_EQ(lines.size(), 2) << c.app;
            EXPECT_EQ(lines[1].toStdString(), c.addition);
        } else {
            EXPECT_EQ(lines.size(), 1) << c.app;
        }
    }
}

TEST(BuildPrompt, JoinsInstructionsContextAndRecentDictations)
{
    const AppContext firefox = AppContext::forApplication(QStringLiteral("Firefox"));
    const PolishPrompt withoutRecent =
        buildPrompt(QStringLiteral("hello there"), PolishMode::casual, firefox, QString(), std::nullopt);
    EXPECT_EQ(withoutRecent.systemPrompt,
              instructions(PolishMode::casual) +
                  QStringLiteral("\n\nCONTEXT (use to fix mishearings and understand intent):\nUser is in Firefox. "
                                 "Domain: web browsing - general context."));
    EXPECT_EQ(withoutRecent.userMessage,
              QStringLiteral("Rewrite this speech in a friendly, natural tone. Output ONLY the result:\n\nhello there"));

    const PolishPrompt withRecent = buildPrompt(QStringLiteral("hello there"), PolishMode::casual, firefox, QString(),
                                                QStringLiteral("RECENT BLOCK"));
    EXPECT_EQ(withRecent.systemPrompt, withoutRecent.systemPrompt + QStringLiteral("\nRECENT BLOCK"));

    const PolishPrompt withEmptyRecent =
        buildPrompt(QStringLiteral("hello there"), PolishMode::casual, firefox, QString(), QString());
    EXPECT_EQ(withEmptyRecent.systemPrompt, withoutRecent.systemPrompt);
}

// The instructions stay as they are; only the user message asks to keep the language.
TEST(BuildPrompt, AsksToKeepTheLanguageOfATranscriptInAnotherLanguage)
{
    const AppContext firefox = AppContext::forApplication(QStringLiteral("Firefox"));
    const PolishPrompt english =
        buildPrompt(QStringLiteral("hallo zusammen"), PolishMode::clean, firefox, QString(), std::nullopt);
    const struct {
        TranscriptLanguage language;
        QString keepLine;
    } cases[] = {
        {{QStringLiteral("en"), QStringLiteral("English")}, QString()},
        {{QString(), QString()}, QString()},
        {{QStringLiteral("de"), QStringLiteral("German")},
         QStringLiteral("The transcript is in German. Answer in German, keep its words in German and do not "
                        "translate it.\n\n")},
        {{QStringLiteral("haw"), QString()},
         QStringLiteral("The transcript is in haw. Answer in haw, keep its words in haw and do not translate it.\n\n")},
    };
    for (const auto& [language, keepLine] : cases) {
        const PolishPrompt prompt = buildPrompt(QStringLiteral("hallo zusammen"), PolishMode::clean, firefox, QString(),
                                                std::nullopt, language);
        EXPECT_EQ(prompt.systemPrompt, english.systemPrompt) << language.code.toStdString();
        EXPECT_EQ(prompt.userMessage, keepLine + english.userMessage) << language.code.toStdString();
    }
}

TEST(Instructions, CleanModeTextIsExact)
{
    EXPECT_EQ(instructions(PolishMode::clean),
              QStringLiteral("You are a transcription cleaner. Output ONLY the cleaned text.\n\nRULES:\n- Remove "
                             "filler words: um, uh, like, you know, basically, actually, I mean\n- Remove stutters "
                             "and repeated words\n- Fix grammar and add punctuation\n- Fix obvious mishearings using "
                             "context (e.g., \"varsha\" → \"version\" in tech talk)\n- Keep the speaker's exact "
                             "words, tone, and meaning\n- DO NOT reword, restructure, or improve vocabulary\n- DO "
                             "NOT add explanations or commentary\n- Result should be 95%+ the same words as input"));
}

} // namespace
} // namespace parlance
