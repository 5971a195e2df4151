#pragma once

#include "platform/Clipboard.h"

namespace parlance {

// The CLIPBOARD selection through Qt; GUI thread only.
class ClipboardQt final : public Clipboard {
public:
    QString text() const override;
    void setText(const QString& text) override;
};

} // namespace parlance
