#pragma once

#include <stop_token>

namespace parlance {

// A stop token that is requested when the application is about to quit. A blocking call (a
// process, a request, a keychain read) holds it while it runs and ends early once it is
// requested; calls begun afterwards get a fresh one. Callable from any thread once the
// application object exists.
std::stop_token quitToken();

} // namespace parlance
