#include "platform/Platform.h"

#include "platform/linux/AccessibilityAtspi.h"
#include "platform/linux/AlertsQt.h"
#include "platform/linux/AudioInputPulse.h"
#include "platform/linux/ClipboardQt.h"
#include "platform/linux/CompositorControlLinux.h"
#include "platform/linux/DesktopX11.h"
#include "platform/linux/HotKeysEvdev.h"
#include "platform/linux/HotKeysX11.h"
#include "platform/linux/KeyboardXTest.h"
#include "platform/linux/KeychainQt.h"
#include "platform/linux/LoginItemsXdg.h"
#include "platform/linux/ProcessRunnerQt.h"
#include "platform/linux/SystemClock.h"
#include "platform/linux/SystemRecognizerPocketSphinx.h"

namespace parlance {

std::unique_ptr<Platform> createPlatform()
{
    auto platform = std::make_unique<Platform>();
    platform->clock = std::make_unique<SystemClock>();
    platform->alerts = std::make_unique<AlertsQt>();
    platform->clipboard = std::make_unique<ClipboardQt>();
    platform->keychain = std::make_unique<KeychainQt>();
    platform->processRunner = std::make_unique<ProcessRunnerQt>();
    platform->audioInput = std::make_unique<AudioInputPulse>();
    platform->systemRecognizer = std::make_unique<SystemRecognizerPocketSphinx>();
    platform->desktop = std::make_unique<DesktopX11>();
    platform->accessibility = std::make_unique<AccessibilityAtspi>();
    const auto ownKeys = std::make_shared<OwnKeyPresses>();
    platform->keyboard = std::make_unique<KeyboardXTest>(ownKeys);
    platform->hotKeys = std::make_unique<HotKeysX11>(ownKeys);
    platform->loginItems = std::make_unique<LoginItemsXdg>();
    platform->compositorControl = std::make_unique<CompositorControlLinux>();
    platform->inputDeviceHotKeys = std::make_unique<HotKeysEvdev>();
    platform->mayReadInputDevices = HotKeysEvdev::userInInputGroup();
    return platform;
}

} // namespace parlance
