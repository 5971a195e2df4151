#pragma once

#include "polish/PolishBackends.h"

#include <chrono>

namespace parlance {

struct JsonPostAnswer;
class KeychainHelper;
class SettingsStore;

// The cloud back-end: completions from "/v1/polish" on the maker's API server, whose address is
// a setting. Sends nothing while that address or the credential is missing, and nothing in
// clear text to another machine. Blocking calls for worker threads.
class CloudClient final : public CloudBackend {
public:
    static constexpr std::chrono::milliseconds defaultTimeout{15000};

    CloudClient(SettingsStore& settings, KeychainHelper& credentials,
                std::chrono::milliseconds timeout = defaultTimeout);

    BackendResult polishWithCloud(const PolishRequest& request) override;
    // The completion in an answer of "/v1/polish", or why it holds none.
    static BackendResult answerResult(const JsonPostAnswer& answer);

private:
    SettingsStore& settings_;
    KeychainHelper& credentials_;
    std::chrono::milliseconds timeout_;
};

} // namespace parlance
