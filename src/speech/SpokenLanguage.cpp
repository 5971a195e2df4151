#include "speech/SpokenLanguage.h"

#include "core/SettingsStore.h"

#include <QHash>

namespace parlance::SpokenLanguages {
namespace {

struct LanguageRow {
    const char* code;
    const char* englishName;
    const char* nativeName; // UTF-8
};

constexpr LanguageRow rows[] = {
    {"en", "English", "English"},
    {"zh", "Chinese", "中文"},
    {"de", "German", "Deutsch"},
    {"es", "Spanish", "Español"},
    {"ru", "Russian", "Русский"},
    {"ko", "Korean", "한국어"},
    {"fr", "French", "Français"},
    {"ja", "Japanese", "日本語"},
    {"pt", "Portuguese", "Português"},
    {"tr", "Turkish", "Türkçe"},
    {"pl", "Polish", "Polski"},
    {"ca", "Catalan", "Català"},
    {"nl", "Dutch", "Nederlands"},
    {"ar", "Arabic", "العربية"},
    {"sv", "Swedish", "Svenska"},
    {"it", "Italian", "Italiano"},
    {"id", "Indonesian", "Bahasa Indonesia"},
    {"hi", "Hindi", "हिन्दी"},
    {"fi", "Finnish", "Suomi"},
    {"vi", "Vietnamese", "Tiếng Việt"},
    {"he", "Hebrew", "עברית"},
    {"uk", "Ukrainian", "Українська"},
    {"el", "Greek", "Ελληνικά"},
    {"ms", "Malay", "Bahasa Melayu"},
    {"cs", "Czech", "Čeština"},
    {"ro", "Romanian", "Română"},
    {"da", "Danish", "Dansk"},
    {"hu", "Hungarian", "Magyar"},
    {"ta", "Tamil", "தமிழ்"},
    {"no", "Norwegian", "Norsk"},
    {"th", "Thai", "ไทย"},
    {"ur", "Urdu", "اردو"},
    {"hr", "Croatian", "Hrvatski"},
    {"bg", "Bulgarian", "Български"},
    {"lt", "Lithuanian", "Lietuvių"},
    {"la", "Latin", "Latina"},
    {"mi", "Maori", "Te reo Māori"},
    {"ml", "Malayalam", "മലയാളം"},
    {"cy", "Welsh", "Cymraeg"},
    {"sk", "Slovak", "Slovenčina"},
    {"te", "Telugu", "తెలుగు"},
    {"fa", "Persian", "فارسی"},
    {"lv", "Latvian", "Latviešu"},
    {"bn", "Bengali", "বাংলা"},
    {"sr", "Serbian", "Српски"},
    {"az", "Azerbaijani", "Azərbaycan"},
    {"sl", "Slovenian", "Slovenščina"},
    {"kn", "Kannada", "ಕನ್ನಡ"},
    {"et", "Estonian", "Eesti"},
    {"mk", "Macedonian", "Македонски"},
    {"br", "Breton", "Brezhoneg"},
    {"eu", "Basque", "Euskara"},
    {"is", "Icelandic", "Íslenska"},
    {"hy", "Armenian", "Հայերեն"},
    {"ne", "Nepali", "नेपाली"},
    {"mn", "Mongolian", "Монгол"},
    {"bs", "Bosnian", "Bosanski"},
    {"kk", "Kazakh", "Қазақ тілі"},
    {"sq", "Albanian", "Shqip"},
    {"sw", "Swahili", "Kiswahili"},
    {"gl", "Galician", "Galego"},
    {"mr", "Marathi", "मराठी"},
    {"pa", "Punjabi", "ਪੰਜਾਬੀ"},
    {"si", "Sinhala", "සිංහල"},
    {"km", "Khmer", "ខ្មែរ"},
    {"sn", "Shona", "ChiShona"},
    {"yo", "Yoruba", "Èdè Yorùbá"},
    {"so", "Somali", "Soomaali"},
    {"af", "Afrikaans", "Afrikaans"},
    {"oc", "Occitan", "Occitan"},
    {"ka", "Georgian", "ქართული"},
    {"be", "Belarusian", "Беларуская"},
    {"tg", "Tajik", "Тоҷикӣ"},
    {"sd", "Sindhi", "سنڌي"},
    {"gu", "Gujarati", "ગુજરાતી"},
    {"am", "Amharic", "አማርኛ"},
    {"yi", "Yiddish", "ייִדיש"},
    {"lo", "Lao", "ລາວ"},
    {"uz", "Uzbek", "Oʻzbek"},
    {"fo", "Faroese", "Føroyskt"},
    {"ht", "Haitian Creole", "Kreyòl ayisyen"},
    {"ps", "Pashto", "پښتو"},
    {"tk", "Turkmen", "Türkmen dili"},
    {"nn", "Nynorsk", "Nynorsk"},
    {"mt", "Maltese", "Malti"},
    {"sa", "Sanskrit", "संस्कृतम्"},
    {"lb", "Luxembourgish", "Lëtzebuergesch"},
    {"my", "Myanmar", "မြန်မာ"},
    {"bo", "Tibetan", "བོད་སྐད་"},
    {"tl", "Tagalog", "Tagalog"},
    {"mg", "Malagasy", "Malagasy"},
    {"as", "Assamese", "অসমীয়া"},
    {"tt", "Tatar", "Татар"},
    {"haw", "Hawaiian", "ʻŌlelo Hawaiʻi"},
    {"ln", "Lingala", "Lingála"},
    {"ha", "Hausa", "Hausa"},
    {"ba", "Bashkir", "Башҡорт"},
    {"jw", "Javanese", "Basa Jawa"},
    {"su", "Sundanese", "Basa Sunda"},
    {"yue", "Cantonese", "粵語"},
};

// Locale language codes that Whisper spells its own way.
QString whisperCodeOf(const QString& localeLanguage)
{
    static const QHash<QString, QString> aliases = {
        {QStringLiteral("nb"), QStringLiteral("no")},
        {QStringLiteral("jv"), QStringLiteral("jw")},
        {QStringLiteral("fil"), QStringLiteral("tl")},
        {QStringLiteral("iw"), QStringLiteral("he")},
    };
    return aliases.value(localeLanguage, localeLanguage);
}

} // namespace

const QList<SpokenLanguage>& all()
{
    static const QList<SpokenLanguage> languages = [] {
        QList<SpokenLanguage> list;
        for (const LanguageRow& row : rows)
            list.append({QString::fromLatin1(row.code), QString::fromLatin1(row.englishName),
                         QString::fromUtf8(row.nativeName)});
        return list;
    }();
    return languages;
}

const SpokenLanguage* find(const QString& code)
{
    for (const SpokenLanguage& language : all()) {
        if (language.code == code)
            return &language;
    }
    return nullptr;
}

QString displayName(const QString& choice)
{
    if (choice == automatic)
        return QStringLiteral("Automatic");
    const SpokenLanguage* language = find(choice);
    return language ? language->nativeName : choice;
}

QString englishName(const QString& code)
{
    const SpokenLanguage* language = find(code);
    return language ? language->englishName : code;
}

QString defaultForLocale(const QLocale& locale)
{
    // "de_DE" -> "de"; the C locale reads "C" and falls to English like any unknown name.
    const QString code = whisperCodeOf(locale.name().section(QLatin1Char('_'), 0, 0));
    return find(code) ? code : english;
}

QString chosen(const SettingsStore& settings, const QLocale& locale)
{
    const QString stored = settings.stringValue(SpeechSettingsKey::spokenLanguage);
    if (stored == automatic || find(stored))
        return stored;
    return defaultForLocale(locale);
}

QString forRecording(const QString& choice, double seconds, const QString& fallback)
{
    if (choice == automatic && seconds < shortestDetectableSeconds && !fallback.isEmpty())
        return fallback;
    return choice;
}

} // namespace parlance::SpokenLanguages
