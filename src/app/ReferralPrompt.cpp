#include "app/ReferralPrompt.h"

#include "core/AppSettings.h"
#include "core/DebugLog.h"
#include "core/MainThread.h"
#include "platform/Alerts.h"
#include "platform/Clipboard.h"
#include "platform/Clock.h"
#include "platform/Wording.h"
#include "records/UsageStatsManager.h"

#include <QRandomGenerator>
#include <QUrl>

namespace parlance {

ReferralPrompt::ReferralPrompt(SettingsStore& settings, const Clock& clock, Alerts& alerts, Clipboard& clipboard,
                               UsageStatsManager& stats, const Wording& wording,
                               std::function<bool()> isRestrictedBuild, QObject* parent)
    : QObject(parent)
    , settings_(settings)
    , clock_(clock)
    , alerts_(alerts)
    , clipboard_(clipboard)
    , stats_(stats)
    , wording_(wording)
    , isRestrictedBuild_(std::move(isRestrictedBuild))
{
}

void ReferralPrompt::considerReferralPrompt(const QString& appName)
{
    if (isRestrictedBuild_())
        return;
    AppSettings settings(settings_);
    const qint64 successes = settings.referralSuccessInsertCount() + 1;
    settings.setReferralSuccessInsertCount(successes);
    if (successes < minSuccesses || settings.referralPromptShownCount() >= maxShows)
        return;
    const double now = clock_.now().toMSecsSinceEpoch() / 1000.0;
    if (now - settings.referralPromptLastShownAt() < cooldownSeconds)
        return;
    // Without a web site there is no link to share, and nothing counts as shown.
    if (settings.webSiteAddress().isEmpty() || referralPromptVisible_)
        return;
    referralPromptVisible_ = true;
    settings.setReferralPromptLastShownAt(now);
    settings.setReferralPromptShownCount(settings.referralPromptShownCount() + 1);
    const QString code = referralCodeOrCreate();
    stats_.track(QStringLiteral("referral_prompt_view"), {{QStringLiteral("app"), appName}, {QStringLiteral("code"), code}});
    runQueued(this, [this, code] { showOffer(code); });
}

QString ReferralPrompt::referralCodeOrCreate()
{
    AppSettings settings(settings_);
    if (!settings.referralCode().isEmpty())
        return settings.referralCode();
    QString code;
    // The system generator draws from the operating system's cryptographic source.
    QRandomGenerator* random = QRandomGenerator::system();
    for (int i = 0; i < codeLength; ++i)
        code.append(codeAlphabet.at(int(random->bounded(quint32(codeAlphabet.size())))));
    settings.setReferralCode(code);
    return code;
}

QString ReferralPrompt::referralLink(const QString& code) const
{
    QString site = AppSettings(settings_).webSiteAddress();
    if (site.isEmpty())
        return {};
    while (site.endsWith(QLatin1Char('/')))
        site.chop(1);
    return site + QStringLiteral("/?ref=") + QString::fromUtf8(QUrl::toPercentEncoding(code));
}

void ReferralPrompt::showOffer(const QString& code)
{
    const int answer = alerts_.show({Alert::Style::Informational, QStringLiteral("Share Parlance with your team"),
                                     PlatformTexts::referralPrompt(wording_),
                                     {QStringLiteral("Copy Share Link"), QStringLiteral("Not Now")}});
    if (answer == 0) {
        clipboard_.setText(referralLink(code));
        stats_.track(QStringLiteral("referral_link_copied"), {{QStringLiteral("code"), code}});
    }
    referralPromptVisible_ = false;
}

} // namespace parlance
