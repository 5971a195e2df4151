#include "polish/PolishPrompt.h"

#include <QStringList>

namespace parlance {

namespace {

const QString developerGenius = QStringLiteral(
    "The user is a SOFTWARE DEVELOPER. Fix technical term spellings and capitalize correctly.\n"
    "You MAY restructure sentences for clarity — the user chose Genius mode because they want polished prose, "
    "not raw dictation.\n");

const QString developer =
    QStringLiteral("IMPORTANT: The user is a SOFTWARE DEVELOPER. Preserve ALL code-related terms exactly.\n");

const QString terminalGenius = QStringLiteral(
    "The user is working in a terminal. Fix technical term spellings.\n"
    "You MAY restructure sentences for clarity — the user chose Genius mode for polished output.\n");

const QString variableNames = QStringLiteral(
    "\n- Variable names like camelCase or snake_case - preserve exactly\n\n"
    "When in doubt about a technical term, keep it as spoken.");

const QString mishearings = QStringLiteral(
    "COMMON TRANSCRIPTION MISHEARINGS TO FIX:\n"
    "- \"cloud\" → \"Claude\" (when talking about AI/Anthropic)\n"
    "- \"cloud CLI\" → \"Claude CLI\" (Anthropic's coding tool)\n"
    "- \"react\" → \"React\" (JavaScript framework)\n"
    "- \"redux\" → \"Redux\" (state management)\n"
    "- \"next JS\" / \"next.js\" → \"Next.js\"\n"
    "- \"node\" → \"Node.js\" (when context suggests JavaScript)\n"
    "- \"git hub\" → \"GitHub\"\n"
    "- \"get lab\" → \"GitLab\"\n"
    "- \"docker\" should stay \"Docker\"\n"
    "- \"kubernetes\" / \"k8s\" should stay as-is\n"
    "- \"API\" / \"APIs\" - preserve exactly\n"
    "- \"JSON\" / \"REST\" / \"GraphQL\" - preserve exactly\n"
    "- \"AWS\" / \"GCP\" / \"Azure\" - preserve exactly\n"
    "- \"NPM\" / \"yarn\" / \"pnpm\" - preserve exactly\n"
    "- \"TypeScript\" / \"JavaScript\" - capitalize correctly\n"
    "- \"iOS\" / \"macOS\" / \"Android\" - preserve exactly\n"
    "- \"Swift\" / \"SwiftUI\" / \"Xcode\" - preserve exactly");

// At most one addition per category; none for the categories without special terms.
std::optional<QString> categoryAddition(AppCategory category, PolishMode mode)
{
    const bool genius = mode == PolishMode::genius;
    switch (category) {
    case AppCategory::coding:
        return genius ? developerGenius + mishearings : developer + mishearings + variableNames;
    case AppCategory::terminal:
        if (genius)
            return terminalGenius + mishearings;
        return QStringLiteral("IMPORTANT: Preserve ALL command names, flags, paths, and technical terms exactly. "
                              "The user is working in terminal.");
    case AppCategory::email:
        return QStringLiteral("IMPORTANT: This is email context. Preserve names, dates, and specific references. "
                              "Keep professional but human tone.");
    case AppCategory::messaging:
        return QStringLiteral("IMPORTANT: This is casual messaging. Keep it conversational. Preserve @mentions, "
                              "emoji references, and informal language if intentional.");
    case AppCategory::design:
        return QStringLiteral(
            "IMPORTANT: Preserve design terms like components, colors, spacing, typography, layer names, etc.");
    case AppCategory::writing:
    case AppCategory::browser:
    case AppCategory::spreadsheet:
    case AppCategory::notes:
    case AppCategory::general:
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace

QString buildContextBlock(const AppContext& context, PolishMode mode, const QString& customContext)
{
    QStringList lines{QStringLiteral("User is in ") + context.appName + QStringLiteral(". Domain: ") +
                      context.domainHint + QStringLiteral(".")};
    // A custom context of blanks still counts: it is tested as stored.
    if (!customContext.isEmpty())
        lines.append(QStringLiteral("User context: ") + customContext);
    if (const std::optional<QString> addition = categoryAddition(context.category, mode))
        lines.append(*addition);
    return lines.join(QLatin1Char('\n'));
}

PolishPrompt buildPrompt(const QString& resolvedTranscript, PolishMode mode, const AppContext& context,
                         const QString& customContext, const std::optional<QString>& recentContext,
                         const TranscriptLanguage& language)
{
    QString systemPrompt = instructions(mode) +
                           QStringLiteral("\n\nCONTEXT (use to fix mishearings and understand intent):\n") +
                           buildContextBlock(context, mode, customContext);
    if (recentContext && !recentContext->isEmpty())
        systemPrompt += QLatin1Char('\n') + *recentContext;
    // The instructions are English; without this line small models answer in English too.
    const QString keepLanguage = language.isEnglish()
        ? QString()
        : QStringLiteral("The transcript is in %1. Answer in %1, keep its words in %1 and do not translate it.\n\n")
              .arg(language.name.isEmpty() ? language.code : language.name);
    return {systemPrompt, keepLanguage + requestPrefix(mode) + resolvedTranscript};
}

} // namespace parlance
