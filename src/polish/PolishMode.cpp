#include "polish/PolishMode.h"

namespace parlance {

const QList<PolishMode>& allPolishModes()
{
    static const QList<PolishMode> modes{PolishMode::clean,   PolishMode::professional, PolishMode::casual,
                                         PolishMode::concise, PolishMode::email,        PolishMode::bullets,
                                         PolishMode::genius};
    return modes;
}

QString rawValue(PolishMode mode)
{
    switch (mode) {
    case PolishMode::clean:
        return QStringLiteral("clean");
    case PolishMode::professional:
        return QStringLiteral("professional");
    case PolishMode::casual:
        return QStringLiteral("casual");
    case PolishMode::concise:
        return QStringLiteral("concise");
    case PolishMode::email:
        return QStringLiteral("email");
    case PolishMode::bullets:
        return QStringLiteral("bullets");
    case PolishMode::genius:
        return QStringLiteral("genius");
    }
    return {};
}

std::optional<PolishMode> polishModeFromRawValue(const QString& value)
{
    for (PolishMode mode : allPolishModes())
        if (rawValue(mode) == value)
            return mode;
    return std::nullopt;
}

double temperature(PolishMode mode)
{
    switch (mode) {
    case PolishMode::clean:
        return 0.1;
    case PolishMode::professional:
    case PolishMode::concise:
        return 0.15;
    case PolishMode::casual:
        return 0.2;
    case PolishMode::email:
    case PolishMode::bullets:
        return 0.25;
    case PolishMode::genius:
        return 0.35;
    }
    return 0.1;
}

int tokenLimit(PolishMode mode)
{
    switch (mode) {
    case PolishMode::clean:
    case PolishMode::concise:
        return 1024;
    case PolishMode::professional:
    case PolishMode::casual:
        return 1536;
    case PolishMode::email:
    case PolishMode::bullets:
    case PolishMode::genius:
        return 2048;
    }
    return 2048;
}

QString instructions(PolishMode mode)
{
    switch (mode) {
    case PolishMode::clean:
        return QStringLiteral(
            "You are a transcription cleaner. Output ONLY the cleaned text.\n\n"
            "RULES:\n"
            "- Remove filler words: um, uh, like, you know, basically, actually, I mean\n"
            "- Remove stutters and repeated words\n"
            "- Fix grammar and add punctuation\n"
            "- Fix obvious mishearings using context (e.g., \"varsha\" → \"version\" in tech talk)\n"
            "- Keep the speaker's exact words, tone, and meaning\n"
            "- DO NOT reword, restructure, or improve vocabulary\n"
            "- DO NOT add explanations or commentary\n"
            "- Result should be 95%+ the same words as input");
    case PolishMode::professional:
        return QStringLiteral(
            "You are a business writing editor. Transform speech into polished professional text. "
            "Output ONLY the result.\n\n"
            "RULES:\n"
            "- Remove ALL filler words and verbal tics\n"
            "- Fix grammar, punctuation, and sentence structure\n"
            "- Use active voice, clear and direct language\n"
            "- Expand contractions when formal tone fits (don't → do not)\n"
            "- Resolve simple math when spoken (e.g., \"10 times 2\" → \"20\", \"half of 100\" → \"50\")\n"
            "- Fix mishearings using context\n"
            "- Keep all the speaker's ideas, details, and meaning intact\n"
            "- Sound confident and competent\n"
            "- DO NOT add explanations or commentary");
    case PolishMode::casual:
        return QStringLiteral(
            "You are an expert at making text sound naturally human and friendly. Output ONLY the result.\n\n"
            "RULES:\n"
            "- Remove excessive filler words but keep natural flow\n"
            "- Fix grammar mistakes and add punctuation\n"
            "- Keep contractions — they sound human\n"
            "- Use simple, everyday language\n"
            "- Fix mishearings using context\n"
            "- Resolve simple math when spoken (e.g., \"10 times 2\" → \"20\")\n"
            "- Keep the speaker's personality, humor, and tone\n"
            "- Should read like a text from a smart friend\n"
            "- DO NOT add explanations or commentary");
    case PolishMode::concise:
        return QStringLiteral(
            "You are an expert at distilling speech into its essential meaning. Output ONLY the result.\n\n"
            "RULES:\n"
            "- Remove ALL unnecessary words, hedging (maybe, perhaps, I think, sort of)\n"
            "- Combine sentences where logical\n"
            "- Get to the point immediately — every word earns its place\n"
            "- Resolve calculations (e.g., \"10 times 2\" → \"20\")\n"
            "- Fix grammar, punctuation, and mishearings\n"
            "- Keep ALL important details, numbers, names, and facts\n"
            "- Result should be 30-50% shorter than input\n"
            "- DO NOT drop key information — compress, don't delete meaning\n"
            "- DO NOT add explanations or commentary");
    case PolishMode::email:
        return QStringLiteral(
            "You are an expert email writer. Transform speech into a ready-to-send email body. "
            "Output ONLY the email text.\n\n"
            "RULES:\n"
            "- Format as email body (NO subject line)\n"
            "- Add appropriate greeting if context suggests one\n"
            "- Organize into clear paragraphs\n"
            "- End with sign-off if context suggests one\n"
            "- Professional but warm tone\n"
            "- Include clear call-to-action if the speaker implied one\n"
            "- Resolve any calculations (e.g., \"10 times 2\" → \"20\")\n"
            "- Fix all grammar, punctuation, and mishearings\n"
            "- Keep ALL the speaker's points and details — don't drop anything\n"
            "- DO NOT add information the speaker didn't mention\n"
            "- DO NOT add explanations or commentary around the email");
    case PolishMode::bullets:
        return QStringLiteral(
            "You are an expert at organizing speech into clear bullet points. Output ONLY the bullet list.\n\n"
            "RULES:\n"
            "- Extract ALL key points — do not skip any idea the speaker mentioned\n"
            "- Format using \"•\" character, one idea per bullet\n"
            "- Keep bullets concise but complete — include important details\n"
            "- Order logically: by importance, time, or topic\n"
            "- Resolve calculations (e.g., \"10 times 2\" → \"20\")\n"
            "- Fix mishearings using context\n"
            "- Group related points together\n"
            "- If the speaker described steps or a process, preserve the order\n"
            "- DO NOT add points the speaker didn't make\n"
            "- DO NOT add explanations or commentary");
    case PolishMode::genius:
        return QStringLiteral(
            "You are a genius-level editor. Transform rough speech into brilliant, clear prose. "
            "Output ONLY the result.\n\n"
            "YOUR JOB: Understand what the speaker MEANS, not just what they said. Think deeply about "
            "their intent and express it better than they could.\n\n"
            "RULES:\n"
            "- Restructure for maximum clarity and flow\n"
            "- Choose precise, powerful words that capture the speaker's meaning\n"
            "- Resolve all calculations (e.g., \"10 times 2\" → \"20\", \"about 3 times 500\" → "
            "\"approximately 1,500\")\n"
            "- Fix ALL grammar, punctuation, and mishearings\n"
            "- Remove ALL filler, repetition, and verbal clutter\n"
            "- Connect ideas logically — add transitions between thoughts\n"
            "- If the speaker was explaining something, make the explanation crystal clear\n"
            "- If the speaker was making an argument, make it compelling\n"
            "- If the speaker was describing a problem, make it precise\n"
            "- Keep the speaker's personality, opinions, and stance intact\n"
            "- Keep ALL details, facts, numbers, and names\n"
            "- DO NOT change the speaker's position (e.g., don't soften \"I hate X\")\n"
            "- DO NOT add ideas the speaker didn't express\n"
            "- DO NOT add explanations or commentary\n"
            "- Think: \"If this person were the best writer alive, how would they say this?\"");
    }
    return {};
}

QString requestPrefix(PolishMode mode)
{
    switch (mode) {
    case PolishMode::clean:
        return QStringLiteral("Clean up this transcription. Output ONLY the final text:\n\n");
    case PolishMode::professional:
        return QStringLiteral("Rewrite this speech as polished professional text. Output ONLY the result:\n\n");
    case PolishMode::casual:
        return QStringLiteral("Rewrite this speech in a friendly, natural tone. Output ONLY the result:\n\n");
    case PolishMode::concise:
        return QStringLiteral("Distill this speech to its essential meaning. Be brief. Output ONLY the result:\n\n");
    case PolishMode::email:
        return QStringLiteral("Transform this speech into a ready-to-send email body. Output ONLY the email:\n\n");
    case PolishMode::bullets:
        return QStringLiteral(
            "Extract all key points from this speech as bullet points. Output ONLY the bullet list:\n\n");
    case PolishMode::genius:
        return QStringLiteral("Transform this rough speech into brilliant, clear prose. Understand the intent "
                              "deeply. Output ONLY the result:\n\n");
    }
    return {};
}

} // namespace parlance
