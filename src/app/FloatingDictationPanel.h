#pragma once

#include "app/AppDelegate.h"

namespace parlance {

class CursorLocator;
class RecordingPanel;
class RecordingViewModel;
class SpeechRecognizer;
class UsageStatsManager;

// A dictation's recording view model and its floating panel window.
class FloatingDictationPanel final : public DictationPanel {
public:
    FloatingDictationPanel(SpeechRecognizer& recognizer, UsageStatsManager& stats, const CursorLocator& cursorLocator);
    ~FloatingDictationPanel() override;

    void showAt(QPointF origin) override;
    void hide() override;
    bool isVisible() const override;
    void startRecording() override;
    void stopRecording() override;
    void retryLastRecording() override;
    void reset() override;
    void setCompletionHandler(CompletionHandler handler) override;

private:
    const CursorLocator& cursorLocator_;
    RecordingViewModel* viewModel_;
    RecordingPanel* panel_ = nullptr;
};

} // namespace parlance
