#include "DesktopFixture.h"

#include <QFile>
#include <QTemporaryDir>

#include <xcb/xcb.h>

using namespace Qt::StringLiterals;

namespace parlance::testing {
namespace {

using InsertionChainTest = DesktopFixture;

// The process whose window has the keyboard focus (0 when none can be told).
qint64 inputFocusOwner()
{
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    const auto request = [&](auto cookie, auto reply) {
        return std::unique_ptr<std::remove_pointer_t<decltype(reply(connection, cookie, nullptr))>, decltype(&std::free)>(
            reply(connection, cookie, nullptr), &std::free);
    };
    const auto focus = request(xcb_get_input_focus(connection), xcb_get_input_focus_reply);
    const auto pidAtom = request(xcb_intern_atom(connection, 0, 11, "_NET_WM_PID"), xcb_intern_atom_reply);
    qint64 owner = 0;
    for (xcb_window_t window = focus ? focus->focus : XCB_WINDOW_NONE; window > XCB_INPUT_FOCUS_POINTER_ROOT && !owner;) {
        const auto pid = request(xcb_get_property(connection, 0, window, pidAtom->atom, XCB_ATOM_CARDINAL, 0, 1),
                                 xcb_get_property_reply);
        if (pid && xcb_get_property_value_length(pid.get()) == 4)
            owner = *static_cast<const quint32*>(xcb_get_property_value(pid.get()));
        const auto tree = request(xcb_query_tree(connection, window), xcb_query_tree_reply);
        window = tree && tree->parent != tree->root ? tree->parent : XCB_WINDOW_NONE;
    }
    xcb_disconnect(connection);
    return owner;
}

struct Target {
    const char* name;
    TextFieldsProgram::Toolkit toolkit;
    TextFieldsProgram::Field field;
};

void PrintTo(const Target& target, std::ostream* os)
{
    *os << target.name;
}

class ChainIntoFieldTest : public DesktopFixture, public ::testing::WithParamInterface<Target> {};

TEST_P(ChainIntoFieldTest, AccessibilityInsertLandsAtTheCaret)
{
    auto program = startProgram({GetParam().toolkit, u"Chain "_s + GetParam().name}, GetParam().field);
    program->setText(GetParam().field, u"Dear team,  thanks"_s, 11, 11);
    const AppRef target = applicationOf(*program);
    tracker.setPreviousApp(target);
    EXPECT_EQ(inserter.insertText(u"hello \U0001F44B"_s, target), InsertionOutcome::accessibility());
    ASSERT_TRUE(waitUntil([&] { return program->text(GetParam().field) == u"Dear team, hello \U0001F44B thanks"_s; }))
        << program->text(GetParam().field).toStdString();
    EXPECT_EQ(clipboard.text(), u"hello \U0001F44B"_s);
    EXPECT_TRUE(log.contains("AXSelectedText insert succeeded"));
}

TEST_P(ChainIntoFieldTest, ThePasteChordLandsInTheFocusedField)
{
    auto program = startProgram({GetParam().toolkit, u"Paste "_s + GetParam().name}, GetParam().field);
    program->setText(GetParam().field, u"x"_s, 1, 1);
    clipboard.setText(u"pasted \u00e9"_s);
    EXPECT_TRUE(inserter.pasteViaKeyboardEvent(applicationOf(*program)));
    EXPECT_TRUE(waitUntil([&] { return program->text(GetParam().field) == u"xpasted \u00e9"_s; }))
        << program->text(GetParam().field).toStdString();
}

TEST_P(ChainIntoFieldTest, TypedCharactersLandWhateverTheLayout)
{
    auto program = startProgram({GetParam().toolkit, u"Typing "_s + GetParam().name}, GetParam().field);
    EXPECT_TRUE(inserter.typeTextDirectly(u"Grüße, ǅ \u20ac\U0001F600!"_s, applicationOf(*program)))
        << log.messages().join('\n').toStdString();
    EXPECT_TRUE(waitUntil([&] { return program->text(GetParam().field) == u"Grüße, ǅ \u20ac\U0001F600!"_s; }))
        << program->text(GetParam().field).toStdString();
}

const Target targets[] = {
    {"QtSingleLine", TextFieldsProgram::Toolkit::Qt, TextFieldsProgram::Field::Single},
    {"QtMultiLine", TextFieldsProgram::Toolkit::Qt, TextFieldsProgram::Field::Multi},
    {"GtkSingleLine", TextFieldsProgram::Toolkit::Gtk, TextFieldsProgram::Field::Single},
    {"GtkMultiLine", TextFieldsProgram::Toolkit::Gtk, TextFieldsProgram::Field::Multi},
};
INSTANTIATE_TEST_SUITE_P(Toolkits, ChainIntoFieldTest, ::testing::ValuesIn(targets),
                         [](const auto& info) { return std::string(info.param.name); });

class WithoutAccessibilityTest : public DesktopFixture, public ::testing::WithParamInterface<TextFieldsProgram::Toolkit> {};

TEST_P(WithoutAccessibilityTest, ThePasteChordLandsAndTheTargetStays)
{
    auto program = startProgram({GetParam(), u"Not accessible"_s, false});
    const AppRef target = applicationOf(*program);
    tracker.setPreviousApp(target);
    EXPECT_EQ(inserter.insertText(u"via the clipboard"_s, target), InsertionOutcome::keyboard());
    EXPECT_TRUE(waitUntil([&] { return program->text(TextFieldsProgram::Field::Single) == u"via the clipboard"_s; }))
        << program->text(TextFieldsProgram::Field::Single).toStdString();
    EXPECT_EQ(tracker.previousApp(), target);
    EXPECT_TRUE(log.contains(u"Target '%1' has no accessibility interface but its window is in front — keeping it"_s
                                 .arg(target.localizedName)))
        << log.messages().join('\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Toolkits, WithoutAccessibilityTest,
                         ::testing::Values(TextFieldsProgram::Toolkit::Qt, TextFieldsProgram::Toolkit::Gtk),
                         [](const auto& info) { return info.param == TextFieldsProgram::Toolkit::Qt ? "Qt" : "Gtk"; });

// An xterm whose shell writes the first line it reads to a file.
class XtermTest : public DesktopFixture {
protected:
    void SetUp() override
    {
        DesktopFixture::SetUp();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"LC_ALL"_s, u"C.UTF-8"_s);
        xterm.setProcessEnvironment(environment);
        xterm.start(u"xterm"_s, {u"-u8"_s, u"-title"_s, u"Typing target"_s, u"-e"_s, u"sh"_s, u"-c"_s,
                                 u"IFS= read -r line; printf '%s' \"$line\" > \"$0\""_s, received});
        ASSERT_TRUE(xterm.waitForStarted());
        ASSERT_TRUE(waitUntil([&] { return isFrontmost(xterm.processId()); }));
        target = *desktop.frontmostApplication();
        ASSERT_TRUE(waitUntil([&] { return inputFocusOwner() == xterm.processId(); }))
            << "the window manager names the window active a moment before it gives it the keyboard";
    }

    void TearDown() override
    {
        xterm.kill();
        xterm.waitForFinished();
    }

    QString receivedLine()
    {
        if (!waitUntil([&] { return QFile::exists(received) && xterm.state() == QProcess::NotRunning; }))
            return u"(nothing arrived)"_s;
        QFile file(received);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    QTemporaryDir folder;
    const QString received = folder.filePath(u"received"_s);
    QProcess xterm;
    AppRef target;
};

TEST_F(XtermTest, ReceivesTypedText)
{
    EXPECT_TRUE(inserter.isTerminalLike(target));
    EXPECT_TRUE(inserter.typeTextDirectly(u"echo Grüße \u20ac \U0001F600\n"_s, target));
    EXPECT_EQ(receivedLine(), u"echo Grüße \u20ac \U0001F600"_s);
}

TEST_F(XtermTest, TheWholeChainTypesIntoIt)
{
    tracker.setPreviousApp(target);
    EXPECT_EQ(inserter.insertText(u"dictated into xterm\n"_s, target), InsertionOutcome::keyboard());
    EXPECT_EQ(receivedLine(), u"dictated into xterm"_s);
}

TEST_F(InsertionChainTest, TargetCapturedBeforeAnotherWindowTookFocusReceivesTheText)
{
    auto target = startProgram({Toolkit::Qt, u"Dictation target"_s}, Field::Multi);
    tracker.startTargetTracking();
    tracker.captureTargetEarly();
    ASSERT_EQ(tracker.previousApp(), applicationOf(*target));

    auto intruder = startProgram({Toolkit::Gtk, u"Intruder"_s});
    ASSERT_TRUE(isFrontmost(intruder->pid()));

    std::optional<InsertionOutcome> outcome;
    std::optional<AppRef> outcomeApp;
    inserter.activateAndInsert(u"for the target"_s, *tracker.previousApp(),
                               [&](const InsertionOutcome& result, const std::optional<AppRef>& app) {
                                   outcome = result;
                                   outcomeApp = app;
                               });
    ASSERT_TRUE(waitUntil([&] { return outcome.has_value(); }));
    EXPECT_EQ(*outcome, InsertionOutcome::accessibility());
    EXPECT_EQ(outcomeApp, applicationOf(*target));
    EXPECT_TRUE(waitUntil([&] { return target->text(Field::Multi) == u"for the target"_s; }));
    EXPECT_EQ(intruder->text(Field::Single), QString());
    EXPECT_TRUE(log.contains(u"Frontmost app confirmed: "_s + applicationOf(*target).localizedName));
    EXPECT_EQ(tracker.lastNonParlanceApp(), applicationOf(*target)) << "the last activation was the target's";
}

TEST_F(InsertionChainTest, PanelOriginFollowsTheRealCaret)
{
    auto program = startProgram({Toolkit::Qt, u"Caret"_s}, Field::Multi);
    tracker.setPreviousApp(applicationOf(*program));
    const QRect screen = *desktop.mainScreenFrame();
    for (const qsizetype caret : {qsizetype(0), qsizetype(30)}) {
        program->setText(Field::Multi, u"a line of text\nand a second, longer line"_s, caret, caret);
        const QJsonObject reported = program->read().value("caret").toObject();
        const QRect programCaret(reported.value("x").toInt(), reported.value("y").toInt(),
                                 reported.value("width").toInt(), reported.value("height").toInt());
        const std::optional<QRect> cursor = locator.textCursorRect();
        ASSERT_TRUE(cursor) << "caret at " << caret;
        // The accessibility rectangle, flipped to an origin at the bottom, covers the caret the
        // program draws.
        const QRect onScreen(cursor->x(), screen.height() - cursor->y() - cursor->height(), cursor->width(),
                             cursor->height());
        EXPECT_NEAR(onScreen.x(), programCaret.x(), 3) << "caret at " << caret;
        EXPECT_NEAR(onScreen.center().y(), programCaret.center().y(), 4) << "caret at " << caret;

        const QPointF origin = locator.panelOrigin(cursor);
        EXPECT_EQ(origin, QPointF(cursor->x() + cursor->width() + 15, cursor->y()));
        const QRect panel = locator.panelWindowGeometry(origin);
        EXPECT_NEAR(panel.bottom() + 1, onScreen.bottom() + 1, 1) << "the panel's bottom is level with the caret's";
    }
}

// The whole keyboard mapping as the server reports it.
std::vector<xcb_keysym_t> keymap(xcb_connection_t* connection)
{
    const xcb_setup_t* setup = xcb_get_setup(connection);
    std::unique_ptr<xcb_get_keyboard_mapping_reply_t, decltype(&std::free)> mapping(
        xcb_get_keyboard_mapping_reply(
            connection,
            xcb_get_keyboard_mapping(connection, setup->min_keycode, uint8_t(setup->max_keycode - setup->min_keycode + 1)),
            nullptr),
        &std::free);
    const xcb_keysym_t* keysyms = xcb_get_keyboard_mapping_keysyms(mapping.get());
    return {keysyms, keysyms + xcb_get_keyboard_mapping_keysyms_length(mapping.get())};
}

TEST_F(InsertionChainTest, TypingGivesTheBorrowedKeysBack)
{
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    ASSERT_FALSE(xcb_connection_has_error(connection));
    const std::vector<xcb_keysym_t> before = keymap(connection);
    auto program = startProgram({Toolkit::Qt, u"Keymap"_s});
    {
        KeyboardXTest typist;
        for (const QString& character : {u"\u00e9"_s, u"\u20ac"_s, u"\U0001F600"_s})
            ASSERT_TRUE(typist.typeCharacter(character));
        typist.finishTyping();
        EXPECT_NE(keymap(connection), before) << "the characters were typed through borrowed keys";
        EXPECT_TRUE(waitUntil([&] { return program->text(Field::Single) == u"\u00e9\u20ac\U0001F600"_s; }));
        // Given back a moment later, while the event loop runs.
        EXPECT_TRUE(waitUntil([&] { return keymap(connection) == before; }));
        ASSERT_TRUE(typist.typeCharacter(u"\u1e9e"_s));
        EXPECT_NE(keymap(connection), before);
    }
    EXPECT_EQ(keymap(connection), before) << "given back at once when the keyboard goes away";
    xcb_disconnect(connection);
}

TEST_F(InsertionChainTest, AnotherClientsKeyboardGrabIsSecureInput)
{
    EXPECT_FALSE(keyboard.isSecureInputEnabled());
    xcb_connection_t* other = xcb_connect(nullptr, nullptr);
    ASSERT_FALSE(xcb_connection_has_error(other));
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(other)).data->root;
    std::unique_ptr<xcb_grab_keyboard_reply_t, decltype(&std::free)> grab(
        xcb_grab_keyboard_reply(other,
                                xcb_grab_keyboard(other, 0, root, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC,
                                                  XCB_GRAB_MODE_ASYNC),
                                nullptr),
        &std::free);
    ASSERT_TRUE(grab && grab->status == XCB_GRAB_STATUS_SUCCESS);
    EXPECT_TRUE(keyboard.isSecureInputEnabled());
    xcb_ungrab_keyboard(other, XCB_CURRENT_TIME);
    std::free(xcb_get_input_focus_reply(other, xcb_get_input_focus(other), nullptr));
    EXPECT_FALSE(keyboard.isSecureInputEnabled());
    xcb_disconnect(other);
}

} // namespace
} // namespace parlance::testing
