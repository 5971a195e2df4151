#include "speech/SpokenLanguage.h"

#include "core/SettingsStore.h"

#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace parlance {
namespace {

TEST(SpokenLanguages, WhispersLanguagesEachWithCodeAndNames)
{
    const QList<SpokenLanguage>& languages = SpokenLanguages::all();
    ASSERT_EQ(languages.size(), 100);
    QSet<QString> codes;
    for (const SpokenLanguage& language : languages) {
        EXPECT_FALSE(language.englishName.isEmpty()) << language.code.toStdString();
        EXPECT_FALSE(language.nativeName.isEmpty()) << language.code.toStdString();
        codes.insert(language.code);
    }
    EXPECT_EQ(codes.size(), languages.size()) << "codes are unique";
    EXPECT_EQ(languages.first().code, QStringLiteral("en"));
    EXPECT_EQ(languages.last().code, QStringLiteral("yue"));

    const struct {
        const char* choice;
        const char* displayName;
        const char* englishName;
    } cases[] = {
        {"auto", "Automatic", "auto"},       {"de", "Deutsch", "German"},     {"fr", "Français", "French"},
        {"es", "Español", "Spanish"},        {"ja", "日本語", "Japanese"},    {"uk", "Українська", "Ukrainian"},
        {"yue", "粵語", "Cantonese"},        {"xx", "xx", "xx"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SpokenLanguages::displayName(QString::fromLatin1(c.choice)), QString::fromUtf8(c.displayName));
        EXPECT_EQ(SpokenLanguages::englishName(QString::fromLatin1(c.choice)), QString::fromUtf8(c.englishName));
    }
    EXPECT_EQ(SpokenLanguages::find(QStringLiteral("auto")), nullptr);
    EXPECT_EQ(SpokenLanguages::find(QStringLiteral("german")), nullptr);
}

// The first-run default: the desktop's language when Whisper knows it, else English.
TEST(SpokenLanguages, DefaultFollowsTheLocale)
{
    const struct {
        const char* locale;
        const char* language;
    } cases[] = {
        {"en_US", "en"}, {"de_DE", "de"}, {"pt_BR", "pt"}, {"C", "en"},  {"xx_YY", "en"},
        {"fr_CA", "fr"}, {"nb_NO", "no"}, {"zh_TW", "zh"}, {"ga_IE", "en"}, // Irish: Whisper knows it not
    };
    for (const auto& c : cases)
        EXPECT_EQ(SpokenLanguages::defaultForLocale(QLocale(QString::fromLatin1(c.locale))),
                  QString::fromLatin1(c.language))
            << c.locale;
}

TEST(SpokenLanguages, StoredChoiceWinsWhenValid)
{
    QTemporaryDir folder;
    SettingsStore settings(folder.filePath(QStringLiteral("settings.ini")));
    const QLocale german(QStringLiteral("de_DE"));
    EXPECT_EQ(SpokenLanguages::chosen(settings, german), QStringLiteral("de")) << "nothing stored";
    EXPECT_FALSE(settings.contains(SpeechSettingsKey::spokenLanguage)) << "reading writes nothing";

    const struct {
        const char* stored;
        const char* chosen;
    } cases[] = {{"auto", "auto"}, {"fr", "fr"}, {"yue", "yue"}, {"french", "de"}, {"", "de"}, {"AUTO", "de"}};
    for (const auto& c : cases) {
        settings.setString(SpeechSettingsKey::spokenLanguage, QString::fromLatin1(c.stored));
        EXPECT_EQ(SpokenLanguages::chosen(settings, german), QString::fromLatin1(c.chosen)) << c.stored;
    }
}

// Detection needs some speech: a recording under 2 s takes the fallback.
TEST(SpokenLanguages, ShortRecordingsTakeTheFallbackInsteadOfDetection)
{
    const struct {
        const char* choice;
        double seconds;
        const char* fallback;
        const char* used;
    } cases[] = {
        {"auto", 1.0, "de", "de"},  {"auto", 1.99, "fr", "fr"}, {"auto", 2.0, "de", "auto"},
        {"auto", 12.0, "de", "auto"}, {"es", 0.5, "de", "es"},  {"auto", 0.5, "", "auto"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SpokenLanguages::forRecording(QString::fromLatin1(c.choice), c.seconds, QString::fromLatin1(c.fallback)),
                  QString::fromLatin1(c.used))
            << c.choice << ' ' << c.seconds;
}

} // namespace
} // namespace parlance
