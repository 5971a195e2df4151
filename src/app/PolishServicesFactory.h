#pragma once

#include "polish/PolishBackends.h"

namespace parlance {

class SettingsStore;

// The polishing back-ends of this platform. `settings` must outlive them; the caller adds the
// source of the frontmost application's name. The local model is a LocalLLMManager, created on
// the calling thread (the GUI thread), where its published state lives.
PolishServices createPolishServices(SettingsStore& settings);

} // namespace parlance
