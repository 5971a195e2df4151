#pragma once

#include "platform/Clipboard.h"

#include <QMutex>

namespace parlance {

// The CLIPBOARD selection through Qt. Qt's clipboard belongs to the GUI thread: from another
// thread, setting is handed to it, and reading gives what this object last put there.
class ClipboardQt final : public Clipboard {
public:
    QString text() const override;
    void setText(const QString& text) override;

private:
    mutable QMutex mutex_;
    QString lastSet_;
};

} // namespace parlance
