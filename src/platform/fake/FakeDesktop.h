#pragma once

#include "platform/Desktop.h"

#include <QStringList>

namespace parlance {

// A desktop whose applications, front application and windows the test sets.
class FakeDesktop final : public Desktop {
public:
    std::optional<AppRef> frontmostApplication() const override
    {
        ++frontmostQueries;
        return frontmost;
    }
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
        if (activationSucceeds && activationBringsToFront)
            frontmost = app;
        return activationSucceeds;
    }
    std::optional<QList<WindowInfo>> onScreenWindows() const override { return windows; }
    std::optional<QRect> mainScreenFrame() const override { return screen; }
    std::optional<QRect> pointerScreenFrame() const override { return pointerScreen ? pointerScreen : screen; }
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
    std::optional<QList<WindowInfo>> windows = QList<WindowInfo>{};
    std::optional<QRect> screen = QRect(0, 0, 1440, 900);
    std::optional<QRect> pointerScreen; // nothing: the pointer is on `screen`
    bool activationSucceeds = true;
    // False: the request is accepted but the window manager leaves the front window alone.
    bool activationBringsToFront = true;
    QList<AppRef> activations;
    mutable int frontmostQueries = 0;
    QStringList openedUrls;
};

} // namespace parlance
