#pragma once

#include "platform/BuiltInModel.h"

namespace parlance {

// Linux desktops ship no language model of their own.
class BuiltInModelLinux final : public BuiltInModel {
public:
    bool isAvailable() const override { return false; }
    QString unavailableReason() const override
    {
        return QStringLiteral("this operating system has no built-in language model");
    }
    std::optional<QString> respond(const QString&, const QString&) override { return std::nullopt; }
};

} // namespace parlance
