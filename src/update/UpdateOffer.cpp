#include "update/UpdateOffer.h"

#include "core/BuildInfo.h"
#include "core/DebugLog.h"
#include "platform/Alerts.h"
#include "platform/Desktop.h"
#include "update/VersionComparison.h"

#include <QUrl>

namespace parlance {
namespace {

QString orZero(const QString& value)
{
    return value.isEmpty() ? QStringLiteral("0") : value;
}

} // namespace

bool isNewerThanRunning(const AppcastItem& release, const BuildInfo& build)
{
    return isNewerVersion(release.shortVersion, orZero(build.shortVersion))
           || isNewerVersion(release.buildNumber, orZero(build.buildNumber));
}

void offerUpdate(const AppcastItem& release, Alerts& alerts, Desktop& desktop)
{
    Alert alert;
    alert.style = Alert::Style::Informational;
    alert.title = QStringLiteral("Update Available");
    alert.text = release.title + QStringLiteral(" is available. Download the latest version now.");
    alert.buttons = {QStringLiteral("Download Update"), QStringLiteral("Not Now")};
    if (alerts.show(alert) != 0)
        return;

    const QUrl url(release.downloadURL, QUrl::StrictMode);
    const bool web = url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http");
    if (!url.isValid() || url.host().isEmpty() || !web) {
        debugLog(QStringLiteral("The update's download address is not an http or https address; nothing opened"));
        return;
    }
    desktop.openUrl(url.toString(QUrl::FullyEncoded));
}

} // namespace parlance
