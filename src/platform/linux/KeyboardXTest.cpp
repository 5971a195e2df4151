#include "platform/linux/KeyboardXTest.h"

#include "core/DebugLog.h"
#include "platform/linux/Keysyms.h"

#include <xcb/xtest.h>

#include <algorithm>

namespace parlance {

namespace {

constexpr xcb_keysym_t noSymbol = 0;
constexpr xcb_keysym_t keysymControl = 0xffe3; // Control_L
constexpr xcb_keysym_t keysymShift = 0xffe1;   // Shift_L
constexpr xcb_keysym_t keysymV = 0x0076;       // v
constexpr xcb_keysym_t keysymReturn = 0xff0d;
// Long enough for a busy client to read the last key events before the keycode goes blank.
constexpr int giveBackDelayMs = 500;

} // namespace

KeyboardXTest::KeyboardXTest(std::shared_ptr<OwnKeyPresses> ownKeys)
    : x_(std::make_unique<XcbConnection>())
    , ownKeys_(std::move(ownKeys))
{
    if (x_->isValid()) {
        const xcb_query_extension_reply_t* extension = xcb_get_extension_data(x_->get(), &xcb_test_id);
        xtest_ = extension && extension->present;
        x_->internAtoms({"_NET_WM_PID", "_NET_CLIENT_LIST_STACKING"});
    }
    if (!xtest_)
        debugLog(QStringLiteral("Keyboard: the X server offers no XTest; synthetic keys are unavailable"));
}

KeyboardXTest::~KeyboardXTest()
{
    // The timer's thread may have ended already; it is deleted here, not stopped from afar.
    giveBackTimer_.reset();
    giveBackKeycodes();
}

void KeyboardXTest::scheduleGiveBack()
{
    if (!giveBackTimer_) {
        giveBackTimer_ = std::make_unique<QTimer>();
        giveBackTimer_->setSingleShot(true);
        giveBackTimer_->setInterval(giveBackDelayMs);
        QObject::connect(giveBackTimer_.get(), &QTimer::timeout, [this] { giveBackKeycodes(); });
    }
    giveBackTimer_->start();
}

void KeyboardXTest::cancelGiveBack()
{
    if (giveBackTimer_)
        giveBackTimer_->stop();
}

void KeyboardXTest::readEvents() const
{
    // Nothing else reads this connection; unread events would pile up for as long as it lives.
    while (xcb_generic_event_t* event = xcb_poll_for_event(x_->get())) {
        if ((event->response_type & ~0x80) == XCB_MAPPING_NOTIFY) {
            const auto* notify = reinterpret_cast<xcb_mapping_notify_event_t*>(event);
            keymapChanged_ |= notify->request == XCB_MAPPING_KEYBOARD || notify->request == XCB_MAPPING_MODIFIER;
        }
        std::free(event);
    }
}

void KeyboardXTest::refreshKeymap()
{
    readEvents();
    if (!keymapChanged_ && !keymap_.keysyms.empty())
        return;
    keymapChanged_ = false;
    loadKeymap();
    // A borrowed keycode that no longer gives its keysym was mapped by someone else.
    std::erase_if(borrowed_, [&](const auto& entry) {
        const std::vector<xcb_keysym_t> current = keysymsOf(entry.second);
        if (!current.empty() && current.front() == entry.first)
            return false;
        std::erase(borrowOrder_, entry.second);
        previousMapping_.erase(entry.second);
        return true;
    });
}

std::vector<xcb_keysym_t> KeyboardXTest::keysymsOf(xcb_keycode_t keycode) const
{
    const int perKeycode = keymap_.keysymsPerKeycode;
    const size_t first = size_t(keycode - keymap_.minKeycode) * size_t(perKeycode);
    if (perKeycode <= 0 || keycode < keymap_.minKeycode || first + size_t(perKeycode) > keymap_.keysyms.size())
        return {};
    return {keymap_.keysyms.begin() + qsizetype(first), keymap_.keysyms.begin() + qsizetype(first + perKeycode)};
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

void KeyboardXTest::mapKeycode(xcb_keycode_t keycode, const std::vector<xcb_keysym_t>& columns)
{
    xcb_change_keyboard_mapping(x_->get(), 1, keycode, uint8_t(columns.size()), columns.data());
}

std::optional<KeyboardXTest::KeymapKey> KeyboardXTest::keymapKeyFor(xcb_keysym_t keysym) const
{
    const int perKeycode = keymap_.keysymsPerKeycode;
    for (size_t index = 0; perKeycode > 1 && (index + 1) * perKeycode <= keymap_.keysyms.size(); ++index) {
        const xcb_keycode_t keycode = xcb_keycode_t(keymap_.minKeycode + index);
        if (keymap_.keysyms[index * perKeycode] == keysym)
            return KeymapKey{keycode, false};
        if (keymap_.keysyms[index * perKeycode + 1] == keysym)
            return KeymapKey{keycode, true};
    }
    return std::nullopt;
}

bool KeyboardXTest::keymapHas(uint32_t keysym)
{
    if (!x_->isValid())
        return false;
    refreshKeymap();
    return keymapKeyFor(keysym).has_value();
}

bool KeyboardXTest::typingModifiersActive() const
{
    // Mod2 is Num Lock on common keymaps, which changes only the keypad.
    constexpr uint16_t typingModifiers = XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_LOCK | XCB_MOD_MASK_CONTROL
                                         | XCB_MOD_MASK_1 | XCB_MOD_MASK_4 | XCB_MOD_MASK_5;
    XcbReply<xcb_query_pointer_reply_t> pointer(
        xcb_query_pointer_reply(x_->get(), xcb_query_pointer(x_->get(), x_->root()), ErrorSink()));
    return !pointer || (pointer->mask & typingModifiers) != 0;
}

std::optional<xcb_keycode_t> KeyboardXTest::borrowKeycode(xcb_keysym_t keysym)
{
    refreshKeymap();
    if (const auto found = borrowed_.find(keysym); found != borrowed_.end())
        return found->second;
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
    previousMapping_.try_emplace(*spare, keysymsOf(*spare));
    // Every column, so that held modifiers or another layout group give the same symbol.
    mapKeycode(*spare, std::vector<xcb_keysym_t>(size_t(perKeycode), keysym));
    borrowed_[keysym] = *spare;
    borrowOrder_.push_back(*spare);
    return spare;
}

void KeyboardXTest::giveBackKeycodes()
{
    cancelGiveBack();
    if (borrowOrder_.empty())
        return;
    if (x_->isValid()) {
        // Only keycodes that still hold what was lent to them: another client's mapping stays.
        // Read afresh, since the announcement of a change may still be on its way.
        keymapChanged_ = true;
        refreshKeymap();
        for (const auto& [keysym, keycode] : borrowed_) {
            const std::vector<xcb_keysym_t>& previous = previousMapping_[keycode];
            mapKeycode(keycode, previous.empty() ? std::vector<xcb_keysym_t>(size_t(keymap_.keysymsPerKeycode), noSymbol)
                                                 : previous);
        }
        // A round trip: the server drops requests still unread when the connection closes.
        waitForServer();
    }
    borrowed_.clear();
    borrowOrder_.clear();
    previousMapping_.clear();
}

void KeyboardXTest::fakeKey(xcb_keycode_t keycode, bool press)
{
    if (ownKeys_)
        ownKeys_->sending(keycode, press);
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
    refreshKeymap();
    const std::optional<xcb_keycode_t> control = keycodeFor(keysymControl);
    const std::optional<xcb_keycode_t> shift = keycodeFor(keysymShift);
    std::optional<xcb_keycode_t> v = keycodeFor(keysymV);
    if (!v) {
        cancelGiveBack();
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
        scheduleGiveBack();
}

bool KeyboardXTest::typeCharacter(const QString& character)
{
    if (!canFakeInput() || character.isEmpty())
        return false;
    cancelGiveBack();
    const std::optional<xcb_keysym_t> keysym = keysymForCharacter(character.toUcs4().value(0));
    if (!keysym)
        return false;
    // A key of the keymap leaves the keymap as it is: a target still reading earlier keys never
    // sees a keycode whose meaning changed under it. Borrowed keycodes are few, and one reused
    // within a text is such a change. While a modifier is held the key would type something
    // else; a borrowed keycode gives its character on every level.
    refreshKeymap();
    const std::optional<KeymapKey> key = keymapKeyFor(*keysym);
    const std::optional<xcb_keycode_t> shift = keycodeFor(keysymShift);
    if (key && (!key->shifted || shift) && !typingModifiersActive()) {
        if (key->shifted)
            fakeKey(*shift, true);
        fakeKey(key->keycode, true);
        fakeKey(key->keycode, false);
        if (key->shifted)
            fakeKey(*shift, false);
        waitForServer();
        return true;
    }
    const std::optional<xcb_keycode_t> keycode = borrowKeycode(*keysym);
    if (!keycode)
        return false;
    fakeKey(*keycode, true);
    fakeKey(*keycode, false);
    waitForServer();
    return true;
}

bool KeyboardXTest::typeLineBreak()
{
    if (!canFakeInput())
        return false;
    refreshKeymap();
    const std::optional<xcb_keycode_t> shift = keycodeFor(keysymShift);
    const std::optional<xcb_keycode_t> enter = keycodeFor(keysymReturn);
    if (!shift || !enter)
        return false;
    fakeKey(*shift, true);
    fakeKey(*enter, true);
    fakeKey(*enter, false);
    fakeKey(*shift, false);
    waitForServer();
    return true;
}

void KeyboardXTest::finishTyping()
{
    if (!borrowOrder_.empty())
        scheduleGiveBack();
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
    readEvents();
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
