#include "platform/linux/KeyboardVirtual.h"

#include "core/DebugLog.h"
#include "platform/linux/Keysyms.h"
#include "platform/linux/WaylandConnection.h"

#include "virtual-keyboard-unstable-v1-client.h"

#include <QList>

#include <wayland-client.h>

#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <thread>

namespace parlance {

namespace {

// Measured: keys sent sooner after a keyboard is made can be lost.
constexpr std::chrono::milliseconds keyboardSettleTime{300};

constexpr uint32_t keyReleased = 0;
constexpr uint32_t keyPressed = 1;

uint32_t timestamp()
{
    return uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
}

} // namespace

KeyboardVirtual::KeyboardVirtual(std::shared_ptr<WaylandConnection> wayland)
    : wayland_(std::move(wayland))
    , created_(std::chrono::steady_clock::now())
{
    wayland_->post([this] {
        keyboard_ = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(wayland_->virtualKeyboardManager(),
                                                                            wayland_->seat());
        uploadKeymap();
    });
}

KeyboardVirtual::~KeyboardVirtual()
{
    wayland_->run([this] {
        if (keyboard_)
            zwp_virtual_keyboard_v1_destroy(keyboard_);
        keyboard_ = nullptr;
    });
}

void KeyboardVirtual::uploadKeymap()
{
    const QByteArray text = keymap_.text();
    const int fd = memfd_create("parlance-keymap", MFD_CLOEXEC);
    if (fd < 0 || write(fd, text.constData(), size_t(text.size())) != text.size()) {
        debugLog(QStringLiteral("Keyboard: could not write the virtual keyboard's keymap"));
        if (fd >= 0)
            close(fd);
        return;
    }
    zwp_virtual_keyboard_v1_keymap(keyboard_, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd, uint32_t(text.size()));
    close(fd); // the request carries a copy
}

void KeyboardVirtual::key(uint32_t code, bool pressed)
{
    zwp_virtual_keyboard_v1_key(keyboard_, timestamp(), code, pressed ? keyPressed : keyReleased);
}

bool KeyboardVirtual::send(const std::function<void()>& keys)
{
    const auto age = std::chrono::steady_clock::now() - created_;
    if (age < keyboardSettleTime)
        std::this_thread::sleep_for(keyboardSettleTime - age);
    // Shared: a late job still has somewhere to write.
    const auto sent = std::make_shared<std::atomic<bool>>(false);
    const bool ran = wayland_->run([this, sent, keys] {
        if (!keyboard_ || !wayland_->isAlive())
            return;
        keys();
        *sent = wl_display_flush(wayland_->display()) >= 0 && wayland_->isAlive();
    });
    if (!ran)
        debugLog(QStringLiteral("Keyboard: the Wayland connection did not send the keys in time"));
    return ran && *sent;
}

bool KeyboardVirtual::pressPasteChord(int, bool terminalLike)
{
    return send([this, terminalLike] {
        key(VirtualKeymap::controlKey, true);
        if (terminalLike)
            key(VirtualKeymap::shiftKey, true);
        zwp_virtual_keyboard_v1_modifiers(
            keyboard_, VirtualKeymap::controlMask | (terminalLike ? VirtualKeymap::shiftMask : 0), 0, 0, 0);
        key(VirtualKeymap::vKey, true);
    });
}

void KeyboardVirtual::releasePasteChord(int, bool terminalLike)
{
    send([this, terminalLike] {
        key(VirtualKeymap::vKey, false);
        if (terminalLike)
            key(VirtualKeymap::shiftKey, false);
        key(VirtualKeymap::controlKey, false);
        zwp_virtual_keyboard_v1_modifiers(keyboard_, 0, 0, 0, 0);
    });
}

bool KeyboardVirtual::sendPasteChord(qint64, bool, QString* error)
{
    if (error)
        *error = QStringLiteral("a Wayland virtual keyboard types into the focused window only");
    return false;
}

bool KeyboardVirtual::typeCharacter(const QString& character)
{
    const std::optional<uint32_t> keysym = keysymForCharacter(character.toUcs4().value(0));
    if (!keysym)
        return false;
    return send([this, keysym = *keysym] {
        const VirtualKeymap::Key typed = keymap_.keyFor(keysym);
        if (typed.keymapChanged)
            uploadKeymap();
        key(typed.code, true);
        key(typed.code, false);
    });
}

bool KeyboardVirtual::typeLineBreak()
{
    return send([this] {
        key(VirtualKeymap::shiftKey, true);
        zwp_virtual_keyboard_v1_modifiers(keyboard_, VirtualKeymap::shiftMask, 0, 0, 0);
        key(VirtualKeymap::returnKey, true);
        key(VirtualKeymap::returnKey, false);
        key(VirtualKeymap::shiftKey, false);
        zwp_virtual_keyboard_v1_modifiers(keyboard_, 0, 0, 0, 0);
    });
}

} // namespace parlance
