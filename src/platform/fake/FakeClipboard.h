#pragma once

#include "platform/Clipboard.h"

namespace parlance {

class FakeClipboard final : public Clipboard {
public:
    QString text() const override { return text_; }
    void setText(const QString& text) override
    {
        text_ = text;
        ++writeCount;
    }

    int writeCount = 0;

private:
    QString text_;
};

} // namespace parlance
