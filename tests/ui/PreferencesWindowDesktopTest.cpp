#include "PreferencesFixture.h"

#include "core/AppSettings.h"
#include "ui/PreferencesWindowController.h"
#include "ui/QmlWindow.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPalette>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace parlance::testing {
namespace {

constexpr int deadline = 30'000;

QPalette darkPalette()
{
    QPalette dark;
    const QColor window(45, 45, 48);
    const QColor text(235, 235, 235);
    dark.setColor(QPalette::Window, window);
    dark.setColor(QPalette::WindowText, text);
    dark.setColor(QPalette::Base, QColor(30, 30, 32));
    dark.setColor(QPalette::AlternateBase, window);
    dark.setColor(QPalette::Text, text);
    dark.setColor(QPalette::Button, QColor(58, 58, 62));
    dark.setColor(QPalette::ButtonText, text);
    dark.setColor(QPalette::Light, QColor(80, 80, 84));
    dark.setColor(QPalette::Midlight, QColor(66, 66, 70));
    dark.setColor(QPalette::Mid, QColor(40, 40, 42));
    dark.setColor(QPalette::Dark, QColor(20, 20, 22));
    dark.setColor(QPalette::Shadow, Qt::black);
    dark.setColor(QPalette::Highlight, QColor(42, 130, 218));
    dark.setColor(QPalette::HighlightedText, Qt::white);
    dark.setColor(QPalette::PlaceholderText, QColor(150, 150, 150));
    return dark;
}

// The number of distinct colours: a drawn window has many, an empty one a single colour.
int colourCount(const QImage& image)
{
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 3)
        for (int x = 0; x < image.width(); x += 3)
            colours.insert(image.pixel(x, y));
    return int(colours.size());
}

// The settings window on the virtual desktop. Screenshots go to the test output folder.
class PreferencesWindowDesktopTest : public ::testing::Test, protected PreferencesFixture {
protected:
    void SetUp() override { ASSERT_TRUE(output.mkpath(QStringLiteral("."))); }

    void TearDown() override
    {
        controller.reset();
        QGuiApplication::setPalette(originalPalette);
    }

    QQuickWindow& open()
    {
        controller = std::make_unique<PreferencesWindowController>(services());
        controller->showWindow();
        QQuickWindow* window = controller->window().window();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window, deadline)) << "the window never showed";
        return *window;
    }

    // What the desktop shows of the window once it has drawn its latest state.
    QImage screenshot()
    {
        QQuickWindow* window = controller->window().window();
        QSignalSpy swapped(window, &QQuickWindow::frameSwapped);
        // The first swap may be of a frame begun before the latest change.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                window->update();
                return swapped.count() >= 2;
            },
            deadline))
            << "no frame was drawn";
        // Lets the X server take the frame before reading it back.
        QGuiApplication::sync();
        return window->screen()->grabWindow(window->winId()).toImage();
    }

    void save(const QImage& image, const char* name)
    {
        ASSERT_TRUE(image.save(output.filePath(QString::fromUtf8(name)))) << name;
    }

    // Scrolls the content so that the named item sits near the top.
    void scrollTo(const char* name)
    {
        QQuickItem* root = controller->window().rootItem();
        QQuickItem* scroller = findItem(root, QStringLiteral("scroller"));
        QQuickItem* target = findItem(root, QString::fromUtf8(name));
        ASSERT_TRUE(scroller && target) << name;
        scrollIntoView(*scroller, *target, 8);
    }

    const QDir output{QStringLiteral(PARLANCE_TEST_OUTPUT)};
    const QPalette originalPalette = QGuiApplication::palette();
    std::unique_ptr<PreferencesWindowController> controller;
};

TEST_F(PreferencesWindowDesktopTest, OpensAndDrawsWithTheLightAndTheDarkPalette)
{
    QPalette light = originalPalette;
    light.setColor(QPalette::Window, QColor(239, 239, 239));
    light.setColor(QPalette::WindowText, Qt::black);
    QGuiApplication::setPalette(light);
    QQuickWindow& window = open();
    EXPECT_EQ(window.title(), QStringLiteral("Parlance Settings"));
    const QImage lightImage = screenshot();
    ASSERT_EQ(lightImage.size(), QSize(420, 720) * window.devicePixelRatio());
    save(lightImage, "settings-light.png");
    EXPECT_GT(colourCount(lightImage), 20) << "the window drew its content";
    EXPECT_GE(qGray(lightImage.pixel(3, 3)), 200) << "a light background";

    controller.reset();
    QGuiApplication::setPalette(darkPalette());
    open();
    const QImage darkImage = screenshot();
    save(darkImage, "settings-dark.png");
    EXPECT_GT(colourCount(darkImage), 20);
    EXPECT_LE(qGray(darkImage.pixel(3, 3)), 80) << "the window follows the dark palette";
}

TEST_F(PreferencesWindowDesktopTest, ConsentSheetOverTheWindow)
{
    settings.setBool(SettingsKey::autoPaste, false);
    open();
    scrollTo("optionsBox");
    const QImage before = screenshot();
    controller->viewModel().setAutoPaste(true);
    ASSERT_TRUE(controller->viewModel().showAutoPasteConsent());
    const QImage sheet = screenshot();
    save(sheet, "settings-consent-sheet.png");
    EXPECT_NE(sheet, before);
    EXPECT_GT(colourCount(sheet), 20);
}

TEST_F(PreferencesWindowDesktopTest, DownloadingTheModels)
{
    engine.holdLoads = true;
    engine.downloadSteps = {{470, 1000}};
    settings.setBool(SpeechSettingsKey::hasConsentedToModelDownload, true);
    open();
    controller->viewModel().downloadLocalModel();
    recognizer->loadModel();
    ASSERT_TRUE(QTest::qWaitFor([&] { return engine.heldLoad != nullptr; }, deadline));
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller->viewModel().localModelProgress() >= 0.5; }, deadline));
    ASSERT_TRUE(QTest::qWaitFor([&] { return recognizer->modelLoadingProgress() > 0.4; }, deadline));
    scrollTo("whisperModelBox");
    const QImage downloading = screenshot();
    save(downloading, "settings-downloading.png");
    EXPECT_GT(colourCount(downloading), 20);
    engine.finishHeldLoad();
}

// The spoken language below the Whisper models: the picker with its list open, then an
// English-only model with the note that names the multilingual model of its size.
TEST_F(PreferencesWindowDesktopTest, SpokenLanguagePickerAndTheEnglishOnlyNote)
{
    settings.setString(SpeechSettingsKey::spokenLanguage, QStringLiteral("de"));
    open();
    scrollTo("whisperModelBox");
    const QImage picker = screenshot();
    save(picker, "settings-spoken-language.png");
    EXPECT_GT(colourCount(picker), 20);

    QObject* popup = findItem(controller->window().rootItem(), QStringLiteral("spokenLanguagePicker"))
                         ->property("popup")
                         .value<QObject*>();
    ASSERT_NE(popup, nullptr);
    QMetaObject::invokeMethod(popup, "open");
    ASSERT_TRUE(QTest::qWaitFor([&] { return popup->property("opened").toBool(); }, deadline));
    const QImage list = screenshot();
    save(list, "settings-spoken-language-list.png");
    EXPECT_NE(list, picker);
    QMetaObject::invokeMethod(popup, "close");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !popup->property("visible").toBool(); }, deadline));

    settings.setString(SpeechSettingsKey::whisperModel, QStringLiteral("base.en"));
    scrollTo("spokenLanguagePicker");
    const QImage note = screenshot();
    save(note, "settings-english-only-model.png");
    EXPECT_NE(note, picker);
}

} // namespace
} // namespace parlance::testing
