#include "polish/OnDevicePolish.h"

#include "polish/UserCharacters.h"

#include <QList>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>

#include <utility>

namespace parlance {

namespace {

// A pattern and its replacement ("\\1" stands for the first group).
using Replacement = std::pair<QRegularExpression, QString>;

QRegularExpression pattern(const QString& text)
{
    return QRegularExpression(text, QRegularExpression::UseUnicodePropertiesOption);
}

QList<Replacement> table(const QList<std::pair<QString, QString>>& rows)
{
    QList<Replacement> compiled;
    for (const auto& [patternText, replacement] : rows)
        compiled.append({pattern(patternText), replacement});
    return compiled;
}

const QList<Replacement>& professionalExpansions()
{
    static const QList<Replacement> rows = table({
        {R"((?i)\bcan't\b)", "cannot"},
        {R"((?i)\bwon't\b)", "will not"},
        {R"((?i)\bdon't\b)", "do not"},
        {R"((?i)\bgonna\b)", "going to"},
        {R"((?i)\bwanna\b)", "want to"},
        {R"((?i)\bgotta\b)", "need to"},
    });
    return rows;
}

const QList<Replacement>& casualContractions()
{
    static const QList<Replacement> rows = table({
        {R"((?i)\bcannot\b)", "can't"},
        {R"((?i)\bdo not\b)", "don't"},
        {R"((?i)\bwill not\b)", "won't"},
        {R"((?i)\bit is\b)", "it's"},
    });
    return rows;
}

const QList<Replacement>& geniusExpansions()
{
    static const QList<Replacement> rows = table({
        {R"((?i)\bcan't\b)", "cannot"},
        {R"((?i)\bwon't\b)", "will not"},
        {R"((?i)\bdon't\b)", "do not"},
        {R"((?i)\bdoesn't\b)", "does not"},
        {R"((?i)\bdidn't\b)", "did not"},
        {R"((?i)\bisn't\b)", "is not"},
        {R"((?i)\baren't\b)", "are not"},
        {R"((?i)\bwasn't\b)", "was not"},
        {R"((?i)\bweren't\b)", "were not"},
        {R"((?i)\bhasn't\b)", "has not"},
        {R"((?i)\bhaven't\b)", "have not"},
        {R"((?i)\bshouldn't\b)", "should not"},
        {R"((?i)\bwouldn't\b)", "would not"},
        {R"((?i)\bcouldn't\b)", "could not"},
        {R"((?i)\bgonna\b)", "going to"},
        {R"((?i)\bwanna\b)", "want to"},
        {R"((?i)\bgotta\b)", "need to"},
    });
    return rows;
}

const QList<Replacement>& geniusPhrases()
{
    static const QList<Replacement> rows = table({
        {R"((?i)\bmaybe we should\b)", "we should"},
        {R"((?i)\bperhaps we could\b)", "we should"},
        {R"((?i)\bi think we need to\b)", "we need to"},
        {R"((?i)\bi think we should\b)", "we should"},
        {R"((?i)\bi feel like\b)", ""},
        {R"((?i)\bit seems like\b)", ""},
        {R"((?i)\bi was thinking that\b)", ""},
        {R"((?i)\bto be honest\b)", ""},
        {R"((?i)\bin my opinion\b)", ""},
        {R"((?i)\ba little bit\b)", ""},
        {R"((?i)\bkind of like\b)", "like"},
        {R"((?i)\bpretty much\b)", ""},
        {R"((?i)\bjust\s+(do|did|need|want|think|said|got|have|had|was|is|are|been|going|started|finished|tried)\b)",
         "\\1"},
        {R"((?i)\breally\s+(need|want|think|should|have|is|was)\b)", "\\1"},
    });
    return rows;
}

QString applyTable(QString text, const QList<Replacement>& rows)
{
    for (const auto& [expression, replacement] : rows)
        text.replace(expression, replacement);
    return text;
}

QString replaceAll(QString text, const QString& patternText, const QString& replacement)
{
    return text.replace(pattern(patternText), replacement);
}

QString collapseBlanks(const QString& text)
{
    return replaceAll(text, QStringLiteral(R"(\s+)"), QStringLiteral(" "));
}

QString capitalizeFirstLetter(const QString& text)
{
    const QString first = UserCharacters::first(text);
    if (first.isEmpty() || !QChar::isLetter(first.toUcs4().constFirst()))
        return text;
    return first.toUpper() + text.mid(first.size());
}

bool endsWithSentencePunctuation(const QString& text)
{
    const QString last = UserCharacters::last(text);
    return last == QLatin1String(".") || last == QLatin1String("!") || last == QLatin1String("?");
}

QString ensureTerminalPunctuation(const QString& text)
{
    QString result = collapseBlanks(text).trimmed();
    if (!result.isEmpty() && !endsWithSentencePunctuation(result))
        result += QLatin1Char('.');
    return result;
}

// Single blanks, none before punctuation, none at the ends: safe in any language.
QString tidyBlanks(QString text)
{
    text = collapseBlanks(text);
    for (const char* punctuation : {",", ".", "!", "?", ";", ":"})
        text.replace(QLatin1Char(' ') + QLatin1String(punctuation), QLatin1String(punctuation));
    return text.trimmed();
}

QString basicClean(QString text, bool removeFillers)
{
    text = tidyBlanks(text);
    text = replaceAll(text, QStringLiteral(R"((?i)\b(\w+)(?:\s+\1\b)+)"), QStringLiteral("\\1"));
    if (removeFillers) {
        text = replaceAll(text,
                          QStringLiteral(R"((?i)\b(um+|uh+|er+|ah+|you know|i mean|like|basically|actually|)"
                                         R"(literally|sort of|kind of)\b)"),
                          QStringLiteral(" "));
        text = collapseBlanks(text).trimmed();
    }
    return capitalizeFirstLetter(text);
}

QStringList cleanPieces(const QStringList& pieces)
{
    static const QRegularExpression leadingConnector = pattern(QStringLiteral(R"((?i)^\s*(and|so|then|also|okay|ok|well)\s+)"));
    QStringList points;
    for (QString piece : pieces) {
        piece = capitalizeFirstLetter(piece.remove(leadingConnector).trimmed());
        if (!piece.isEmpty())
            points.append(piece);
    }
    return points;
}

// Splits a text into its points: sentences, and the phrases that start a new thought ("first",
// "then", "one more thing"); when that gives one point or none, its comma-separated parts.
// A point, comma or other separator splits only when a blank or the end follows, so that
// "3.50", "1,500" and "Node.js" stay whole.
QStringList splitIntoPoints(const QString& text)
{
    QString marked = text;
    marked.replace(QLatin1Char('\n'), QStringLiteral(". "));
    marked = replaceAll(marked,
                        QStringLiteral(R"((?i)\b(first|second|third|next|then|also|finally|another point|plus)\b)"),
                        QStringLiteral(". \\1"));
    marked = replaceAll(marked, QStringLiteral(R"((?i)\b(and then|after that|one more thing)\b)"),
                        QStringLiteral(". \\1"));
    static const QRegularExpression sentenceEnd = pattern(QStringLiteral(R"([.!?;]+(?=\s|$)|\n)"));
    const QStringList points = cleanPieces(marked.split(sentenceEnd));
    if (points.size() > 1)
        return points;
    // The markers added above are no commas' business: the parts come from the text as given.
    static const QRegularExpression comma = pattern(QStringLiteral(R"(,(?=\s|$))"));
    return cleanPieces(text.split(comma));
}

QString concise(const QString& cleaned)
{
    const QString hedgesRemoved = replaceAll(
        cleaned, QStringLiteral(R"((?i)\b(maybe|perhaps|i think|i guess|just|really|very|basically|kind of|sort of)\b)"),
        QStringLiteral(" "));
    QStringList kept;
    for (const QString& point : splitIntoPoints(hedgesRemoved)) {
        const QString shortened = collapseBlanks(
            replaceAll(point, QStringLiteral(R"((?i)\b(please|actually|literally|simply|honestly)\b)"), QString()))
                                      .trimmed();
        if (!shortened.isEmpty())
            kept.append(shortened);
    }
    return ensureTerminalPunctuation(kept.join(QLatin1Char(' ')));
}

QString email(const QString& cleaned)
{
    const QStringList points = splitIntoPoints(cleaned);
    if (points.isEmpty())
        return cleaned;
    return QStringLiteral("Hi,\n\n") + points.join(QStringLiteral("\n\n")) + QStringLiteral("\n\nThanks,");
}

QString bullets(const QString& cleaned)
{
    const QStringList points = splitIntoPoints(cleaned);
    if (points.isEmpty())
        return cleaned;
    QSet<QString> seen;
    QStringList lines;
    for (const QString& point : points) {
        const QString key = point.toLower();
        if (seen.contains(key))
            continue;
        seen.insert(key);
        lines.append(QStringLiteral("• ") + point);
    }
    return lines.join(QLatin1Char('\n'));
}

QString genius(const QString& cleaned)
{
    QString text = replaceAll(cleaned,
                              QStringLiteral(R"((?i)\b(um+|uh+|er+|ah+|you know|i mean|basically|actually|literally|)"
                                             R"(sort of|kind of|right|okay so|so yeah|i guess|i think maybe|)"
                                             R"(well basically)\b)"),
                              QStringLiteral(" "));
    text = collapseBlanks(text).trimmed();
    text = applyTable(applyTable(text, geniusExpansions()), geniusPhrases());

    const QStringList points = splitIntoPoints(text);
    if (points.isEmpty())
        return ensureTerminalPunctuation(text);

    static const QRegularExpression notWordOrBlank = pattern(QStringLiteral(R"([^\w\s])"));
    QSet<QString> seen;
    QStringList sentences;
    for (const QString& point : points) {
        const QString key = point.toLower().remove(notWordOrBlank).trimmed();
        if (key.isEmpty() || seen.contains(key))
            continue;
        seen.insert(key);
        QString sentence = collapseBlanks(point).trimmed();
        if (!sentence.isEmpty() && !endsWithSentencePunctuation(sentence))
            sentence += QLatin1Char('.');
        sentences.append(sentence);
    }
    return capitalizeFirstLetter(collapseBlanks(sentences.join(QLatin1Char(' '))).trimmed());
}

} // namespace

QString polishOnDevice(const QString& text, PolishMode mode, const AppContext& context,
                       const TranscriptLanguage& language)
{
    if (!language.isEnglish())
        return capitalizeFirstLetter(tidyBlanks(text));
    // Fillers can be code in an editor or a terminal, and the clean mode keeps the speaker's words.
    const bool removeFillers = mode != PolishMode::clean && context.category != AppCategory::coding &&
                               context.category != AppCategory::terminal;
    const QString cleaned = basicClean(text, removeFillers);
    switch (mode) {
    case PolishMode::clean:
        return cleaned;
    case PolishMode::professional:
        return ensureTerminalPunctuation(capitalizeFirstLetter(applyTable(cleaned, professionalExpansions())));
    case PolishMode::casual:
        return ensureTerminalPunctuation(capitalizeFirstLetter(applyTable(cleaned, casualContractions())));
    case PolishMode::concise:
        return concise(cleaned);
    case PolishMode::email:
        return email(cleaned);
    case PolishMode::bullets:
        return bullets(cleaned);
    case PolishMode::genius:
        return genius(cleaned);
    }
    return cleaned;
}

} // namespace parlance
