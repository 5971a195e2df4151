#include "StatusMenuFixture.h"
#include "app/AddWordDialog.h"
#include "XTestKeys.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QMenu>
#include <QScreen>
#include <QSet>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimer>
#include <QLineEdit>

#include <xcb/xtest.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string_view>

namespace parlance::testing {
namespace {

constexpr int deadline = 20000;
constexpr xcb_keysym_t returnKey = 0xff0d;

// The menu in the tray of the test desktop (trayer), opened and used with the XTest pointer.
class StatusMenuDesktopTest : public ::testing::Test, protected StatusMenuStores {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(pointer.isValid());
        ASSERT_TRUE(QTest::qWaitFor([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, deadline))
            << "the test desktop has no tray host";
    }

    void TearDown() override { menu.menu()->hide(); }

    void movePointer(QPoint to)
    {
        xcb_test_fake_input(pointer.connection(), XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, pointer.root(),
                            int16_t(to.x()), int16_t(to.y()), 0);
        xcb_flush(pointer.connection());
    }

    void click(QPoint at, uint8_t button)
    {
        movePointer(at);
        for (const uint8_t type : {XCB_BUTTON_PRESS, XCB_BUTTON_RELEASE})
            xcb_test_fake_input(pointer.connection(), type, button, XCB_CURRENT_TIME, XCB_WINDOW_NONE, 0, 0, 0);
        xcb_flush(pointer.connection());
    }

    // Where the icon shows on the screen, once the tray host has embedded and shown it. The
    // icon's window is a child of the host's, so Qt knows its size but not its place: the X
    // server tells it.
    std::optional<QPoint> trayIconCentre() const
    {
        xcb_connection_t* c = pointer.connection();
        for (const QWidget* widget : QApplication::topLevelWidgets()) {
            if (!widget->inherits("QSystemTrayIconSys"))
                continue;
            const auto window = xcb_window_t(widget->winId());
            XcbReply<xcb_get_window_attributes_reply_t> attributes(
                xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr));
            XcbReply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr));
            XcbReply<xcb_translate_coordinates_reply_t> place(xcb_translate_coordinates_reply(
                c, xcb_translate_coordinates(c, window, pointer.root(), 0, 0), nullptr));
            if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE || !tree || tree->parent == pointer.root()
                || !place)
                return std::nullopt;
            return QPoint(place->dst_x + widget->width() / 2, place->dst_y + widget->height() / 2);
        }
        return std::nullopt;
    }

    static QPoint centreOf(const QMenu* menu, QAction* action)
    {
        return menu->mapToGlobal(menu->actionGeometry(action).center());
    }

    // The screen's pixels covering `menus`, once each of them shows there as it draws itself: a
    // menu that the X server has not mapped yet leaves what lies beneath on the screen.
    static QImage screenshotOf(const QList<QMenu*>& menus)
    {
        QImage image;
        QTest::qWaitFor(
            [&] {
                QRect area;
                for (const QMenu* menu : menus)
                    area = area.united(menu->geometry());
                image = QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(), area.height())
                            .toImage();
                return std::ranges::all_of(menus, [&](QMenu* menu) {
                    return showsOnScreen(image.copy(menu->geometry().translated(-area.topLeft())), menu);
                });
            },
            deadline);
        return image;
    }

    // Whether nearly all of `screen` matches the menu's own drawing.
    static bool showsOnScreen(const QImage& screen, QMenu* menu)
    {
        const QImage drawn = menu->grab().toImage().convertToFormat(screen.format());
        if (drawn.size() != screen.size() || colourCount(drawn) < 8)
            return false;
        qsizetype equal = 0;
        for (int y = 0; y < drawn.height(); ++y)
            for (int x = 0; x < drawn.width(); ++x)
                equal += drawn.pixel(x, y) == screen.pixel(x, y);
        return equal >= drawn.width() * drawn.height() * 9 / 10;
    }

    static qsizetype colourCount(const QImage& image)
    {
        QSet<QRgb> colours;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                colours.insert(image.pixel(x, y));
        return colours.size();
    }

    static QString outputPath(const QString& name)
    {
        const QDir output(QStringLiteral(PARLANCE_TEST_OUTPUT));
        EXPECT_TRUE(output.mkpath(QStringLiteral(".")));
        return output.filePath(name);
    }

    // Shows the icon and opens its menu with a right click, as a person does.
    void openMenuFromTheTray()
    {
        menu.show();
        ASSERT_TRUE(menu.trayIcon()->isVisible());
        std::optional<QPoint> icon;
        ASSERT_TRUE(QTest::qWaitFor([&] { return (icon = trayIconCentre()).has_value(); }, deadline))
            << "the tray host never embedded the icon";
        click(*icon, 3);
        ASSERT_TRUE(QTest::qWaitFor([&] { return menu.menu()->isVisible(); }, deadline))
            << "a right click on the tray icon did not open its menu";
    }

    // Moves the pointer onto the item of `submenu` in the menu until the submenu shows.
    void openSubmenu(QMenu* submenu)
    {
        movePointer(centreOf(menu.menu(), submenu->menuAction()));
        ASSERT_TRUE(QTest::qWaitFor([&] { return submenu->isVisible(); }, deadline))
            << submenu->title().toStdString() << " did not open under the pointer";
    }

    // Moving onto the item first, as a person does, keeps the submenu open until the click.
    void clickItem(QMenu* submenu, QAction* item)
    {
        movePointer(centreOf(submenu, item));
        ASSERT_TRUE(QTest::qWaitFor([&] { return submenu->activeAction() == item; }, deadline));
        click(centreOf(submenu, item), 1);
    }

    XTestKeys pointer;
    StatusMenu menu{services(BuildInfo::current(), false, &AddWordDialog::ask)};
};

TEST_F(StatusMenuDesktopTest, TheTrayIconOpensTheMenuWithTheRecentDictations)
{
    const QString letter = "Dear team,\nthe build is green again and the release can go out tomorrow.";
    history.add(letter);
    clock.advanceSeconds(240);
    history.add("Meeting at three");
    clock.advanceSeconds(60);
    ASSERT_EQ(vocabulary.addWord("Anthropic"), VocabularyManager::AddResult::Added);

    ASSERT_NO_FATAL_FAILURE(openMenuFromTheTray());
    const QImage opened = screenshotOf({menu.menu()});
    EXPECT_TRUE(showsOnScreen(opened, menu.menu())) << "the menu never showed on the screen";
    EXPECT_TRUE(opened.save(outputPath("tray-menu.png")));

    ASSERT_EQ(menu.menu()->actions().at(3), menu.historyMenu()->menuAction()) << "Record, the hidden retry, a separator";
    ASSERT_NO_FATAL_FAILURE(openSubmenu(menu.historyMenu()));
    const QList<QAction*> entries = menu.historyMenu()->actions();
    ASSERT_EQ(entries.size(), 4);
    EXPECT_EQ(entries.at(0)->text(), "Meeting at three  (1m ago)");
    EXPECT_EQ(entries.at(1)->text(), "Dear team, the build is green again a...  (5m ago)");
    EXPECT_EQ(entries.at(3)->text(), "Clear History");
    const QImage withHistory = screenshotOf({menu.menu(), menu.historyMenu()});
    const QRect both = menu.menu()->geometry().united(menu.historyMenu()->geometry());
    EXPECT_TRUE(showsOnScreen(withHistory.copy(menu.historyMenu()->geometry().translated(-both.topLeft())),
                              menu.historyMenu()))
        << "the history submenu never showed on the screen";
    EXPECT_TRUE(withHistory.save(outputPath("tray-history.png")));

    ASSERT_NO_FATAL_FAILURE(clickItem(menu.historyMenu(), entries.at(1)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return clipboard.text() == letter; }, deadline))
        << "clicking the entry did not copy it whole";
    EXPECT_FALSE(menu.menu()->isVisible());
    EXPECT_EQ(menu.trayIcon()->toolTip(), StatusMenu::copiedText);
    timers.fire(StatusMenu::copyFeedbackDuration);
    EXPECT_EQ(menu.trayIcon()->toolTip(), BuildInfo::current().displayName);
}

TEST_F(StatusMenuDesktopTest, AddWordAsksInFrontWithTheFieldReadyForTyping)
{
    ASSERT_NO_FATAL_FAILURE(openMenuFromTheTray());
    ASSERT_NO_FATAL_FAILURE(openSubmenu(menu.vocabularyMenu()));
    ASSERT_EQ(menu.vocabularyMenu()->actions().last()->text(), "No custom words");

    // The dialog runs its own event loop inside the click, so it is answered from a timer that
    // acts once the dialog is up, within that loop.
    bool answered = false;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<AddWordDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        answer.stop();
        EXPECT_TRUE(QTest::qWaitFor([&] { return dialog->isActiveWindow() && dialog->field()->hasFocus(); }, deadline))
            << "the dialog did not come to the front with its field focused";
        // Typed on the X server's keyboard: " Claude", then Return.
        pointer.tap(xcb_keysym_t(' '));
        pointer.press(keysyms::shiftLeft);
        pointer.tap(keysyms::c);
        pointer.release(keysyms::shiftLeft);
        for (const char letter : std::string_view("laude"))
            pointer.tap(xcb_keysym_t(letter));
        pointer.tap(returnKey);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !dialog->isVisible(); }, deadline)) << "Return did not add";
        answered = true;
    });
    answer.start(50);
    ASSERT_NO_FATAL_FAILURE(clickItem(menu.vocabularyMenu(), menu.vocabularyMenu()->actions().first()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return answered; }, deadline)) << "the dialog never showed";
    EXPECT_EQ(vocabulary.words(), QStringList{"Claude"});
}

} // namespace
} // namespace parlance::testing
