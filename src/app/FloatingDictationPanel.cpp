#include "app/FloatingDictationPanel.h"

#include "insertion/CursorLocator.h"
#include "ui/RecordingPanel.h"
#include "ui/RecordingViewModel.h"

namespace parlance {

FloatingDictationPanel::FloatingDictationPanel(SpeechRecognizer& recognizer, UsageStatsManager& stats,
                                               const CursorLocator& cursorLocator)
    : cursorLocator_(cursorLocator)
    , viewModel_(new RecordingViewModel(recognizer, stats))
{
}

FloatingDictationPanel::~FloatingDictationPanel()
{
    // The panel's own button handling may be what ends the dictation: both go once it returned.
    if (panel_)
        panel_->deleteLater();
    viewModel_->deleteLater();
}

void FloatingDictationPanel::showAt(QPointF origin)
{
    // Made when first shown, not with the dictation: loading its window would hold up the
    // recording, which starts first.
    if (!panel_)
        panel_ = new RecordingPanel(*viewModel_);
    panel_->moveTo(cursorLocator_.panelWindowGeometry(origin).topLeft());
    panel_->show();
}

void FloatingDictationPanel::hide()
{
    if (panel_)
        panel_->hide();
}

bool FloatingDictationPanel::isVisible() const
{
    return panel_ && panel_->isVisible();
}

void FloatingDictationPanel::startRecording()
{
    viewModel_->startRecording();
}

void FloatingDictationPanel::stopRecording()
{
    viewModel_->stopRecording();
}

void FloatingDictationPanel::retryLastRecording()
{
    viewModel_->retryLastRecording();
}

void FloatingDictationPanel::reset()
{
    viewModel_->reset();
}

void FloatingDictationPanel::setCompletionHandler(CompletionHandler handler)
{
    viewModel_->setCompletionHandler([handler = std::move(handler)](const QString& text) {
        handler(text.isEmpty() ? std::nullopt : std::optional<QString>(text));
    });
}

} // namespace parlance
