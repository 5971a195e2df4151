#include "update/AppcastParser.h"

#include "update/VersionComparison.h"

#include <QList>
#include <QXmlStreamReader>

namespace parlance {
namespace {

// Whether `a` announces at least the release of `b`: the user-visible version decides, the
// build number breaks a tie.
bool atLeastAsNew(const AppcastItem& a, const AppcastItem& b)
{
    if (isNewerVersion(a.shortVersion, b.shortVersion))
        return true;
    if (isNewerVersion(b.shortVersion, a.shortVersion))
        return false;
    return !isNewerVersion(b.buildNumber, a.buildNumber);
}

// The item's title as one line; its raw text is kept short while it is collected.
QString finalTitle(const QString& collected)
{
    const QString title = collected.simplified().left(AppcastParser::maximumTitleLength);
    return title.isEmpty() ? AppcastParser::untitledRelease : title;
}

std::optional<AppcastItem> enclosureRelease(const QXmlStreamAttributes& attributes)
{
    const QString url = attributes.value(QStringLiteral("url")).toString().trimmed();
    if (url.isEmpty())
        return std::nullopt;
    const auto updaterAttribute = [&](const QString& name) {
        return attributes.value(AppcastParser::updaterNamespace, name).toString().trimmed();
    };
    AppcastItem release;
    release.buildNumber = updaterAttribute(QStringLiteral("version"));
    release.shortVersion = updaterAttribute(QStringLiteral("shortVersionString"));
    if (release.shortVersion.isEmpty())
        release.shortVersion = release.buildNumber;
    if (release.shortVersion.isEmpty())
        release.shortVersion = QStringLiteral("0");
    if (release.buildNumber.isEmpty())
        release.buildNumber = QStringLiteral("0");
    release.downloadURL = url;
    return release;
}

} // namespace

std::optional<AppcastItem> AppcastParser::latestItem(const QByteArray& feed, QString* error)
{
    const auto fail = [error](const QString& reason) -> std::optional<AppcastItem> {
        if (error)
            *error = reason;
        return std::nullopt;
    };
    if (error)
        error->clear();
    if (feed.size() > maximumFeedBytes)
        return fail(QStringLiteral("the feed is larger than %1 bytes").arg(maximumFeedBytes));

    QXmlStreamReader reader(feed);
    std::optional<AppcastItem> latest;
    qint64 itemDepth = -1; // the depth of the open "item", -1 outside one
    bool inTitle = false;
    QString title;
    QList<AppcastItem> itemReleases;
    qint64 depth = 0;

    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement: {
            ++depth;
            const bool plain = reader.namespaceUri().isEmpty();
            if (itemDepth < 0) {
                if (plain && reader.name() == QLatin1String("item")) {
                    itemDepth = depth;
                    title.clear();
                    itemReleases.clear();
                }
            } else if (plain && depth == itemDepth + 1 && reader.name() == QLatin1String("title")) {
                inTitle = true;
            } else if (plain && reader.name() == QLatin1String("enclosure")) {
                if (std::optional<AppcastItem> release = enclosureRelease(reader.attributes()))
                    itemReleases.append(*release);
            }
            break;
        }
        case QXmlStreamReader::EndElement:
            if (depth == itemDepth + 1)
                inTitle = false;
            if (depth == itemDepth) {
                itemDepth = -1;
                for (AppcastItem& release : itemReleases) {
                    release.title = finalTitle(title);
                    if (!latest || atLeastAsNew(release, *latest))
                        latest = release;
                }
            }
            --depth;
            break;
        case QXmlStreamReader::Characters:
            if (inTitle)
                title += reader.text().left(4 * maximumTitleLength - title.size());
            break;
        default:
            break;
        }
    }
    if (reader.hasError())
        return fail(QStringLiteral("the feed is not well-formed XML (line %1: %2)")
                        .arg(reader.lineNumber())
                        .arg(reader.errorString()));
    return latest;
}

} // namespace parlance
