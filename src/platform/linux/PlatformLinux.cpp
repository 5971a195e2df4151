#include "platform/Platform.h"

#include "platform/linux/AccessibilityAtspi.h"
#include "platform/linux/AlertsQt.h"
#include "platform/linux/AudioInputPulse.h"
#include "platform/linux/ClipboardDataControl.h"
#include "platform/linux/ClipboardQt.h"
#include "platform/linux/CompositorControlLinux.h"
#include "platform/linux/DesktopWayland.h"
#include "platform/linux/DesktopX11.h"
#include "platform/linux/HotKeysEvdev.h"
#include "platform/linux/HotKeysX11.h"
#include "platform/linux/InsertionRoutesAwaited.h"
#include "platform/linux/KeyboardPortal.h"
#include "platform/linux/KeyboardRouted.h"
#include "platform/linux/KeyboardVirtual.h"
#include "platform/linux/KeyboardXTest.h"
#include "platform/linux/KeychainQt.h"
#include "platform/linux/LoginItemsXdg.h"
#include "platform/linux/ProcessRunnerQt.h"
#include "platform/linux/SystemClock.h"
#include "platform/linux/SystemRecognizerPocketSphinx.h"
#include "platform/linux/WaylandConnection.h"

namespace parlance {

namespace {

// `x11` stays alive for as long as the keyboard made here.
std::unique_ptr<Keyboard> nativeKeyboard(KeyRoute route, const std::shared_ptr<WaylandConnection>& wayland,
                                         KeyboardXTest& x11)
{
    switch (route) {
    case KeyRoute::virtualKeyboard: return std::make_unique<KeyboardVirtual>(wayland);
    case KeyRoute::portal:
        // XWayland's keymap follows the desktop's active layout.
        return std::make_unique<KeyboardPortal>(QDBusConnection::sessionBus(),
                                                [&x11](uint32_t keysym) { return x11.keymapHas(keysym); });
    case KeyRoute::none:
    case KeyRoute::xtest: break;
    }
    return nullptr;
}

} // namespace

std::unique_ptr<Platform> createPlatform()
{
    auto platform = std::make_unique<Platform>();
    platform->clock = std::make_unique<SystemClock>();
    platform->alerts = std::make_unique<AlertsQt>();
    platform->keychain = std::make_unique<KeychainQt>();
    platform->processRunner = std::make_unique<ProcessRunnerQt>();
    platform->audioInput = std::make_unique<AudioInputPulse>();
    platform->systemRecognizer = std::make_unique<SystemRecognizerPocketSphinx>();
    // Qt itself takes a set WAYLAND_DISPLAY for a Wayland session.
    const bool waylandSession = !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    auto x11 = std::make_unique<DesktopX11>();
    if (!waylandSession)
        platform->desktop = std::move(x11);
    else
        platform->desktop = std::make_unique<DesktopWayland>(std::move(x11));
    platform->accessibility = std::make_unique<AccessibilityAtspi>();
    const auto ownKeys = std::make_shared<OwnKeyPresses>();
    auto x11Keyboard = std::make_unique<KeyboardXTest>(ownKeys);
    if (waylandSession) {
        const auto routesKnown = std::make_shared<InsertionRoutesLatch>();
        auto clipboard = std::make_unique<ClipboardAwaited>(routesKnown, std::make_unique<ClipboardQt>());
        auto native = std::make_unique<KeyboardAwaited>(routesKnown);
        platform->useInsertionRoutes = [routesKnown, clipboard = clipboard.get(), native = native.get(),
                                        &x11 = *x11Keyboard](const InsertionRoutes& routes,
                                                             std::shared_ptr<WaylandConnection> wayland) {
            if (routes.clipboard == ClipboardRoute::dataControl)
                clipboard->use(std::make_unique<ClipboardDataControl>(wayland));
            native->use(nativeKeyboard(routes.native, wayland, x11), routes.native);
            routesKnown->open();
        };
        platform->clipboard = std::move(clipboard);
        // No active X11 window in a Wayland session: a native window has the focus.
        Desktop* desktop = platform->desktop.get();
        const KeyboardAwaited* nativeRoute = native.get();
        platform->keyboard = std::make_unique<KeyboardRouted>(
            std::move(x11Keyboard), std::move(native), [nativeRoute] { return nativeRoute->route(); }, [desktop] {
                const std::optional<AppRef> front = desktop->frontmostApplication();
                return front && !front->waylandNative ? TargetKind::x11Window : TargetKind::nativeWindow;
            });
    } else {
        platform->clipboard = std::make_unique<ClipboardQt>();
        platform->keyboard = std::move(x11Keyboard);
    }
    platform->hotKeys = std::make_unique<HotKeysX11>(ownKeys);
    platform->loginItems = std::make_unique<LoginItemsXdg>();
    platform->compositorControl = std::make_unique<CompositorControlLinux>();
    platform->inputDeviceHotKeys = std::make_unique<HotKeysEvdev>();
    platform->mayReadInputDevices = HotKeysEvdev::userInInputGroup();
    return platform;
}

} // namespace parlance
