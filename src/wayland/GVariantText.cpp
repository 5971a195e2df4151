#include "wayland/GVariantText.h"

namespace parlance {
namespace {

// Reads one quoted string at `at`, moving `at` past it.
std::optional<QString> readString(const QString& text, qsizetype& at)
{
    if (at >= text.size() || (text[at] != QLatin1Char('\'') && text[at] != QLatin1Char('"')))
        return std::nullopt;
    const QChar quote = text[at++];
    QString value;
    while (at < text.size()) {
        const QChar c = text[at++];
        if (c == quote)
            return value;
        if (c != QLatin1Char('\\')) {
            value += c;
            continue;
        }
        if (at >= text.size())
            return std::nullopt;
        const QChar escaped = text[at++];
        switch (escaped.unicode()) {
        case 'n': value += QLatin1Char('\n'); break;
        case 't': value += QLatin1Char('\t'); break;
        case 'r': value += QLatin1Char('\r'); break;
        default: value += escaped; break;
        }
    }
    return std::nullopt;
}

void skipSpaces(const QString& text, qsizetype& at)
{
    while (at < text.size() && text[at].isSpace())
        ++at;
}

} // namespace

QString gvariantString(const QString& text)
{
    QString escaped = text;
    escaped.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char('\''), QLatin1String("\\'"));
    return QLatin1Char('\'') + escaped + QLatin1Char('\'');
}

QString gvariantStringArray(const QStringList& items)
{
    if (items.isEmpty())
        return QStringLiteral("@as []");
    QStringList quoted;
    for (const QString& item : items)
        quoted << gvariantString(item);
    return QLatin1Char('[') + quoted.join(QLatin1String(", ")) + QLatin1Char(']');
}

std::optional<QString> parseGVariantString(const QString& text)
{
    const QString trimmed = text.trimmed();
    qsizetype at = 0;
    std::optional<QString> value = readString(trimmed, at);
    if (!value || at != trimmed.size())
        return std::nullopt;
    return value;
}

std::optional<QStringList> parseGVariantStringArray(const QString& text)
{
    QString trimmed = text.trimmed();
    if (trimmed.startsWith(QLatin1String("@as")))
        trimmed = trimmed.mid(3).trimmed();
    if (!trimmed.startsWith(QLatin1Char('[')))
        return std::nullopt;
    QStringList items;
    qsizetype at = 1;
    skipSpaces(trimmed, at);
    if (at < trimmed.size() && trimmed[at] == QLatin1Char(']'))
        return at + 1 == trimmed.size() ? std::optional(items) : std::nullopt;
    while (true) {
        skipSpaces(trimmed, at);
        const std::optional<QString> item = readString(trimmed, at);
        if (!item)
            return std::nullopt;
        items << *item;
        skipSpaces(trimmed, at);
        if (at >= trimmed.size())
            return std::nullopt;
        const QChar next = trimmed[at++];
        if (next == QLatin1Char(']'))
            return at == trimmed.size() ? std::optional(items) : std::nullopt;
        if (next != QLatin1Char(','))
            return std::nullopt;
    }
}

} // namespace parlance
