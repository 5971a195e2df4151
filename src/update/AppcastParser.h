#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace parlance {

// One release announced by the update feed.
struct AppcastItem {
    QString title;
    QString shortVersion; // the version users see, such as 1.4.2
    QString buildNumber;
    QString downloadURL;

    bool operator==(const AppcastItem&) const = default;
};

// Reads an update feed: an RSS document whose "item" elements each announce a release through
// an "enclosure" with a "url" attribute and the release's version attributes in the updater
// namespace (the Sparkle appcast format). Attributes are matched by namespace and name, so
// any prefix bound to that namespace works.
//
// The feed comes from the network and is read defensively: a document over the size limit,
// one that is not well-formed (truncated, a prefix that is never declared) or one that uses
// entities beyond the reader's expansion limit yields nothing, in linear time.
class AppcastParser final {
public:
    static inline const QString updaterNamespace = QStringLiteral("http://www.andymatuschak.org/xml-namespaces/sparkle");
    static constexpr qsizetype maximumFeedBytes = 2 * 1024 * 1024;
    // Titles are shown in a dialog; longer ones are cut.
    static constexpr qsizetype maximumTitleLength = 200;
    static inline const QString untitledRelease = QStringLiteral("New Version");

    // The newest release among the items with a usable enclosure (one with a "url"); of equal
    // versions the later in the document. Nothing when the feed announces none or cannot be
    // read; then `error` (when given) says why, empty for a readable feed without a release.
    static std::optional<AppcastItem> latestItem(const QByteArray& feed, QString* error = nullptr);
};

} // namespace parlance
