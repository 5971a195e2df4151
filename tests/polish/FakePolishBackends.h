#pragma once

#include "polish/PolishBackends.h"

#include <QList>
#include <QMutex>
#include <QMutexLocker>
#include <QSemaphore>
#include <QStringList>

#include <atomic>
#include <utility>

namespace parlance::testing {

// Back-ends whose answers the test sets; they record what they were asked. Answers are set
// before a polish starts; the records are read after it ended.
class FakeLocalModel final : public LocalModelBackend {
public:
    void ensureModel() override { ++ensureModelCalls; }
    void checkForUpdate() override { updateChecked.release(); }
    BackendResult generate(const QString& systemPrompt, const QString& userMessage) override
    {
        {
            QMutexLocker lock(&mutex_);
            requests.append({systemPrompt, userMessage});
        }
        if (holdGenerations) {
            {
                QMutexLocker lock(&mutex_);
                ++heldGenerations_;
            }
            generationStarted.release();
            generationMayEnd.acquire();
            QMutexLocker lock(&mutex_);
            --heldGenerations_;
            if (cancelledGenerations_ > 0) {
                --cancelledGenerations_;
                return BackendResult::failure(LocalModelError::generationFailed(QStringLiteral("Cancelled")));
            }
        }
        return answer;
    }
    // Ends the held generations as failed.
    void cancelGenerations() override
    {
        QMutexLocker lock(&mutex_);
        ++cancelCalls;
        const int waiting = heldGenerations_ - cancelledGenerations_;
        cancelledGenerations_ += waiting;
        generationMayEnd.release(waiting);
    }

    BackendResult answer = BackendResult::failure(LocalModelError::modelNotReady());
    QList<std::pair<QString, QString>> requests;
    // When set, a generation waits for generationMayEnd (or a cancel) before it answers.
    bool holdGenerations = false;
    QSemaphore generationStarted;
    QSemaphore generationMayEnd;
    std::atomic<int> cancelCalls = 0;
    int ensureModelCalls = 0;
    QSemaphore updateChecked;

private:
    QMutex mutex_;
    int heldGenerations_ = 0;
    int cancelledGenerations_ = 0;
};

class FakeOllama final : public OllamaBackend {
public:
    BackendResult polishWithOllama(const PolishRequest& request) override
    {
        QMutexLocker lock(&mutex_);
        requests.append(request);
        return answer;
    }
    bool bootstrapOllama(const QString& model, const QString& completionKey) override
    {
        {
            QMutexLocker lock(&mutex_);
            bootstraps.append({model, completionKey});
        }
        bootstrapStarted.release();
        if (holdBootstrap)
            bootstrapMayEnd.acquire();
        return bootstrapSucceeds;
    }

    BackendResult answer = BackendResult::failure(PolishError::ollamaError(QStringLiteral("HTTP 500")));
    QList<PolishRequest> requests;
    bool bootstrapSucceeds = true;
    // When set, a bootstrap waits for bootstrapMayEnd before it ends.
    bool holdBootstrap = false;
    QSemaphore bootstrapStarted;
    QSemaphore bootstrapMayEnd;
    QList<std::pair<QString, QString>> bootstraps;

private:
    QMutex mutex_;
};

class FakeCloud final : public CloudBackend {
public:
    BackendResult polishWithCloud(const PolishRequest& request) override
    {
        QMutexLocker lock(&mutex_);
        requests.append(request);
        return answer;
    }

    BackendResult answer = BackendResult::failure(PolishError::apiError(QStringLiteral("overloaded")));
    QList<PolishRequest> requests;

private:
    QMutex mutex_;
};

} // namespace parlance::testing
