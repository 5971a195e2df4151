#include "MainWindowParts.h"

#include "ui/MainWindowController.h"
#include "ui/QmlWindow.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPalette>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSet>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace parlance::testing {
namespace {

constexpr int generousWaitMilliseconds = 20000;

QPalette darkPalette()
{
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(0x2b, 0x2b, 0x2d));
    palette.setColor(QPalette::WindowText, QColor(0xe8, 0xe8, 0xea));
    palette.setColor(QPalette::Base, QColor(0x3a, 0x3a, 0x3c));
    palette.setColor(QPalette::AlternateBase, QColor(0x33, 0x33, 0x35));
    palette.setColor(QPalette::Text, QColor(0xe8, 0xe8, 0xea));
    palette.setColor(QPalette::Button, QColor(0x45, 0x45, 0x48));
    palette.setColor(QPalette::ButtonText, QColor(0xe8, 0xe8, 0xea));
    palette.setColor(QPalette::Highlight, QColor(0x0a, 0x84, 0xff));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::PlaceholderText, QColor(0x98, 0x98, 0x9d));
    palette.setColor(QPalette::Light, QColor(0x5a, 0x5a, 0x5e));
    palette.setColor(QPalette::Midlight, QColor(0x4a, 0x4a, 0x4e));
    palette.setColor(QPalette::Mid, QColor(0x30, 0x30, 0x32));
    palette.setColor(QPalette::Dark, QColor(0x20, 0x20, 0x22));
    palette.setColor(QPalette::Shadow, QColor(0x10, 0x10, 0x10));
    return palette;
}

// The main window on the virtual desktop, with records that show in it. Screenshots go to the
// test output folder of the build.
class MainWindowDesktopTest : public ::testing::Test, protected MainWindowParts {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(output.mkpath(QStringLiteral(".")));
        stats.recordTranscription(QStringLiteral("the quick brown fox jumps over the lazy dog"), 754.0);
        stats.recordTranscription(QStringLiteral("send the report before the meeting"), 412.0);
        history.add(QStringLiteral("Send the report before the meeting on Thursday."));
        history.add(QStringLiteral("The quick brown fox jumps over the lazy dog."));
    }

    void TearDown() override { QGuiApplication::setPalette(QPalette()); }

    void showWindow()
    {
        controller = std::make_unique<MainWindowController>(viewModel);
        controller->show();
        QQuickWindow* window = controller->window().window();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window, generousWaitMilliseconds));
    }

    QQuickItem& item(const char* name)
    {
        QQuickItem* found = controller->window().item(QString::fromLatin1(name));
        if (!found)
            throw std::runtime_error(std::string("no item named ") + name);
        return *found;
    }

    // The window's content as drawn, once its latest state is on screen.
    QImage screenshot()
    {
        QQuickWindow* window = controller->window().window();
        QSignalSpy swapped(window, &QQuickWindow::frameSwapped);
        window->update();
        QTest::qWaitFor([&] { return swapped.count() > 0; }, generousWaitMilliseconds);
        return window->grabWindow();
    }

    // Saves the screenshot and checks it shows content: many colours, not one fill.
    void keep(const QImage& image, const QString& fileName)
    {
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.size() / image.devicePixelRatio(), QSize(420, 650));
        QSet<QRgb> colours;
        for (int y = 0; y < image.height(); y += 3)
            for (int x = 0; x < image.width(); x += 3)
                colours.insert(image.pixel(x, y));
        EXPECT_GT(colours.size(), 20) << fileName.toStdString() << " looks empty";
        ASSERT_TRUE(image.save(output.filePath(fileName)));
    }

    // The lightness of the window's background, at its left edge half-way down.
    static int backgroundGray(const QImage& image) { return qGray(image.pixel(4, image.height() / 2)); }

    const QDir output{QStringLiteral(PARLANCE_TEST_OUTPUT)};
    std::unique_ptr<MainWindowController> controller;
};

TEST_F(MainWindowDesktopTest, OpensInTheCentreAndDrawsInTheLightPalette)
{
    showWindow();
    QQuickWindow* window = controller->window().window();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->title(), QStringLiteral("Parlance"));
    const QRect available = window->screen()->availableGeometry();
    // The window manager may place the window once more after it shows.
    EXPECT_TRUE(QTest::qWaitFor([&] { return (window->geometry().center() - available.center()).manhattanLength() <= 80; },
                                generousWaitMilliseconds))
        << "at " << window->x() << "," << window->y() << " on a desktop of " << available.width() << "×"
        << available.height();

    const QImage image = screenshot();
    keep(image, QStringLiteral("main-window-light.png"));
    EXPECT_GT(backgroundGray(image), 180) << "the background is light";
}

TEST_F(MainWindowDesktopTest, FollowsADarkPalette)
{
    QGuiApplication::setPalette(darkPalette());
    showWindow();
    const QImage image = screenshot();
    keep(image, QStringLiteral("main-window-dark.png"));
    EXPECT_LT(backgroundGray(image), 80);
}

TEST_F(MainWindowDesktopTest, ShowsTheDeleteConfirmation)
{
    showWindow();
    viewModel.askToDeleteEverything();
    QObject* confirmation = controller->window().rootItem()->findChild<QObject*>(QStringLiteral("deleteConfirmation"));
    ASSERT_NE(confirmation, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return confirmation->property("opened").toBool(); }, generousWaitMilliseconds));
    keep(screenshot(), QStringLiteral("main-window-delete-confirmation.png"));
    viewModel.cancelDelete();
}

TEST_F(MainWindowDesktopTest, OffersTheTrayMenuWithoutATray)
{
    viewModel.setOffersMenuActions(true);
    viewModel.setOffersUpdateCheck(true);
    showWindow();
    EXPECT_TRUE(item("recordButton").isVisible());
    EXPECT_TRUE(item("quitButton").isVisible());
    EXPECT_TRUE(item("history").isVisible());
    keep(screenshot(), QStringLiteral("main-window-no-tray.png"));
}

} // namespace
} // namespace parlance::testing
