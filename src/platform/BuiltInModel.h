#pragma once

#include <QString>

#include <optional>

namespace parlance {

// The operating system's own language model.
class BuiltInModel {
public:
    virtual ~BuiltInModel() = default;
    virtual bool isAvailable() const = 0;
    // Why it is unavailable, for the log.
    virtual QString unavailableReason() const = 0;
    // One response for the instructions and prompt; nothing on failure. Blocking.
    virtual std::optional<QString> respond(const QString& instructions, const QString& prompt) = 0;
};

} // namespace parlance
