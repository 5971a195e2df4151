#include "wayland/KdeConfigText.h"

#include <QStringList>

namespace parlance {
namespace {

bool isGroupHeader(const QString& line)
{
    const QString trimmed = line.trimmed();
    return trimmed.startsWith(QLatin1Char('[')) && trimmed.endsWith(QLatin1Char(']'));
}

QString headerFor(const QString& group)
{
    return QLatin1Char('[') + group + QLatin1Char(']');
}

// The key a line sets, or nothing for comments, blank lines and headers.
std::optional<QString> keyOf(const QString& line)
{
    const QString trimmed = line.trimmed();
    if (trimmed.isEmpty() || trimmed.startsWith(QLatin1Char('#')) || isGroupHeader(line))
        return std::nullopt;
    const qsizetype equals = trimmed.indexOf(QLatin1Char('='));
    if (equals < 0)
        return std::nullopt;
    return trimmed.left(equals).trimmed();
}

struct GroupSpan {
    qsizetype header = -1; // the header's line; -1 when the group is missing
    qsizetype end = 0;     // the line after the group's last line
};

GroupSpan findGroup(const QStringList& lines, const QString& group)
{
    GroupSpan span;
    const QString header = headerFor(group);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (!isGroupHeader(lines[i]))
            continue;
        if (span.header >= 0) {
            span.end = i;
            return span;
        }
        if (lines[i].trimmed() == header)
            span.header = i;
    }
    span.end = lines.size();
    return span;
}

qsizetype findKey(const QStringList& lines, const GroupSpan& span, const QString& key)
{
    for (qsizetype i = span.header + 1; span.header >= 0 && i < span.end; ++i) {
        if (keyOf(lines[i]) == key)
            return i;
    }
    return -1;
}

// The lines of `text`; a final line break ends the last line instead of starting an empty one.
QStringList linesOf(const QString& text)
{
    QStringList lines = text.split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

QString textOf(const QStringList& lines)
{
    return lines.isEmpty() ? QString() : lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

} // namespace

std::optional<QString> kdeConfigEntry(const QString& text, const QString& group, const QString& key)
{
    const QStringList lines = linesOf(text);
    const qsizetype line = findKey(lines, findGroup(lines, group), key);
    if (line < 0)
        return std::nullopt;
    const QString& found = lines[line];
    return found.mid(found.indexOf(QLatin1Char('=')) + 1).trimmed();
}

QString withKdeConfigEntry(const QString& text, const QString& group, const QString& key,
                           const std::optional<QString>& value)
{
    QStringList lines = linesOf(text);
    GroupSpan span = findGroup(lines, group);
    const qsizetype line = findKey(lines, span, key);
    if (value) {
        const QString entry = key + QLatin1Char('=') + *value;
        if (line >= 0) {
            lines[line] = entry;
        } else if (span.header >= 0) {
            // After the group's last key, before the blank lines that part it from the next.
            qsizetype at = span.end;
            while (at > span.header + 1 && lines[at - 1].trimmed().isEmpty())
                --at;
            lines.insert(at, entry);
        } else {
            lines << headerFor(group) << entry;
        }
        return textOf(lines);
    }
    if (line < 0)
        return text;
    lines.removeAt(line);
    --span.end;
    bool groupEmpty = true;
    for (qsizetype i = span.header + 1; i < span.end; ++i)
        groupEmpty = groupEmpty && lines[i].trimmed().isEmpty();
    if (groupEmpty && span.header + 1 == span.end)
        lines.removeAt(span.header);
    return textOf(lines);
}

} // namespace parlance
