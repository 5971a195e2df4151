#pragma once

#include <QString>

#include <functional>

namespace parlance {

struct RecognitionEvent {
    enum class Kind { Partial, Final, Error };
    Kind kind = Kind::Final;
    QString text;
};

// The desktop's own speech recogniser, used when the Whisper model is not available.
class SystemRecognizer {
public:
    virtual ~SystemRecognizer() = default;
    virtual bool isAvailable() const = 0;
    // Recognises a recorded file; `onEvent` may be called on any thread, possibly more than once.
    virtual void recognize(const QString& audioPath, std::function<void(const RecognitionEvent&)> onEvent) = 0;
};

} // namespace parlance
