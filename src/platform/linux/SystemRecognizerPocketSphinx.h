#pragma once

#include "platform/SystemRecognizer.h"

#include <QThreadPool>

#include <memory>

namespace parlance {

// PocketSphinx with Debian's US English model (package pocketsphinx-en-us). Recognitions run
// one at a time on a thread of their own; the model is loaded at the first one and kept.
class SystemRecognizerPocketSphinx final : public SystemRecognizer {
public:
    static QString defaultModelFolder();

    explicit SystemRecognizerPocketSphinx(const QString& modelFolder = defaultModelFolder());
    ~SystemRecognizerPocketSphinx() override;

    bool isAvailable() const override;
    std::shared_ptr<RecognitionTask> recognize(const QString& audioPath, EventHandler onEvent) override;

private:
    class Decoder;
    class Task;

    std::shared_ptr<Decoder> decoder_;
    QThreadPool pool_;
};

} // namespace parlance
