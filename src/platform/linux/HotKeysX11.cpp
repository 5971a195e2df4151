#include "platform/linux/HotKeysX11.h"

#include "core/DebugLog.h"
#include "platform/Wording.h"

#include <xcb/xinput.h>

#include <algorithm>

namespace parlance {

namespace {

constexpr xcb_keysym_t keysymEscape = 0xff1b;
constexpr xcb_keysym_t keysymNumLock = 0xff7f;
constexpr int controlRow = 2; // rows of the modifier map: Shift, Lock, Control, Mod1 to Mod5
constexpr int modifierRows = 8;
// A keymap change comes in bursts (typing borrows keycodes one character at a time), so the
// roles are read again once the burst has passed.
constexpr int mappingSettleMs = 150;

// The XInput2 event selection for raw key presses and releases on one device.
struct RawKeySelection {
    xcb_input_event_mask_t head{XCB_INPUT_DEVICE_ALL_MASTER, 1};
    uint32_t mask = 0;
};

// Waits for the server to apply the selection, so that no key pressed after this returns is
// missed, whichever connection sends it.
void selectRawKeys(xcb_connection_t* connection, xcb_window_t root, bool on)
{
    RawKeySelection selection;
    if (on)
        selection.mask = XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_KEY_RELEASE;
    free(xcb_request_check(connection, xcb_input_xi_select_events_checked(connection, root, 1, &selection.head)));
}

} // namespace

HotKeysX11::HotKeysX11(std::shared_ptr<OwnKeyPresses> ownKeys, QObject* parent)
    : HotKeys(parent)
    , x_(std::make_unique<XcbConnection>())
    , ownKeys_(std::move(ownKeys))
{
    mappingTimer_.setSingleShot(true);
    mappingTimer_.setInterval(mappingSettleMs);
    connect(&mappingTimer_, &QTimer::timeout, this, &HotKeysX11::mappingChanged);
}

HotKeysX11::~HotKeysX11()
{
    stop();
}

bool HotKeysX11::start()
{
    if (started_)
        return true;
    if (!x_->isValid()) {
        debugLog(QStringLiteral("Hot keys: no X11 display; double-tapping %1 does nothing")
                     .arg(platformWording().modifierKeyName));
        return false;
    }
    xcb_connection_t* c = x_->get();
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(c, &xcb_input_id);
    XcbReply<xcb_input_xi_query_version_reply_t> version;
    if (extension && extension->present)
        version.reset(xcb_input_xi_query_version_reply(c, xcb_input_xi_query_version(c, 2, 2), ErrorSink()));
    if (!version || version->major_version < 2) {
        debugLog(QStringLiteral("Hot keys: the X server offers no XInput2; double-tapping %1 does nothing")
                     .arg(platformWording().modifierKeyName));
        return false;
    }
    xinputOpcode_ = extension->major_opcode;
    keys_ = loadKeyRoles();
    heldModifiers_.clear();
    selectRawKeys(c, x_->root(), true);
    xcb_flush(c);
    if (!notifier_) {
        notifier_ = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(c), QSocketNotifier::Read);
        connect(notifier_.get(), &QSocketNotifier::activated, this, &HotKeysX11::readEvents);
    }
    started_ = true;
    readEventsLater();
    return true;
}

void HotKeysX11::stop()
{
    if (!started_)
        return;
    started_ = false;
    mappingTimer_.stop();
    heldModifiers_.clear();
    if (!x_->isValid())
        return;
    ungrabEscape();
    selectRawKeys(x_->get(), x_->root(), false);
    xcb_flush(x_->get());
}

int HotKeysX11::setEscapeGrabbed(bool grabbed)
{
    if (!grabbed) {
        ungrabEscape();
        return 0;
    }
    if (!started_ || !x_->isValid())
        return -1;
    ungrabEscape();
    return grabEscape();
}

int HotKeysX11::grabEscape()
{
    if (keys_.escape == 0)
        return -1;
    xcb_connection_t* c = x_->get();
    const std::vector<uint16_t> combinations = lockCombinations();
    std::vector<xcb_void_cookie_t> cookies;
    for (const uint16_t modifiers : combinations)
        cookies.push_back(xcb_grab_key_checked(c, 0, x_->root(), modifiers, keys_.escape, XCB_GRAB_MODE_ASYNC,
                                               XCB_GRAB_MODE_ASYNC));
    int status = 0;
    for (const xcb_void_cookie_t cookie : cookies)
        if (XcbReply<xcb_generic_error_t> error{xcb_request_check(c, cookie)}; error && status == 0)
            status = error->error_code;
    grabbedEscape_ = keys_.escape;
    grabbedCombinations_ = combinations;
    if (status != 0)
        ungrabEscape(); // half a grab would catch Escape only with some lock keys on
    // Waiting for the answers may have read events the socket notifier will not announce.
    readEventsLater();
    return status;
}

void HotKeysX11::ungrabEscape()
{
    if (grabbedCombinations_.empty() || !x_->isValid())
        return;
    for (const uint16_t modifiers : grabbedCombinations_)
        xcb_ungrab_key(x_->get(), grabbedEscape_, x_->root(), modifiers);
    xcb_flush(x_->get());
    grabbedCombinations_.clear();
    grabbedEscape_ = 0;
}

std::vector<uint16_t> HotKeysX11::lockCombinations() const
{
    // A passive grab matches the exact modifier state, and the lock keys count as modifiers.
    std::vector<uint16_t> combinations{0, XCB_MOD_MASK_LOCK};
    if (keys_.numLockMask != 0)
        combinations.insert(combinations.end(), {keys_.numLockMask, uint16_t(keys_.numLockMask | XCB_MOD_MASK_LOCK)});
    return combinations;
}

HotKeysX11::KeyRoles HotKeysX11::loadKeyRoles() const
{
    xcb_connection_t* c = x_->get();
    const xcb_setup_t* setup = xcb_get_setup(c);
    const auto mappingCookie =
        xcb_get_keyboard_mapping(c, setup->min_keycode, uint8_t(setup->max_keycode - setup->min_keycode + 1));
    const auto modifierCookie = xcb_get_modifier_mapping(c);
    XcbReply<xcb_get_keyboard_mapping_reply_t> mapping(xcb_get_keyboard_mapping_reply(c, mappingCookie, ErrorSink()));
    XcbReply<xcb_get_modifier_mapping_reply_t> modifiers(xcb_get_modifier_mapping_reply(c, modifierCookie, ErrorSink()));

    KeyRoles roles;
    std::set<xcb_keycode_t> numLockKeys;
    if (mapping && mapping->keysyms_per_keycode > 0) {
        const xcb_keysym_t* keysyms = xcb_get_keyboard_mapping_keysyms(mapping.get());
        const int count = xcb_get_keyboard_mapping_keysyms_length(mapping.get());
        // The unshifted symbol of the first group names the key.
        for (int index = 0; index < count; index += mapping->keysyms_per_keycode) {
            const auto keycode = xcb_keycode_t(setup->min_keycode + index / mapping->keysyms_per_keycode);
            if (keysyms[index] == keysymEscape && roles.escape == 0)
                roles.escape = keycode;
            if (keysyms[index] == keysymNumLock)
                numLockKeys.insert(keycode);
        }
    }
    if (modifiers) {
        const xcb_keycode_t* keycodes = xcb_get_modifier_mapping_keycodes(modifiers.get());
        const int perRow = modifiers->keycodes_per_modifier;
        for (int row = 0; row < modifierRows; ++row) {
            for (int column = 0; column < perRow; ++column) {
                const xcb_keycode_t keycode = keycodes[row * perRow + column];
                if (keycode == 0)
                    continue;
                roles.modifiers.insert(keycode);
                if (row == controlRow)
                    roles.triggers.insert(keycode);
                if (numLockKeys.contains(keycode) && row > controlRow)
                    roles.numLockMask = uint16_t(1u << row);
            }
        }
    }
    return roles;
}

void HotKeysX11::readEventsLater()
{
    // Replies waited for by a request may have pulled events off the socket already; the socket
    // notifier would not see those, so they are read on the next turn of the event loop.
    if (eventReadScheduled_ || !notifier_)
        return;
    eventReadScheduled_ = true;
    QMetaObject::invokeMethod(this, &HotKeysX11::readEvents, Qt::QueuedConnection);
}

void HotKeysX11::readEvents()
{
    eventReadScheduled_ = false;
    if (!x_->isValid()) {
        if (notifier_ && notifier_->isEnabled()) {
            notifier_->setEnabled(false);
            debugLog(QStringLiteral("Hot keys: the X11 connection was lost"));
        }
        return;
    }
    while (xcb_generic_event_t* event = xcb_poll_for_event(x_->get())) {
        const XcbReply<xcb_generic_event_t> owned(event);
        if (!started_)
            continue;
        switch (event->response_type & ~0x80) {
        case XCB_GE_GENERIC: {
            const auto* generic = reinterpret_cast<const xcb_ge_generic_event_t*>(event);
            if (generic->extension != xinputOpcode_)
                break;
            const auto* raw = reinterpret_cast<const xcb_input_raw_key_press_event_t*>(event);
            if (generic->event_type == XCB_INPUT_RAW_KEY_PRESS || generic->event_type == XCB_INPUT_RAW_KEY_RELEASE)
                rawKey(xcb_keycode_t(raw->detail), generic->event_type == XCB_INPUT_RAW_KEY_PRESS);
            break;
        }
        case XCB_KEY_PRESS:
            if (!grabbedCombinations_.empty() && reinterpret_cast<const xcb_key_press_event_t*>(event)->detail == grabbedEscape_)
                emit escapePressed();
            break;
        case XCB_MAPPING_NOTIFY:
            if (reinterpret_cast<const xcb_mapping_notify_event_t*>(event)->request != XCB_MAPPING_POINTER)
                mappingTimer_.start();
            break;
        default:
            break;
        }
    }
}

void HotKeysX11::rawKey(xcb_keycode_t keycode, bool pressed)
{
    if (!keys_.modifiers.contains(keycode) || (ownKeys_ && ownKeys_->takeOwn(keycode, pressed)))
        return;
    // A press of a key already held is the key repeating; a release of a key never seen going
    // down (held since before the start) changes nothing this client knew of.
    const bool changed = pressed ? heldModifiers_.insert(keycode).second : heldModifiers_.erase(keycode) > 0;
    if (!changed)
        return;
    const bool triggerDown = std::any_of(heldModifiers_.begin(), heldModifiers_.end(),
                                         [this](xcb_keycode_t held) { return keys_.triggers.contains(held); });
    emit modifierFlagsChanged(triggerDown);
}

void HotKeysX11::mappingChanged()
{
    if (!started_ || !x_->isValid())
        return;
    keys_ = loadKeyRoles();
    readEventsLater();
    std::erase_if(heldModifiers_, [this](xcb_keycode_t held) { return !keys_.modifiers.contains(held); });
    if (grabbedCombinations_.empty()
        || (grabbedEscape_ == keys_.escape && grabbedCombinations_ == lockCombinations()))
        return;
    ungrabEscape();
    if (const int status = grabEscape(); status != 0)
        debugLog(QStringLiteral("Hot keys: Escape could not be taken again after a keymap change (error %1)").arg(status));
}

} // namespace parlance
