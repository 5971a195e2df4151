#include "platform/linux/KeyboardXTest.h"

#include "core/DebugLog.h"

#include <xcb/xtest.h>

#include <algorithm>

namespace parlance {

namespace {

constexpr xcb_keysym_t noSymbol = 0;
constexpr xcb_keysym_t keysymControl = 0xffe3; // Control_L
constexpr xcb_keysym_t keysymShift = 0xffe1;   // Shift_L
constexpr xcb_keysym_t keysymV = 0x0076;       // v
constexpr xcb_keysym_t keysymReturn = 0xff0d;
constexpr xcb_keysym_t keysymTab = 0xff09;
constexpr xcb_keysym_t keysymBackSpace = 0xff08;
// Keysyms of Unicode characters outside Latin-1 are the code point plus this offset.
constexpr xcb_keysym_t unicodeKeysymOffset = 0x01000000;
// Long enough for a busy client to read the last key events before the keycode goes blank.
constexpr int giveBackDelayMs = 500;

// The keysym that types `codePoint`; nothing for control characters without a key.
std::optional<xcb_keysym_t> keysymFor(char32_t codePoint)
{
    switch (codePoint) {
    case U'\n':
    case U'\r': return keysymReturn;
    case U'\t': return keysymTab;
    case U'\b': return keysymBackSpace;
    default: break;
    }
    if (codePoint < 0x20 || (codePoint >= 0x7f && codePoint < 0xa0))
        return std::nullopt;
    if (codePoint <= 0xff)
        return codePoint; // Latin-1 keysyms equal their code points
    return unicodeKeysymOffset | codePoint;
}

} // namespace

KeyboardXTest::KeyboardXTest()
    : x_(std::make_unique<XcbConnection>())
{
    if (x_->isValid()) {
        const xcb_query_extension_reply_t* extension = xcb_get_extension_data(x_->get(), &xcb_test_id);
        xtest_ = extension && extension->present;
        x_->internAtoms({"_NET_WM_PID", "_NET_CLIENT_LIST_STACKING"});
    }
    if (!xtest_)
        debugLog(QStringLiteral("Keyboard: the X server offers no XTest; synthetic keys are unavailable"));
    giveBackTimer_.setSingleShot(true);
    giveBackTimer_.setInterval(giveBackDelayMs);
    QObject::connect(&giveBackTimer_, &QTimer::timeout, [this] { giveBackKeycodes(); });
}

KeyboardXTest::~KeyboardXTest()
{
    giveBackKeycodes();
}

bool KeyboardXTest::canFakeInput() const
{
    return xtest_ && x_->isValid();
}

int KeyboardXTest::eventTapCount() const
{
    return 1; // XTest is the one route into the server's input devices
}

void KeyboardXTest::loadKeymap() const
{
    const xcb_setup_t* setup = xcb_get_setup(x_->get());
    const auto mappingCookie = xcb_get_keyboard_mapping(x_->get(), setup->min_keycode,
                                                        uint8_t(setup->max_keycode - setup->min_keycode + 1));
    const auto modifierCookie = xcb_get_modifier_mapping(x_->get());
    XcbReply<xcb_get_keyboard_mapping_reply_t> mapping(xcb_get_keyboard_mapping_reply(x_->get(), mappingCookie, ErrorSink()));
    XcbReply<xcb_get_modifier_mapping_reply_t> modifiers(xcb_get_modifier_mapping_reply(x_->get(), modifierCookie, ErrorSink()));
    keymap_ = {};
    if (!mapping)
        return;
    keymap_.minKeycode = setup->min_keycode;
    keymap_.maxKeycode = setup->max_keycode;
    keymap_.keysymsPerKeycode = mapping->keysyms_per_keycode;
    const xcb_keysym_t* keysyms = xcb_get_keyboard_mapping_keysyms(mapping.get());
    keymap_.keysyms.assign(keysyms, keysyms + xcb_get_keyboard_mapping_keysyms_length(mapping.get()));
    if (modifiers) {
        const xcb_keycode_t* keycodes = xcb_get_modifier_mapping_keycodes(modifiers.get());
        keymap_.modifierKeycodes.assign(keycodes, keycodes + xcb_get_modifier_mapping_keycodes_length(modifiers.get()));
    }
}

std::optional<xcb_keycode_t> KeyboardXTest::keycodeFor(xcb_keysym_t keysym) const
{
    // The unshifted symbol of the first group: the key that gives `keysym` without modifiers.
    const int perKeycode = keymap_.keysymsPerKeycode;
    for (size_t index = 0; perKeycode > 0 && index * perKeycode < keymap_.keysyms.size(); ++index)
        if (keymap_.keysyms[index * perKeycode] == keysym)
            return xcb_keycode_t(keymap_.minKeycode + index);
    return std::nullopt;
}

void KeyboardXTest::mapKeycode(xcb_keycode_t keycode, xcb_keysym_t keysym)
{
    // Every column, so that held modifiers or another layout group give the same symbol.
    const std::vector<xcb_keysym_t> columns(size_t(keymap_.keysymsPerKeycode), keysym);
    xcb_change_keyboard_mapping(x_->get(), 1, keycode, uint8_t(keymap_.keysymsPerKeycode), columns.data());
}

std::optional<xcb_keycode_t> KeyboardXTest::borrowKeycode(xcb_keysym_t keysym)
{
    if (const auto found = borrowed_.find(keysym); found != borrowed_.end())
        return found->second;
    if (keymap_.keysyms.empty())
        loadKeymap();
    const int perKeycode = keymap_.keysymsPerKeycode;
    std::optional<xcb_keycode_t> spare;
    for (size_t index = 0; perKeycode > 0 && (index + 1) * perKeycode <= keymap_.keysyms.size() && !spare; ++index) {
        const xcb_keycode_t keycode = xcb_keycode_t(keymap_.minKeycode + index);
        const auto first = keymap_.keysyms.begin() + qsizetype(index * perKeycode);
        const bool blank = std::all_of(first, first + perKeycode, [](xcb_keysym_t s) { return s == noSymbol; });
        const bool isModifier = std::find(keymap_.modifierKeycodes.begin(), keymap_.modifierKeycodes.end(), keycode)
                                != keymap_.modifierKeycodes.end();
        const bool alreadyLent = std::find(borrowOrder_.begin(), borrowOrder_.end(), keycode) != borrowOrder_.end();
        if (blank && !isModifier && !alreadyLent)
            spare = keycode;
    }
    if (!spare) {
        if (borrowOrder_.empty())
            return std::nullopt;
        // Every blank keycode is lent: the oldest is mapped anew.
        spare = borrowOrder_.front();
        borrowOrder_.pop_front();
        std::erase_if(borrowed_, [&](const auto& entry) { return entry.second == *spare; });
    }
    mapKeycode(*spare, keysym);
    borrowed_[keysym] = *spare;
    borrowOrder_.push_back(*spare);
    return spare;
}

void KeyboardXTest::giveBackKeycodes()
{
    giveBackTimer_.stop();
    if (borrowOrder_.empty())
        return;
    if (x_->isValid()) {
        for (xcb_keycode_t keycode : borrowOrder_)
            mapKeycode(keycode, noSymbol);
        // A round trip: the server drops requests still unread when the connection closes.
        waitForServer();
    }
    borrowed_.clear();
    borrowOrder_.clear();
}

void KeyboardXTest::fakeKey(xcb_keycode_t keycode, bool press)
{
    xcb_test_fake_input(x_->get(), press ? XCB_KEY_PRESS : XCB_KEY_RELEASE, keycode, XCB_CURRENT_TIME, XCB_WINDOW_NONE,
                        0, 0, 0);
}

void KeyboardXTest::waitForServer() const
{
    std::free(xcb_get_input_focus_reply(x_->get(), xcb_get_input_focus(x_->get()), ErrorSink()));
}

bool KeyboardXTest::pressPasteChord(int /*tap*/, bool terminalLike)
{
    if (!canFakeInput())
        return false;
    loadKeymap();
    const std::optional<xcb_keycode_t> control = keycodeFor(keysymControl);
    const std::optional<xcb_keycode_t> shift = keycodeFor(keysymShift);
    std::optional<xcb_keycode_t> v = keycodeFor(keysymV);
    if (!v) {
        giveBackTimer_.stop();
        v = borrowKeycode(keysymV);
    }
    if (!control || !v || (terminalLike && !shift))
        return false;
    fakeKey(*control, true);
    if (terminalLike)
        fakeKey(*shift, true);
    fakeKey(*v, true);
    waitForServer();
    return true;
}

void KeyboardXTest::releasePasteChord(int /*tap*/, bool terminalLike)
{
    if (!canFakeInput())
        return;
    const std::optional<xcb_keycode_t> control = keycodeFor(keysymControl);
    const std::optional<xcb_keycode_t> shift = keycodeFor(keysymShift);
    const auto lent = borrowed_.find(keysymV);
    const std::optional<xcb_keycode_t> v = lent != borrowed_.end() ? std::optional(lent->second) : keycodeFor(keysymV);
    if (v)
        fakeKey(*v, false);
    if (terminalLike && shift)
        fakeKey(*shift, false);
    if (control)
        fakeKey(*control, false);
    waitForServer();
    if (lent != borrowed_.end())
        giveBackTimer_.start();
}

bool KeyboardXTest::typeCharacter(const QString& character)
{
    if (!canFakeInput() || character.isEmpty())
        return false;
    giveBackTimer_.stop();
    const std::optional<xcb_keysym_t> keysym = keysymFor(character.toUcs4().value(0));
    if (!keysym)
        return true; // a control character without a key: nothing to type
    const std::optional<xcb_keycode_t> keycode = borrowKeycode(*keysym);
    if (!keycode)
        return false;
    fakeKey(*keycode, true);
    fakeKey(*keycode, false);
    waitForServer();
    return true;
}

void KeyboardXTest::finishTyping()
{
    if (!borrowOrder_.empty())
        giveBackTimer_.start();
}

qint64 KeyboardXTest::windowPid(xcb_window_t window) const
{
    const std::vector<quint32> pid = x_->cardinals(window, x_->atom("_NET_WM_PID"), XCB_ATOM_CARDINAL);
    return pid.empty() ? 0 : pid.front();
}

xcb_window_t KeyboardXTest::windowForProcess(qint64 pid) const
{
    XcbReply<xcb_get_input_focus_reply_t> focus(
        xcb_get_input_focus_reply(x_->get(), xcb_get_input_focus(x_->get()), ErrorSink()));
    const xcb_window_t focused = focus && focus->focus > XCB_INPUT_FOCUS_POINTER_ROOT ? focus->focus : XCB_WINDOW_NONE;
    if (pid == 0)
        return focused;
    // The focused window, when it (or the top-level window holding it) belongs to the process.
    for (xcb_window_t window = focused; window != XCB_WINDOW_NONE && window != x_->root();) {
        if (windowPid(window) == pid)
            return focused;
        XcbReply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(x_->get(), xcb_query_tree(x_->get(), window), ErrorSink()));
        window = tree ? tree->parent : XCB_WINDOW_NONE;
    }
    // Else the process's top-most window.
    const std::vector<quint32> stacking = x_->cardinals(x_->root(), x_->atom("_NET_CLIENT_LIST_STACKING"), XCB_ATOM_WINDOW);
    for (auto window = stacking.rbegin(); window != stacking.rend(); ++window)
        if (windowPid(*window) == pid)
            return *window;
    return XCB_WINDOW_NONE;
}

bool KeyboardXTest::canSendToWindows() const
{
    if (!x_->isValid())
        return false;
    loadKeymap();
    return keycodeFor(keysymV).has_value() && keycodeFor(keysymControl).has_value();
}

bool KeyboardXTest::sendPasteChord(qint64 pid, bool terminalLike, QString* error)
{
    const auto fail = [&](const QString& reason) {
        if (error)
            *error = reason;
        return false;
    };
    if (!x_->isValid())
        return fail(QStringLiteral("no connection to the X server"));
    const std::optional<xcb_keycode_t> v = keycodeFor(keysymV);
    if (!v)
        return fail(QStringLiteral("the keymap has no V key"));
    const xcb_window_t target = windowForProcess(pid);
    if (target == XCB_WINDOW_NONE)
        return fail(pid == 0 ? QStringLiteral("no window has the input focus")
                             : QStringLiteral("no window of process %1").arg(pid));

    uint16_t state = XCB_MOD_MASK_CONTROL;
    if (terminalLike)
        state |= XCB_MOD_MASK_SHIFT;
    for (const uint8_t type : {uint8_t(XCB_KEY_PRESS), uint8_t(XCB_KEY_RELEASE)}) {
        xcb_key_press_event_t event{};
        event.response_type = type;
        event.detail = *v;
        event.time = XCB_CURRENT_TIME;
        event.root = x_->root();
        event.event = target;
        event.child = XCB_WINDOW_NONE;
        event.state = state;
        event.same_screen = 1;
        const uint32_t mask = type == XCB_KEY_PRESS ? XCB_EVENT_MASK_KEY_PRESS : XCB_EVENT_MASK_KEY_RELEASE;
        const xcb_void_cookie_t cookie =
            xcb_send_event_checked(x_->get(), 1, target, mask, reinterpret_cast<const char*>(&event));
        if (XcbReply<xcb_generic_error_t> sendError{xcb_request_check(x_->get(), cookie)})
            return fail(QStringLiteral("X error %1 sending to window 0x%2")
                            .arg(QString::number(sendError->error_code), QString::number(target, 16)));
    }
    return true;
}

bool KeyboardXTest::isSecureInputEnabled() const
{
    if (!x_->isValid())
        return false;
    // Grabbing succeeds unless another client holds the keyboard; a successful grab is let go at once.
    XcbReply<xcb_grab_keyboard_reply_t> grab(xcb_grab_keyboard_reply(
        x_->get(),
        xcb_grab_keyboard(x_->get(), 0, x_->root(), XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
        ErrorSink()));
    if (!grab)
        return false;
    if (grab->status == XCB_GRAB_STATUS_SUCCESS) {
        xcb_ungrab_keyboard(x_->get(), XCB_CURRENT_TIME);
        xcb_flush(x_->get());
    }
    return grab->status == XCB_GRAB_STATUS_ALREADY_GRABBED;
}

} // namespace parlance
