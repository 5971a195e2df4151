#pragma once

#include <QObject>
#include <QString>

#include <memory>

namespace parlance {

class LocalLLMManager;
class SpeechRecognizer;

// The line the tray icon's tooltip shows: the application's name, followed by the long work
// under way in the background (the Whisper model downloading or loading, the local polishing
// model downloading) with its percentage, or by a failed download the person may want to know
// about. GUI thread only.
class BackgroundWorkStatus final : public QObject {
    Q_OBJECT
public:
    // `localModel` may be null (another polishing back-end is in use).
    BackgroundWorkStatus(QString appName, const SpeechRecognizer& recognizer,
                         std::shared_ptr<const LocalLLMManager> localModel, QObject* parent = nullptr);

    QString text() const { return text_; }

signals:
    void textChanged(const QString& text);

private:
    // Coalesces the several property changes of one step into one new text.
    void scheduleUpdate();
    void update();
    QString speechModelNote();
    QString localModelNote() const;

    const QString appName_;
    const SpeechRecognizer& recognizer_;
    const std::shared_ptr<const LocalLLMManager> localModel_;
    QString text_;
    bool updateScheduled_ = false;
    // A Whisper load began since it was last seen ending, and whether it reads a stored file; set
    // from the change signals themselves, so that a load that begins and fails within one turn
    // of the event loop still counts.
    bool speechLoadBegan_ = false;
    bool speechLoadFromCache_ = false;
    QString failedSpeechModel_;
    bool localDownloadFailed_ = false;
};

} // namespace parlance
