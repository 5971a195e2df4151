#include "ui/QmlWindow.h"

#include <QPalette>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace parlance::testing {
namespace {

// A window whose content holds a "sheet" that takes Escape while it is open.
class QmlWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        QFile qml(folder.filePath(QStringLiteral("Content.qml")));
        ASSERT_TRUE(qml.open(QIODevice::WriteOnly));
        qml.write(R"(
import QtQuick
Item {
    property string greeting
    Text { objectName: "greeting"; text: greeting }
    Item {
        objectName: "sheet"
        property bool open: false
        focus: true
        Keys.onEscapePressed: (event) => { event.accepted = open; open = false }
    }
}
)");
        qml.close();
        window = std::make_unique<QmlWindow>(QmlWindow::Options{
            QStringLiteral("Parlance Test"), QSize(300, 200), false,
            QUrl::fromLocalFile(qml.fileName()), {{QStringLiteral("greeting"), QStringLiteral("hello")}}});
    }

    void press(int key, Qt::KeyboardModifiers modifiers = {})
    {
        QTest::keyClick(window->window(), Qt::Key(key), modifiers);
    }

    QTemporaryDir folder;
    std::unique_ptr<QmlWindow> window;
};

TEST_F(QmlWindowTest, ContentIsMadeOnFirstShowAndKept)
{
    EXPECT_EQ(window->window(), nullptr);
    window->show();
    ASSERT_NE(window->rootItem(), nullptr);
    EXPECT_EQ(window->window()->title(), QStringLiteral("Parlance Test"));
    EXPECT_EQ(window->window()->size(), QSize(300, 200));
    EXPECT_EQ(window->item(QStringLiteral("greeting"))->property("text").toString(), QStringLiteral("hello"));

    QQuickItem* first = window->rootItem();
    window->close();
    EXPECT_FALSE(window->isVisible());
    window->show();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->rootItem(), first);
}

TEST_F(QmlWindowTest, EscapeClosesUnlessTheContentTakesIt)
{
    window->show();
    QQuickItem* sheet = window->item(QStringLiteral("sheet"));
    ASSERT_NE(sheet, nullptr);
    sheet->forceActiveFocus();
    sheet->setProperty("open", true);

    press(Qt::Key_Escape);
    EXPECT_TRUE(window->isVisible()) << "the open sheet took Escape";
    EXPECT_FALSE(sheet->property("open").toBool());

    QSignalSpy closed(window.get(), &QmlWindow::closed);
    press(Qt::Key_Escape);
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(closed.count(), 1);
}

TEST_F(QmlWindowTest, CtrlWCloses)
{
    window->show();
    press(Qt::Key_W, Qt::ControlModifier);
    EXPECT_FALSE(window->isVisible());
}

TEST(DarkPaletteTest, FollowsWindowAndTextColours)
{
    QPalette light;
    light.setColor(QPalette::Window, QColor(240, 240, 240));
    light.setColor(QPalette::WindowText, Qt::black);
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(40, 40, 40));
    dark.setColor(QPalette::WindowText, QColor(230, 230, 230));
    EXPECT_FALSE(isDarkPalette(light));
    EXPECT_TRUE(isDarkPalette(dark));
}

} // namespace
} // namespace parlance::testing
