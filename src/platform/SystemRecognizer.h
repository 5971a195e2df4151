#pragma once

#include <QString>

#include <functional>
#include <memory>

namespace parlance {

struct RecognitionEvent {
    enum class Kind { Partial, Final, Error };
    Kind kind = Kind::Final;
    QString text;
};

// One recognition under way.
class RecognitionTask {
public:
    virtual ~RecognitionTask() = default;
    // Asks the recognition to end early; it may still deliver an event afterwards.
    virtual void cancel() = 0;
};

// The desktop's own speech recogniser, used when the Whisper model is not available.
class SystemRecognizer {
public:
    using EventHandler = std::function<void(const RecognitionEvent& event)>;

    virtual ~SystemRecognizer() = default;
    // The recogniser and its model are installed.
    virtual bool isAvailable() const = 0;
    // Recognises a recorded file in the background. `onEvent` may be called on any thread, even
    // before this returns, and possibly more than once.
    virtual std::shared_ptr<RecognitionTask> recognize(const QString& audioPath, EventHandler onEvent) = 0;
};

} // namespace parlance
