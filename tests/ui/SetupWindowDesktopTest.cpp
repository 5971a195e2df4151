#include "SetupFixture.h"

#include "platform/linux/AccessibilityAtspi.h"
#include "ui/RepeatingTimer.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPalette>
#include <QScreen>
#include <QSet>

#include <gtest/gtest.h>

namespace parlance::testing {
namespace {

// The setup window on the virtual desktop, as the window manager shows it.
class SetupWindowDesktopTest : public ::testing::Test, protected SetupWindowFixture {
protected:
    void TearDown() override
    {
        if (controller)
            controller->close();
    }

    // Shows the window and waits until the window manager has placed it in the middle.
    void showCentred()
    {
        controller->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window()));
        const QPoint middle = QGuiApplication::primaryScreen()->availableGeometry().center();
        ASSERT_TRUE(eventually([&] {
            const QPoint offset = window().geometry().center() - middle;
            return std::abs(offset.x()) <= 40 && std::abs(offset.y()) <= 40;
        })) << "the window is not centred";
    }

    // The window for a direct build whose permission is missing and stays so when asked for.
    void showWithoutPermission()
    {
        make();
        makeController();
        accessibility.grantOnRequest = false;
        grantPermission(false);
        showCentred();
    }

    // What the desktop shows of the window's content, once it has drawn its latest state.
    QImage screenshot()
    {
        drawn();
        QTest::qWait(100);
        drawn();
        const QRect area = window().geometry();
        return QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage();
    }

    // The colour a card is tinted with, read beside its left edge halfway down.
    QColor tintOf(const QImage& image, const char* card) const
    {
        const QQuickItem& shape = item(card);
        const QPointF inside = shape.mapToScene(QPointF(6, shape.height() / 2)) * window().devicePixelRatio();
        return image.pixelColor(inside.toPoint());
    }

    static bool isGreenish(const QColor& colour) { return colour.green() > colour.red() && colour.green() > colour.blue(); }
    static bool isBluish(const QColor& colour) { return colour.blue() > colour.green() && colour.green() > colour.red(); }
    static bool isOrangish(const QColor& colour) { return colour.red() > colour.green() && colour.green() > colour.blue(); }

    // Saves the picture to the test output folder and checks that it shows a drawn window.
    void keep(const QImage& image, const QString& name, bool dark = false)
    {
        ASSERT_FALSE(image.isNull());
        const QDir output(QStringLiteral(PARLANCE_TEST_OUTPUT));
        ASSERT_TRUE(output.mkpath(QStringLiteral(".")));
        ASSERT_TRUE(image.save(output.filePath(name)));
        EXPECT_EQ(image.size(), SetupWindowController::contentSize * window().devicePixelRatio());
        QSet<QRgb> colours;
        for (int y = 0; y < image.height(); y += 2)
            for (int x = 0; x < image.width(); x += 2)
                colours.insert(image.pixel(x, y));
        EXPECT_GT(colours.size(), 50) << name.toStdString() << " holds no drawing";
        const int background = qGray(image.pixel(4, 4));
        if (dark)
            EXPECT_LT(background, 90) << name.toStdString();
        else
            EXPECT_GT(background, 180) << name.toStdString();
    }
};

TEST_F(SetupWindowDesktopTest, ScreenshotsOfEachState)
{
    showWithoutPermission();
    ASSERT_FALSE(HasFatalFailure());
    const QImage missing = screenshot();
    keep(missing, QStringLiteral("setup-permission-missing.png"));
    EXPECT_TRUE(isOrangish(tintOf(missing, "permissionCard"))) << tintOf(missing, "permissionCard").name().toStdString();

    grantPermission(true);
    ASSERT_TRUE(eventually([&] { return visibleTexts().contains(QStringLiteral("Accessibility: Enabled")); }));
    const QImage waitingForConsent = screenshot();
    keep(waitingForConsent, QStringLiteral("setup-waiting-consent.png"));
    EXPECT_TRUE(isGreenish(tintOf(waitingForConsent, "permissionCard")));
    EXPECT_TRUE(isBluish(tintOf(waitingForConsent, "modelCard")));

    engine.downloadSteps = {{600, 1000}};
    startHeldLoad();
    ASSERT_TRUE(eventually([&] { return visibleTexts().contains(QStringLiteral("54% — one-time download")); }));
    keep(screenshot(), QStringLiteral("setup-downloading.png"));

    finishLoad();
    ASSERT_TRUE(eventually([&] { return visibleTexts().contains(QStringLiteral("Get Started")); }));
    const QImage ready = screenshot();
    keep(ready, QStringLiteral("setup-ready.png"));
    EXPECT_TRUE(isGreenish(tintOf(ready, "modelCard"))) << tintOf(ready, "modelCard").name().toStdString();
}

TEST_F(SetupWindowDesktopTest, ScreenshotOfARestrictedBuild)
{
    restricted = true;
    make();
    loadModel();
    makeController();
    showCentred();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(visibleTexts().contains(QStringLiteral("Clipboard Mode")));
    keep(screenshot(), QStringLiteral("setup-restricted.png"));
}

// Dark text on a dark window reads nowhere: the window follows a dark desktop palette.
class SetupWindowDarkTest : public SetupWindowDesktopTest {
protected:
    void SetUp() override
    {
        QPalette dark;
        dark.setColor(QPalette::Window, QColor(36, 36, 38));
        dark.setColor(QPalette::WindowText, QColor(235, 235, 240));
        dark.setColor(QPalette::Base, QColor(28, 28, 30));
        dark.setColor(QPalette::Text, QColor(235, 235, 240));
        dark.setColor(QPalette::Button, QColor(58, 58, 60));
        dark.setColor(QPalette::ButtonText, QColor(235, 235, 240));
        dark.setColor(QPalette::Highlight, QColor(10, 132, 255));
        QGuiApplication::setPalette(dark);
    }

    void TearDown() override
    {
        SetupWindowDesktopTest::TearDown();
        QGuiApplication::setPalette(QPalette());
    }
};

TEST_F(SetupWindowDarkTest, ScreenshotOfTheDarkWindow)
{
    showWithoutPermission();
    ASSERT_FALSE(HasFatalFailure());
    click("grantButton");
    engine.downloadSteps = {{300, 1000}};
    startHeldLoad();
    ASSERT_TRUE(eventually([&] { return visibleTexts().contains(QStringLiteral("27% — one-time download")); }));

    const QImage image = screenshot();
    keep(image, QStringLiteral("setup-dark.png"), true);
    const QQuickItem& title = item("appName");
    const QPointF titleCorner = title.mapToScene(QPointF(0, 0)) * window().devicePixelRatio();
    int lightest = 0;
    for (int x = 0; x < int(title.width()); ++x)
        lightest = std::max(lightest, qGray(image.pixel(int(titleCorner.x()) + x,
                                                        int(titleCorner.y() + title.height() / 2))));
    EXPECT_GT(lightest, 180) << "the app's name is drawn in light text";
}

// The desktop's own accessibility switch, off at the start; "Grant Permission" turns it on and
// the card follows within the window's poll.
class SetupWindowAccessibilityBusTest : public SetupWindowDesktopTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(setEnabled(false));
        checkedAccessibility = &desktopAccessibility;
        windowTimers = &eventLoopTimers();
    }

    void TearDown() override
    {
        // Everything that asks the desktop's accessibility goes before it does.
        controller.reset();
        viewModel.reset();
        checker.reset();
        setEnabled(true);
    }

    static bool setEnabled(bool enabled)
    {
        QDBusInterface bus(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                           QStringLiteral("org.freedesktop.DBus.Properties"), QDBusConnection::sessionBus());
        const QDBusMessage reply = bus.call(QStringLiteral("Set"), QStringLiteral("org.a11y.Status"),
                                            QStringLiteral("IsEnabled"), QVariant::fromValue(QDBusVariant(enabled)));
        return reply.type() != QDBusMessage::ErrorMessage;
    }

    AccessibilityAtspi desktopAccessibility;
};

TEST_F(SetupWindowAccessibilityBusTest, GrantPermissionTurnsAccessibilityOn)
{
    make();
    makeController();
    showCentred();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(eventually([&] { return visibleTexts().contains(QStringLiteral("Grant Permission")); }));

    click("grantButton");
    EXPECT_TRUE(eventually([&] { return visibleTexts().contains(QStringLiteral("Accessibility: Enabled")); }));
}

} // namespace
} // namespace parlance::testing
