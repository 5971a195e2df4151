#include "DesktopFixture.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusVariant>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <xcb/xcb.h>

#include <csignal>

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
    EXPECT_TRUE(log.contains("AX write confirmed by reading the field back"));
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

// An xterm whose shell copies the first bytes typed into it, as they come and without line
// editing, to a file: a Return shows as a line feed there instead of running anything.
class XtermTest : public DesktopFixture {
protected:
    void TearDown() override
    {
        xterm.kill();
        xterm.waitForFinished();
    }

    void startXterm(const QString& expected)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"LC_ALL"_s, u"C.UTF-8"_s);
        xterm.setProcessEnvironment(environment);
        xterm.start(u"xterm"_s, {u"-u8"_s, u"-title"_s, u"Typing target"_s, u"-e"_s, u"sh"_s, u"-c"_s,
                                 u"stty -icanon -echo; head -c \"$1\" > \"$0\""_s, receivedPath,
                                 QString::number(expected.toUtf8().size())});
        ASSERT_TRUE(xterm.waitForStarted());
        ASSERT_TRUE(waitUntil([&] { return isFrontmost(xterm.processId()); }));
        target = *desktop.frontmostApplication();
        ASSERT_TRUE(waitUntil([&] { return inputFocusOwner() == xterm.processId(); }))
            << "the window manager names the window active a moment before it gives it the keyboard";
    }

    QString received()
    {
        if (!waitUntil([&] { return QFile::exists(receivedPath) && xterm.state() == QProcess::NotRunning; }))
            return u"(nothing arrived)"_s;
        QFile file(receivedPath);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    QTemporaryDir folder;
    const QString receivedPath = folder.filePath(u"received"_s);
    QProcess xterm;
    AppRef target;
};

TEST_F(XtermTest, ReceivesTypedText)
{
    const QString text = u"echo Grüße \u20ac \U0001F600"_s;
    startXterm(text);
    EXPECT_TRUE(inserter.isTerminalLike(target));
    EXPECT_TRUE(inserter.typeTextDirectly(text, target));
    EXPECT_EQ(received(), text);
}

TEST_F(XtermTest, MultiLineDictationRunsNothing)
{
    const QString expected = u"echo one echo two "_s;
    startXterm(expected);
    tracker.setPreviousApp(target);
    EXPECT_EQ(inserter.insertText(u"echo one\necho two\r\n"_s, target), InsertionOutcome::keyboard());
    EXPECT_EQ(received(), expected) << "line breaks arrive as spaces, never as Return";
}

TEST_F(InsertionChainTest, LineBreaksTypedIntoATextEditStartNewLines)
{
    auto program = startProgram({Toolkit::Qt, u"Lines"_s}, Field::Multi);
    EXPECT_TRUE(inserter.typeTextDirectly(u"first\nsecond\r\nthird"_s, applicationOf(*program)));
    // Shift+Return makes a line separator in a Qt text edit; its plain text shows a line feed.
    const auto lines = [&] { return program->text(Field::Multi).replace(QChar::LineSeparator, u'\n'); };
    EXPECT_TRUE(waitUntil([&] { return lines() == u"first\nsecond\nthird"_s; })) << lines().toStdString();
}

// Dictations as the application makes them: the insertion thread asks the accessibility bus,
// and this thread only waits for the outcome.
class DictationTest : public DesktopFixture {
protected:
    struct Result {
        InsertionOutcome outcome;
        std::optional<AppRef> app;
    };

    // Inserts `text` into `target` as the controller does; `meanwhile` runs on this thread
    // while the chain is busy.
    std::optional<Result> dictate(const QString& text, const AppRef& target,
                                  const std::function<void()>& meanwhile = {})
    {
        std::optional<Result> result;
        inserter.activateAndInsert(text, target, [&](const InsertionOutcome& outcome, const std::optional<AppRef>& app) {
            result = Result{outcome, app};
        });
        if (meanwhile)
            meanwhile();
        waitUntil([&] { return result.has_value(); }, 60000);
        return result;
    }
};

TEST_F(DictationTest, TargetCapturedBeforeAnotherWindowTookFocusReceivesTheText)
{
    auto target = startProgram({Toolkit::Qt, u"Dictation target"_s}, Field::Multi);
    tracker.startTargetTracking();
    tracker.captureTargetEarly();
    ASSERT_EQ(tracker.previousApp(), applicationOf(*target));

    auto intruder = startProgram({Toolkit::Gtk, u"Intruder"_s});
    ASSERT_TRUE(isFrontmost(intruder->pid()));

    const std::optional<Result> result = dictate(u"for the target"_s, *tracker.previousApp());
    ASSERT_TRUE(result);
    EXPECT_EQ(result->outcome, InsertionOutcome::accessibility());
    EXPECT_EQ(result->app, applicationOf(*target));
    EXPECT_TRUE(waitUntil([&] { return target->text(Field::Multi) == u"for the target"_s; }));
    EXPECT_EQ(intruder->text(Field::Single), QString());
    EXPECT_TRUE(log.contains(u"Frontmost app confirmed: "_s + applicationOf(*target).localizedName));
    EXPECT_EQ(tracker.lastNonParlanceApp(), applicationOf(*target)) << "the last activation was the target's";
}

TEST_F(DictationTest, TheDialogInFrontAtTheTriggerReceivesTheText)
{
    auto program = startProgram({Toolkit::Qt, u"Main window"_s});
    const quint64 mainWindow = desktop.frontmostApplication().value_or(AppRef{}).window;
    program->command({{"command", "dialog"}});
    ASSERT_TRUE(waitUntil([&] {
        const std::optional<AppRef> front = desktop.frontmostApplication();
        return front && front->pid == program->pid() && front->window != mainWindow;
    })) << "the dialog never came to the front";
    tracker.captureTargetEarly();
    const AppRef target = *tracker.previousApp();

    auto intruder = startProgram({Toolkit::Gtk, u"Intruder"_s});
    const std::optional<Result> result = dictate(u"into the dialog"_s, target);
    ASSERT_TRUE(result);
    EXPECT_NE(result->outcome.kind, InsertionOutcome::Kind::Clipboard);
    EXPECT_TRUE(waitUntil([&] { return program->read().value("dialog").toString() == u"into the dialog"_s; }))
        << program->read().value("dialog").toString().toStdString();
    EXPECT_EQ(program->text(Field::Single), QString()) << "not the program's main window";
    EXPECT_EQ(intruder->text(Field::Single), QString());
}

TEST_F(DictationTest, AStoppedTargetNeverHoldsUpThisThreadNorSendsTheTextElsewhere)
{
    auto target = startProgram({Toolkit::Qt, u"Stopped target"_s});
    tracker.captureTargetEarly();
    const AppRef targetApp = *tracker.previousApp();
    auto bystander = startProgram({Toolkit::Gtk, u"Bystander"_s});
    ASSERT_EQ(::kill(static_cast<pid_t>(target->pid()), SIGSTOP), 0);
    const auto resume = qScopeGuard([&] { ::kill(static_cast<pid_t>(target->pid()), SIGCONT); });

    bool answeredWhileBusy = false;
    const std::optional<Result> result = dictate(u"despite the pause"_s, targetApp, [&] {
        // A round trip to another program from this thread while the chain waits for the
        // stopped one, which cannot answer within the bus's time-out.
        answeredWhileBusy = bystander->read().contains("single");
    });
    ASSERT_TRUE(result) << log.messages().join('\n').toStdString();
    EXPECT_TRUE(answeredWhileBusy);
    EXPECT_EQ(result->app, targetApp);
    EXPECT_FALSE(log.messages().join('\n').contains("Switching paste target")) << "a busy target is kept";
    ::kill(static_cast<pid_t>(target->pid()), SIGCONT);

    if (result->outcome.kind == InsertionOutcome::Kind::Clipboard) {
        EXPECT_TRUE(waitUntil([&] { return !alertsShown.shown.isEmpty(); }));
        EXPECT_EQ(alertsShown.shown.last().title, "Text copied to clipboard");
    } else {
        EXPECT_TRUE(waitUntil([&] { return target->text(Field::Single) == u"despite the pause"_s; }))
            << target->text(Field::Single).toStdString();
    }
    EXPECT_EQ(bystander->text(Field::Single), QString()) << "never into another program";
}

// Turns the desktop's accessibility switch off for one test.
class AccessibilityOffTest : public DictationTest {
protected:
    void SetUp() override { ASSERT_TRUE(setEnabled(false)); }
    void TearDown() override { accessibility.requestTrust(); }

    static bool setEnabled(bool enabled)
    {
        QDBusInterface bus(u"org.a11y.Bus"_s, u"/org/a11y/bus"_s, u"org.freedesktop.DBus.Properties"_s,
                           QDBusConnection::sessionBus());
        const QDBusMessage reply = bus.call(u"Set"_s, u"org.a11y.Status"_s, u"IsEnabled"_s,
                                            QVariant::fromValue(QDBusVariant(enabled)));
        return reply.type() != QDBusMessage::ErrorMessage;
    }
};

TEST_F(AccessibilityOffTest, ThePasteChordStillLands)
{
    auto program = startProgram({Toolkit::Qt, u"Without accessibility"_s});
    // This thread learns of the switch from the bus's change signal, without asking.
    ASSERT_TRUE(waitUntil([&] { return !accessibility.isTrusted(); }));
    tracker.captureTargetEarly();
    const std::optional<Result> result = dictate(u"pasted without accessibility"_s, *tracker.previousApp());
    ASSERT_TRUE(result);
    EXPECT_EQ(result->outcome, InsertionOutcome::keyboard());
    EXPECT_TRUE(waitUntil([&] { return program->text(Field::Single) == u"pasted without accessibility"_s; }))
        << program->text(Field::Single).toStdString();
    EXPECT_TRUE(log.contains(u"Ctrl+V fallback posted"_s)) << log.messages().join('\n').toStdString();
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

// The keycode whose keysyms are all `keysym`, as the typing borrows them; 0 when there is none.
xcb_keycode_t keycodeHolding(xcb_connection_t* connection, xcb_keysym_t keysym)
{
    const xcb_setup_t* setup = xcb_get_setup(connection);
    const std::vector<xcb_keysym_t> map = keymap(connection);
    const size_t perKeycode = map.size() / size_t(setup->max_keycode - setup->min_keycode + 1);
    for (size_t index = 0; index * perKeycode < map.size(); ++index)
        if (map[index * perKeycode] == keysym && map[index * perKeycode + 1] == keysym)
            return xcb_keycode_t(setup->min_keycode + index);
    return 0;
}

TEST_F(InsertionChainTest, AKeymapChangeWhileTypingIsFollowedAndAnotherClientsKeyStays)
{
    xcb_connection_t* other = xcb_connect(nullptr, nullptr);
    ASSERT_FALSE(xcb_connection_has_error(other));
    const std::vector<xcb_keysym_t> before = keymap(other);
    const size_t perKeycode = before.size() / size_t(xcb_get_setup(other)->max_keycode - xcb_get_setup(other)->min_keycode + 1);
    auto program = startProgram({Toolkit::Qt, u"Keymap change"_s});
    {
        KeyboardXTest typist;
        ASSERT_TRUE(typist.typeCharacter(u"\u00e9"_s));
        const xcb_keycode_t lent = keycodeHolding(other, 0x00e9);
        ASSERT_NE(lent, 0);
        // The program reads the keymap when it handles the change, so it gets its key first.
        ASSERT_TRUE(waitUntil([&] { return program->text(Field::Single) == u"\u00e9"_s; }));
        // Another program maps the lent keycode to a key of its own while the typing goes on.
        constexpr xcb_keysym_t keysymF13 = 0xffca;
        const std::vector<xcb_keysym_t> f13(perKeycode, keysymF13);
        xcb_change_keyboard_mapping(other, 1, lent, uint8_t(perKeycode), f13.data());
        std::free(xcb_get_input_focus_reply(other, xcb_get_input_focus(other), nullptr));
        for (const QString& character : {u"\u00e9"_s, u"\u20ac"_s})
            ASSERT_TRUE(typist.typeCharacter(character));
        typist.finishTyping();
        EXPECT_TRUE(waitUntil([&] { return program->text(Field::Single) == u"\u00e9\u00e9\u20ac"_s; }))
            << program->text(Field::Single).toStdString() << " — the second é needs a keycode of its own";
        ASSERT_TRUE(waitUntil([&] { return keycodeHolding(other, 0x20ac) == 0; })) << "the euro's keycode is given back";
        EXPECT_EQ(keycodeHolding(other, keysymF13), lent) << "the other program's key is left alone";
        // The other program gives its key up again.
        const std::vector<xcb_keysym_t> blank(perKeycode, 0);
        xcb_change_keyboard_mapping(other, 1, lent, uint8_t(perKeycode), blank.data());
        std::free(xcb_get_input_focus_reply(other, xcb_get_input_focus(other), nullptr));
    }
    EXPECT_EQ(keymap(other), before);
    xcb_disconnect(other);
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
