#include "polish/SpokenMath.h"

#include "core/DebugLog.h"

#include <QHash>
#include <QList>
#include <QLocale>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <functional>

namespace parlance {

namespace {

// A number in digits. It never ends in a comma or a point, so that the punctuation of the
// sentence ("2 times 3, then ..." or "... 2 times 3.") stays in the text.
const QString number = QStringLiteral(R"((\d(?:[\d,]*\d)?(?:\.\d+)?))");
const QString word = QStringLiteral(
    "(zero|one|two|three|four|five|six|seven|eight|nine|ten|eleven|twelve|thirteen|fourteen|fifteen|sixteen|"
    "seventeen|eighteen|nineteen|twenty|thirty|forty|fifty|sixty|seventy|eighty|ninety|hundred|thousand|million|"
    "billion)");

constexpr int maxReplacementsPerRule = 10;

struct TwoOperandRule {
    QString pattern;
    std::function<double(double, double)> apply;
};

struct OneOperandRule {
    QString pattern;
    double factor;
};

const QList<TwoOperandRule>& twoOperandRules()
{
    const auto times = [](double a, double b) { return a * b; };
    const auto plus = [](double a, double b) { return a + b; };
    const auto minus = [](double a, double b) { return a - b; };
    const auto dividedBy = [](double a, double b) { return a / b; };
    const auto percentOf = [](double a, double b) { return a / 100.0 * b; };
    static const QList<TwoOperandRule> rules{
        {number + R"(\s*times\s*)" + number, times},
        {number + R"(\s*multiplied\s+by\s*)" + number, times},
        {number + R"(\s*plus\s*)" + number, plus},
        {number + R"(\s*minus\s*)" + number, minus},
        {number + R"(\s*divided\s+by\s*)" + number, dividedBy},
        {number + R"(\s*over\s*)" + number, dividedBy},
        {number + R"(\s*percent\s+of\s*)" + number, percentOf},
        {number + R"(\s*%\s*of\s*)" + number, percentOf},
        {word + R"(\s+times\s+)" + word, times},
        {word + R"(\s+plus\s+)" + word, plus},
        {word + R"(\s+minus\s+)" + word, minus},
        {word + R"(\s+divided\s+by\s+)" + word, dividedBy},
        {number + R"(\s+times\s+)" + word, times},
        {word + R"(\s+times\s+)" + number, times},
        {number + R"(\s+plus\s+)" + word, plus},
        {word + R"(\s+plus\s+)" + number, plus},
        {number + R"(\s+minus\s+)" + word, minus},
        {word + R"(\s+minus\s+)" + number, minus},
    };
    return rules;
}

const QList<OneOperandRule>& oneOperandRules()
{
    static const QList<OneOperandRule> rules{
        {R"(half\s+of\s+)" + number, 0.5},
        {R"(double\s+)" + number, 2.0},
        {R"(twice\s+)" + number, 2.0},
        {R"(triple\s+)" + number, 3.0},
    };
    return rules;
}

QRegularExpression compile(const QString& pattern)
{
    return QRegularExpression(pattern, QRegularExpression::CaseInsensitiveOption |
                                           QRegularExpression::UseUnicodePropertiesOption);
}

bool isWholeBelowOneTrillion(double value)
{
    return std::isfinite(value) && value == std::floor(value) && std::fabs(value) < 1e12;
}

// The form a result takes while the rules still run: later rules read it back exactly,
// whatever grouping the locale uses.
QString plainMathResult(double value)
{
    if (isWholeBelowOneTrillion(value))
        return QString::number(static_cast<qint64>(value));
    return QString::asprintf("%.2f", value);
}

// The text under resolution, remembering where results were written so that they get the
// locale's grouping once every rule has run.
class ResolvingText final {
public:
    explicit ResolvingText(const QString& text) : text_(text) {}

    const QString& text() const { return text_; }

    void replace(const QRegularExpressionMatch& match, double value)
    {
        const qsizetype start = match.capturedStart();
        const qsizetype end = match.capturedEnd();
        const QString result = plainMathResult(value);
        debugLog(QStringLiteral("Math: ") + match.captured() + QStringLiteral(" → ") + formatMathResult(value));
        text_.replace(start, end - start, result);
        const qsizetype shift = result.size() - (end - start);
        results_.removeIf([&](const Result& r) { return r.start < end && r.start + r.length > start; });
        for (Result& r : results_)
            if (r.start >= end)
                r.start += shift;
        results_.append({start, result.size(), value});
    }

    QString formatted() const
    {
        QList<Result> ordered = results_;
        std::sort(ordered.begin(), ordered.end(), [](const Result& a, const Result& b) { return a.start > b.start; });
        QString text = text_;
        for (const Result& r : ordered)
            text.replace(r.start, r.length, formatMathResult(r.value));
        return text;
    }

private:
    struct Result {
        qsizetype start;
        qsizetype length;
        double value;
    };

    QString text_;
    QList<Result> results_;
};

} // namespace

std::optional<double> parseSpokenNumber(const QString& text)
{
    static const QHash<QString, double> words{
        {"zero", 0},         {"one", 1},          {"two", 2},         {"three", 3},       {"four", 4},
        {"five", 5},         {"six", 6},          {"seven", 7},       {"eight", 8},       {"nine", 9},
        {"ten", 10},         {"eleven", 11},      {"twelve", 12},     {"thirteen", 13},   {"fourteen", 14},
        {"fifteen", 15},     {"sixteen", 16},     {"seventeen", 17},  {"eighteen", 18},   {"nineteen", 19},
        {"twenty", 20},      {"thirty", 30},      {"forty", 40},      {"fifty", 50},      {"sixty", 60},
        {"seventy", 70},     {"eighty", 80},      {"ninety", 90},     {"hundred", 100},   {"thousand", 1000},
        {"million", 1000000}, {"billion", 1000000000},
    };
    const QString cleaned = text.trimmed().toLower().remove(QLatin1Char(','));
    bool isNumber = false;
    const double value = cleaned.toDouble(&isNumber);
    if (isNumber)
        return value;
    const auto found = words.constFind(cleaned);
    if (found != words.constEnd())
        return found.value();
    return std::nullopt;
}

QString formatMathResult(double value)
{
    if (!isWholeBelowOneTrillion(value))
        return QString::asprintf("%.2f", value);
    const auto whole = static_cast<qint64>(value);
    if (std::fabs(value) < 1000)
        return QString::number(whole);
    return QLocale().toString(whole);
}

QString resolveSpokenMath(const QString& transcript)
{
    static const QList<QRegularExpression> twoOperandPatterns = [] {
        QList<QRegularExpression> patterns;
        for (const TwoOperandRule& rule : twoOperandRules())
            patterns.append(compile(rule.pattern));
        return patterns;
    }();
    static const QList<QRegularExpression> oneOperandPatterns = [] {
        QList<QRegularExpression> patterns;
        for (const OneOperandRule& rule : oneOperandRules())
            patterns.append(compile(rule.pattern));
        return patterns;
    }();

    ResolvingText text(transcript);
    for (qsizetype index = 0; index < twoOperandPatterns.size(); ++index) {
        const QRegularExpression& pattern = twoOperandPatterns[index];
        if (!pattern.isValid()) {
            debugLog(QStringLiteral("Math regex FAILED to compile: ") + pattern.pattern());
            continue;
        }
        for (int replacement = 0; replacement < maxReplacementsPerRule; ++replacement) {
            const QRegularExpressionMatch match = pattern.match(text.text());
            if (!match.hasMatch())
                break;
            const std::optional<double> left = parseSpokenNumber(match.captured(1));
            const std::optional<double> right = parseSpokenNumber(match.captured(2));
            if (!left || !right)
                break;
            const double result = twoOperandRules()[index].apply(*left, *right);
            // Division by zero and the like leave the words as spoken.
            if (!std::isfinite(result))
                break;
            text.replace(match, result);
        }
    }
    for (qsizetype index = 0; index < oneOperandPatterns.size(); ++index) {
        const QRegularExpression& pattern = oneOperandPatterns[index];
        if (!pattern.isValid())
            continue;
        const QRegularExpressionMatch match = pattern.match(text.text());
        if (!match.hasMatch())
            continue;
        if (const std::optional<double> operand = parseSpokenNumber(match.captured(1)))
            text.replace(match, *operand * oneOperandRules()[index].factor);
    }
    return text.formatted();
}

} // namespace parlance
