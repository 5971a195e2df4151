#include "polish/AppCategory.h"

#include <QStringList>

#include <utility>

namespace parlance {

QString rawValue(AppCategory category)
{
    switch (category) {
    case AppCategory::coding:
        return QStringLiteral("coding");
    case AppCategory::email:
        return QStringLiteral("email");
    case AppCategory::messaging:
        return QStringLiteral("messaging");
    case AppCategory::writing:
        return QStringLiteral("writing");
    case AppCategory::browser:
        return QStringLiteral("browser");
    case AppCategory::terminal:
        return QStringLiteral("terminal");
    case AppCategory::design:
        return QStringLiteral("design");
    case AppCategory::spreadsheet:
        return QStringLiteral("spreadsheet");
    case AppCategory::notes:
        return QStringLiteral("notes");
    case AppCategory::general:
        return QStringLiteral("general");
    }
    return {};
}

AppCategory detectAppCategory(const QString& appName)
{
    // Tested in this order; the first row with a word in the name decides.
    static const QList<std::pair<AppCategory, QStringList>> rows{
        {AppCategory::coding,
         {"xcode", "visual studio code", "code", "sublime text", "atom", "intellij", "android studio", "pycharm",
          "webstorm", "cursor", "zed"}},
        {AppCategory::email, {"mail", "outlook", "gmail", "spark", "airmail", "mailmate", "thunderbird",
                              // Linux
                              "evolution"}},
        {AppCategory::messaging,
         {"slack", "discord", "messages", "telegram", "whatsapp", "teams", "zoom", "skype", "signal",
          // Linux
          "element"}},
        {AppCategory::writing,
         {"word", "pages", "google docs", "notion", "bear", "ulysses", "scrivener", "ia writer", "typora",
          // Linux
          "kate", "gedit", "text editor", "libreoffice writer"}},
        {AppCategory::terminal, {"terminal", "iterm", "warp", "hyper", "kitty", "alacritty",
                                 // Linux
                                 "konsole", "xterm", "tilix", "wezterm"}},
        {AppCategory::design, {"figma", "sketch", "photoshop", "illustrator", "affinity", "canva", "framer"}},
        {AppCategory::spreadsheet, {"excel", "numbers", "google sheets", "airtable"}},
        {AppCategory::notes, {"notes", "obsidian", "roam", "logseq", "craft", "apple notes"}},
        {AppCategory::browser, {"safari", "chrome", "firefox", "edge", "brave", "arc", "opera"}},
    };
    const QString name = appName.toLower();
    for (const auto& [category, words] : rows)
        for (const QString& word : words)
            if (name.contains(word))
                return category;
    return AppCategory::general;
}

QString domainHint(AppCategory category)
{
    switch (category) {
    case AppCategory::coding:
    case AppCategory::terminal:
        return QStringLiteral("software development - preserve code terms, CLI commands, technical jargon");
    case AppCategory::email:
        return QStringLiteral("email communication - keep professional tone, preserve names and context");
    case AppCategory::messaging:
        return QStringLiteral("team messaging - casual but clear, preserve @mentions and channel names");
    case AppCategory::writing:
        return QStringLiteral("document writing - clear and well-structured");
    case AppCategory::browser:
        return QStringLiteral("web browsing - general context");
    case AppCategory::design:
        return QStringLiteral("design work - preserve design terms, component names, color references");
    case AppCategory::spreadsheet:
        return QStringLiteral("data/spreadsheet work - preserve numbers, formulas, column names");
    case AppCategory::notes:
        return QStringLiteral("note-taking - preserve structure and quick thoughts");
    case AppCategory::general:
        return QStringLiteral("general use");
    }
    return {};
}

AppContext AppContext::forApplication(const QString& appName)
{
    AppContext context;
    context.appName = appName.isEmpty() ? QStringLiteral("Unknown") : appName;
    context.category = detectAppCategory(context.appName);
    context.domainHint = parlance::domainHint(context.category);
    return context;
}

} // namespace parlance
