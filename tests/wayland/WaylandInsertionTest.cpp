// The clipboard through data control and the virtual keyboard against a running compositor
// (sway, KWin), with native Wayland programs on the other side: wl-clipboard, the GTK 3
// text-field program and the foot terminal. Run inside scripts/with-wayland-desktop. GTK 3
// fields take no Ctrl+V on headless sway from any virtual keyboard (wtype's included), so the
// paste chord is checked in the terminal.
#include "TextFieldsProgram.h"
#include "TestEnvironment.h"

#include "platform/linux/ClipboardDataControl.h"
#include "platform/linux/KeyboardPortal.h"
#include "platform/linux/KeyboardVirtual.h"
#include "platform/linux/WaylandConnection.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace parlance {
namespace {

using testing::TextFieldsProgram;
using testing::waitUntil;

const QString dictated = QStringLiteral("Café ✓ 日本 naïve");

// Whether sway's focused window is the one of `appId`.
bool swayFocuses(const QString& appId)
{
    QProcess swaymsg;
    swaymsg.start("swaymsg", {"-t", "get_tree"});
    if (!swaymsg.waitForFinished(10000))
        return false;
    const std::function<bool(const QJsonObject&)> focusedIn = [&](const QJsonObject& node) {
        if (node.value("focused").toBool())
            return node.value("app_id").toString() == appId;
        for (const char* children : {"nodes", "floating_nodes"})
            for (const QJsonValue child : node.value(children).toArray())
                if (focusedIn(child.toObject()))
                    return true;
        return false;
    };
    return focusedIn(QJsonDocument::fromJson(swaymsg.readAllStandardOutput()).object());
}

QString runAndRead(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(10000))
        return QStringLiteral("<no answer>");
    return QString::fromUtf8(process.readAllStandardOutput());
}

class WaylandInsertionTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        wayland = WaylandConnection::open();
        if (wayland && wayland->offersVirtualKeyboard())
            keyboard = new KeyboardVirtual(wayland); // one for the whole suite, as the application keeps one
        if (wayland && wayland->offersDataControl())
            clipboard = new ClipboardDataControl(wayland);
    }
    static void TearDownTestSuite()
    {
        delete keyboard;
        delete clipboard;
        keyboard = nullptr;
        clipboard = nullptr;
        wayland.reset();
    }
    void SetUp() override
    {
        ASSERT_TRUE(wayland) << "needs a Wayland compositor (WAYLAND_DISPLAY)";
        ASSERT_TRUE(clipboard) << "every compositor of these tests offers data control";
    }
    // The compositor offers no virtual keyboard to clients (KWin): the keys' cases do not apply.
    static bool keysApply() { return keyboard != nullptr; }

    void type(const QString& text)
    {
        for (const QString& character : text.split(QString(), Qt::SkipEmptyParts))
            ASSERT_TRUE(keyboard->typeCharacter(character)) << character.toStdString();
        keyboard->finishTyping();
    }
    void pasteInTerminal()
    {
        ASSERT_TRUE(keyboard->pressPasteChord(0, true));
        keyboard->releasePasteChord(0, true);
    }
    std::unique_ptr<TextFieldsProgram> startGtkField(TextFieldsProgram::Field focused = TextFieldsProgram::Field::Single)
    {
        auto program = std::make_unique<TextFieldsProgram>(
            TextFieldsProgram::Options{TextFieldsProgram::Toolkit::Gtk, QStringLiteral("Wayland field")});
        QString error;
        if (!program->start(&error)) {
            ADD_FAILURE() << error.toStdString();
            return nullptr;
        }
        program->focus(focused);
        // The compositor activates the new window a moment after it maps.
        if (!waitUntil([&] { return program->read().value("active").toBool(); }))
            ADD_FAILURE() << "the native window never became active";
        return program;
    }

    static inline std::shared_ptr<WaylandConnection> wayland;
    static inline KeyboardVirtual* keyboard = nullptr;
    static inline ClipboardDataControl* clipboard = nullptr;
};

TEST_F(WaylandInsertionTest, NativeApplicationsPasteTheClipboardWhileParlanceHasNoWindow)
{
    clipboard->setText(dictated);
    EXPECT_TRUE(waitUntil([] { return runAndRead("wl-paste", {"--no-newline"}) == dictated; }));
    // Served for as long as Parlance owns it, not just once.
    EXPECT_EQ(runAndRead("wl-paste", {"--no-newline"}), dictated);
    EXPECT_EQ(clipboard->text(), dictated);
}

TEST_F(WaylandInsertionTest, ReadsTheClipboardAnotherApplicationSet)
{
    clipboard->setText(QStringLiteral("Parlance's"));
    QProcess::execute("wl-copy", {"copied elsewhere"});
    EXPECT_TRUE(waitUntil([] { return clipboard->text() == u"copied elsewhere"; }));
    EXPECT_EQ(runAndRead("wl-paste", {"--no-newline"}), QStringLiteral("copied elsewhere"));
}

TEST_F(WaylandInsertionTest, TypesAnyCharacterIntoANativeGtkField)
{
    if (!keysApply())
        GTEST_SKIP() << "the compositor offers no virtual keyboard";
    const auto field = startGtkField();
    ASSERT_TRUE(field);
    // Twice: the second run reuses the keys of the first.
    type(dictated);
    type(QStringLiteral(" ") + dictated);
    const QString expected = dictated + QStringLiteral(" ") + dictated;
    EXPECT_TRUE(waitUntil([&] { return field->text(TextFieldsProgram::Field::Single) == expected; }))
        << field->text(TextFieldsProgram::Field::Single).toStdString();
}

TEST_F(WaylandInsertionTest, TypesALineBreakIntoAMultiLineField)
{
    if (!keysApply())
        GTEST_SKIP() << "the compositor offers no virtual keyboard";
    const auto field = startGtkField(TextFieldsProgram::Field::Multi);
    ASSERT_TRUE(field);
    type(QStringLiteral("one"));
    ASSERT_TRUE(keyboard->typeLineBreak());
    type(QStringLiteral("two"));
    EXPECT_TRUE(waitUntil([&] { return field->text(TextFieldsProgram::Field::Multi) == u"one\ntwo"; }))
        << field->text(TextFieldsProgram::Field::Multi).toStdString();
}

TEST_F(WaylandInsertionTest, PastesIntoATerminalWithItsOwnChord)
{
    if (!keysApply())
        GTEST_SKIP() << "the compositor offers no virtual keyboard";
    QTemporaryDir folder;
    const QString output = folder.filePath("typed");
    const QByteArray expected = dictated.toUtf8();
    // The terminal's program takes the pasted bytes as they come, without a line end.
    QProcess terminal;
    terminal.start("foot", {"--title", "Wayland terminal", "sh", "-c",
                            QStringLiteral("stty raw -echo; head -c %1 > '%2'").arg(expected.size()).arg(output)});
    ASSERT_TRUE(terminal.waitForStarted());
    ASSERT_TRUE(waitUntil([] { return swayFocuses("foot"); })) << "the terminal never took the focus";
    clipboard->setText(dictated);
    pasteInTerminal();
    EXPECT_TRUE(terminal.waitForFinished(10000));
    QFile typed(output);
    ASSERT_TRUE(typed.open(QIODevice::ReadOnly));
    EXPECT_EQ(typed.readAll(), expected);
    if (terminal.state() != QProcess::NotRunning) {
        terminal.kill();
        terminal.waitForFinished();
    }
}

// KDE with the desktop's own portals on the test bus (tests/wayland/with-kde-portal): keys reach
// a native field through the RemoteDesktop portal, without a dialog.
TEST_F(WaylandInsertionTest, TheRemoteDesktopPortalTypesAndPastesIntoANativeGtkField)
{
    QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
    if (!bus || !bus->isServiceRegistered("org.freedesktop.portal.Desktop").value())
        GTEST_SKIP() << "no desktop portal runs on this bus";
    KeyboardPortal portal(QDBusConnection::sessionBus(), [](uint32_t keysym) { return keysym < 0x80; });
    const auto field = startGtkField();
    ASSERT_TRUE(field);
    for (const QString& character : {QStringLiteral("o"), QStringLiteral("k")})
        ASSERT_TRUE(portal.typeCharacter(character));
    clipboard->setText(QStringLiteral(" pasted"));
    ASSERT_TRUE(portal.pressPasteChord(0, false));
    portal.releasePasteChord(0, false);
    EXPECT_TRUE(waitUntil([&] { return field->text(TextFieldsProgram::Field::Single) == u"ok pasted"; }))
        << field->text(TextFieldsProgram::Field::Single).toStdString();
}

} // namespace
} // namespace parlance
