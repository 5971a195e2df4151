#pragma once

#include "platform/Desktop.h"

#include <QStringList>

namespace parlance {

// A desktop whose applications, front application and windows the test sets.
class FakeDesktop final : public Desktop {
public:
    std::optional<AppRef> frontmostApplication() const override { return frontmost; }
    AppRef currentApplication() const override { return self; }
    std::optional<AppRef> applicationForPid(qint64 pid) const override
    {
        for (const AppRef& app : running)
            if (app.pid == pid)
                return app;
        return std::nullopt;
    }
    bool isRegularApplication(const AppRef& app) const override { return !helperPids.contains(app.pid); }
    bool activate(const AppRef& app) override
    {
        activations.append(app);
        if (activationSucceeds)
            frontmost = app;
        return activationSucceeds;
    }
    QList<WindowInfo> onScreenWindows() const override { return windows; }
    bool openUrl(const QString& url) override
    {
        openedUrls.append(url);
        return true;
    }

    // Makes `app` the front application and tells observers, as a real activation would.
    void bringToFront(const AppRef& app)
    {
        frontmost = app;
        emit applicationActivated(app);
    }

    std::optional<AppRef> frontmost;
    AppRef self{1, QStringLiteral("parlance"), QStringLiteral("Parlance")};
    QList<AppRef> running;
    QList<qint64> helperPids;
    QList<WindowInfo> windows;
    bool activationSucceeds = true;
    QList<AppRef> activations;
    QStringList openedUrls;
};

} // namespace parlance
