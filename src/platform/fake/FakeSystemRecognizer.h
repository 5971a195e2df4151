#pragma once

#include "platform/SystemRecognizer.h"

#include <QMutex>
#include <QMutexLocker>
#include <QStringList>

#include <atomic>
#include <vector>

namespace parlance {

// A recogniser that answers every request with a scripted list of events, delivered at once
// on the caller's thread. The last request's handler is kept so a test can deliver more later.
class FakeSystemRecognizer final : public SystemRecognizer {
public:
    class Task final : public RecognitionTask {
    public:
        void cancel() override { cancelled = true; }
        std::atomic<bool> cancelled{false};
    };

    bool available = true;
    std::vector<RecognitionEvent> script;
    QStringList requestedPaths;
    std::shared_ptr<Task> lastTask;

    bool isAvailable() const override { return available; }

    std::shared_ptr<RecognitionTask> recognize(const QString& audioPath, EventHandler onEvent) override
    {
        requestedPaths.append(audioPath);
        lastTask = std::make_shared<Task>();
        {
            QMutexLocker lock(&mutex_);
            lastHandler_ = onEvent;
        }
        for (const RecognitionEvent& event : script)
            onEvent(event);
        return lastTask;
    }

    // Delivers `event` to the last request, as a recogniser answering late would; false when
    // nothing was requested yet.
    bool deliverLate(const RecognitionEvent& event)
    {
        EventHandler handler;
        {
            QMutexLocker lock(&mutex_);
            handler = lastHandler_;
        }
        if (!handler)
            return false;
        handler(event);
        return true;
    }

private:
    QMutex mutex_;
    EventHandler lastHandler_;
};

} // namespace parlance
