#pragma once

#include <QObject>
#include <QString>

#include <functional>

namespace parlance {

class Alerts;
class Clipboard;
class Clock;
class SettingsStore;
class UsageStatsManager;
struct Wording;

// Now and then, after enough successful insertions, offers a link with the user's referral
// code to share with colleagues. GUI thread only; the offer opens after the caller returned.
class ReferralPrompt final : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 minSuccesses = 12;
    static constexpr double cooldownSeconds = 604800; // 7 days
    static constexpr qint64 maxShows = 3;
    static constexpr int codeLength = 8;
    static inline const QString codeAlphabet = QStringLiteral("ABCDEFGHJKLMNPQRSTUVWXYZ23456789");

    ReferralPrompt(SettingsStore& settings, const Clock& clock, Alerts& alerts, Clipboard& clipboard,
                   UsageStatsManager& stats, const Wording& wording, std::function<bool()> isRestrictedBuild,
                   QObject* parent = nullptr);

    // One more insertion reached `appName`; shows the offer when it is due.
    void considerReferralPrompt(const QString& appName);
    QString referralCodeOrCreate();
    // The web site's address + "/?ref=" + code; empty when no web site is configured.
    QString referralLink(const QString& code) const;

private:
    void showOffer(const QString& code);

    SettingsStore& settings_;
    const Clock& clock_;
    Alerts& alerts_;
    Clipboard& clipboard_;
    UsageStatsManager& stats_;
    const Wording& wording_;
    std::function<bool()> isRestrictedBuild_;
    bool referralPromptVisible_ = false;
};

} // namespace parlance
