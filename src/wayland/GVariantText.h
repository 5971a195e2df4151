#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace parlance {

// GVariant's text form, as `gsettings` reads and writes values, for the two types the desktop's
// shortcut settings use: strings and arrays of strings.

// 'text' with backslashes and single quotes escaped.
QString gvariantString(const QString& text);
// ['a', 'b'], or @as [] when empty.
QString gvariantStringArray(const QStringList& items);
// A string in single or double quotes; nothing when `text` is not one.
std::optional<QString> parseGVariantString(const QString& text);
// An array of strings ("['a', \"b\"]", "@as []"); nothing when `text` is not one.
std::optional<QStringList> parseGVariantStringArray(const QString& text);

} // namespace parlance
