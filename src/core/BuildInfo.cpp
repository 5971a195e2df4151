#include "core/BuildInfo.h"

#include "core/BuildConfig.h"

#include <QDir>
#include <QFileInfo>

namespace parlance {

BuildInfo BuildInfo::current()
{
    BuildInfo info{QStringLiteral(PARLANCE_DISPLAY_NAME), QStringLiteral(PARLANCE_SHORT_VERSION),
                   QStringLiteral(PARLANCE_BUILD_NUMBER), std::nullopt};
    const QString channel = QStringLiteral(PARLANCE_DISTRIBUTION_CHANNEL);
    if (!channel.isEmpty())
        info.distributionChannelValue = channel;
    return info;
}

SandboxSurroundings SandboxSurroundings::current()
{
    return {qEnvironmentVariable("APP_SANDBOX_CONTAINER_ID"), QDir::homePath(),
            qEnvironmentVariable("FLATPAK_ID"), QFileInfo::exists(QStringLiteral("/.flatpak-info")),
            qEnvironmentVariable("SNAP")};
}

QString distributionChannel(const BuildInfo& build)
{
    if (build.distributionChannelValue) {
        const QString channel = build.distributionChannelValue->trimmed().toLower();
        if (!channel.isEmpty())
            return channel;
    }
    return QStringLiteral("direct");
}

bool isSandboxed(const SandboxSurroundings& surroundings)
{
    if (!surroundings.sandboxContainerId.isEmpty())
        return true;
    if (surroundings.homePath.contains(QLatin1String("/Library/Containers/")))
        return true;
    return !surroundings.flatpakId.isEmpty() || surroundings.flatpakInfoExists
           || !surroundings.snapPath.isEmpty();
}

bool isRestrictedBuild(const BuildInfo& build, const SandboxSurroundings& surroundings)
{
    return distributionChannel(build) == QLatin1String("app_store") || isSandboxed(surroundings);
}

} // namespace parlance
