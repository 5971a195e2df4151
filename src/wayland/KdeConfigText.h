#pragma once

#include <QString>

#include <optional>

namespace parlance {

// One key of a KDE configuration file (kwinrc and the like), read and changed in its text.
// A generic INI writer rewrites such files (KDE's own escapes, nested groups, "[$i]" flags);
// these functions change the key's one line and keep every other line exactly as it was.

// The value of `key` in `[group]`, as written; nothing when the group has no such key.
std::optional<QString> kdeConfigEntry(const QString& text, const QString& group, const QString& key);

// `text` with `key` in `[group]` set to `value`, or its line removed when `value` is nothing.
// A new key goes at the end of its group, a new group at the end of the text; a group left
// with no line at all is removed with its header.
QString withKdeConfigEntry(const QString& text, const QString& group, const QString& key,
                           const std::optional<QString>& value);

} // namespace parlance
