#include "app/BackgroundWorkStatus.h"

#include "core/MainThread.h"
#include "polish/LocalLLMManager.h"
#include "speech/SpeechModelCatalogue.h"
#include "speech/SpeechRecognizer.h"

#include <QStringList>

#include <algorithm>

namespace parlance {

namespace {

int percent(double fraction)
{
    return qRound(std::clamp(fraction, 0.0, 1.0) * 100);
}

// "Whisper Tiny" for the engine's "openai_whisper-tiny".
QString speechModelDisplayName(const QString& folderName)
{
    for (const SpeechModel& model : SpeechModelCatalogue::all()) {
        if (model.folderName == folderName)
            return model.displayName;
    }
    return folderName;
}

} // namespace

BackgroundWorkStatus::BackgroundWorkStatus(QString appName, const SpeechRecognizer& recognizer,
                                           std::shared_ptr<const LocalLLMManager> localModel, QObject* parent)
    : QObject(parent)
    , appName_(std::move(appName))
    , recognizer_(recognizer)
    , localModel_(std::move(localModel))
    , text_(appName_)
{
    connect(&recognizer_, &SpeechRecognizer::isModelLoadingChanged, this, [this] {
        if (recognizer_.isModelLoading()) {
            speechLoadBegan_ = true;
            speechLoadFromCache_ = false;
        }
        scheduleUpdate();
    });
    connect(&recognizer_, &SpeechRecognizer::isLoadingFromCacheChanged, this, [this] {
        if (recognizer_.isModelLoading() && recognizer_.isLoadingFromCache())
            speechLoadFromCache_ = true;
        scheduleUpdate();
    });
    for (const auto changed : {&SpeechRecognizer::modelLoadingProgressChanged, &SpeechRecognizer::modelReadyChanged,
                               &SpeechRecognizer::isRefreshingModelChanged, &SpeechRecognizer::modelLoadErrorChanged})
        connect(&recognizer_, changed, this, &BackgroundWorkStatus::scheduleUpdate);
    if (localModel_) {
        connect(localModel_.get(), &LocalLLMManager::isDownloadingChanged, this, &BackgroundWorkStatus::scheduleUpdate);
        connect(localModel_.get(), &LocalLLMManager::downloadProgressChanged, this, &BackgroundWorkStatus::scheduleUpdate);
        connect(localModel_.get(), &LocalLLMManager::downloadErrorChanged, this, &BackgroundWorkStatus::scheduleUpdate);
        connect(localModel_.get(), &LocalLLMManager::downloadFinished, this, [this](bool saved) {
            localDownloadFailed_ = !saved;
            scheduleUpdate();
        });
    }
    update();
}

void BackgroundWorkStatus::scheduleUpdate()
{
    if (updateScheduled_)
        return;
    updateScheduled_ = true;
    runQueued(this, [this] {
        updateScheduled_ = false;
        update();
    });
}

void BackgroundWorkStatus::update()
{
    QStringList notes{speechModelNote(), localModelNote()};
    notes.removeAll(QString());
    const QString text = notes.isEmpty() ? appName_ : appName_ + QStringLiteral(" — ") + notes.join(QStringLiteral("; "));
    if (text == text_)
        return;
    text_ = text;
    emit textChanged(text_);
}

QString BackgroundWorkStatus::speechModelNote()
{
    const QString name = speechModelDisplayName(recognizer_.resolvedModelName());
    if (recognizer_.isModelLoading()) {
        speechLoadBegan_ = true;
        failedSpeechModel_.clear();
        const int progress = percent(recognizer_.modelLoadingProgress());
        if (recognizer_.isLoadingFromCache())
            return QStringLiteral("loading %1: %2%").arg(name).arg(progress);
        if (recognizer_.isRefreshingModel())
            return QStringLiteral("downloading %1 again: %2%").arg(name).arg(progress);
        return QStringLiteral("downloading %1: %2%").arg(name).arg(progress);
    }
    if (recognizer_.modelReady())
        failedSpeechModel_.clear();
    else if (speechLoadBegan_)
        failedSpeechModel_ = name;
    speechLoadBegan_ = false;
    if (failedSpeechModel_.isEmpty())
        return {};
    // The recogniser's words say what failed, why and what to do.
    if (!recognizer_.modelLoadError().isEmpty())
        return recognizer_.modelLoadError();
    return QStringLiteral("%1 could not be %2; the next dictation tries again")
        .arg(failedSpeechModel_, speechLoadFromCache_ ? QStringLiteral("loaded") : QStringLiteral("downloaded"));
}

QString BackgroundWorkStatus::localModelNote() const
{
    if (!localModel_)
        return {};
    if (localModel_->isDownloading())
        return QStringLiteral("downloading the polishing model %1: %2%")
            .arg(localModel_->modelName())
            .arg(percent(localModel_->downloadProgress()));
    if (localDownloadFailed_ && !localModel_->downloadError().isEmpty())
        return localModel_->downloadError();
    if (localDownloadFailed_)
        return QStringLiteral("the polishing model %1 could not be downloaded").arg(localModel_->modelName());
    return {};
}

} // namespace parlance
