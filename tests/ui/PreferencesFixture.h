#pragma once

#include "LoopbackHttpServer.h"
#include "RecognizerFixture.h"

#include "platform/Wording.h"
#include "platform/fake/FakeBuiltInModel.h"
#include "platform/fake/FakeKeychain.h"
#include "polish/KeychainHelper.h"
#include "polish/LocalLLMManager.h"
#include "speech/SpokenLanguage.h"
#include "ui/PreferencesViewModel.h"

#include <QFile>
#include <QMutex>
#include <QQuickItem>
#include <QSet>
#include <QThread>

#include <algorithm>
#include <memory>

namespace parlance::testing {

// An in-memory keychain that notes the threads it was called on.
class ThreadNotingKeychain final : public Keychain {
public:
    std::optional<QString> read(const QString& account) override
    {
        note();
        return secrets.read(account);
    }
    bool save(const QString& account, const QString& secret) override
    {
        note();
        return secrets.save(account, secret);
    }
    bool remove(const QString& account) override
    {
        note();
        return secrets.remove(account);
    }
    void removeInBackground(const QString& account) override
    {
        note();
        secrets.removeInBackground(account);
    }

    QSet<QThread*> callingThreads() const
    {
        QMutexLocker lock(&mutex_);
        return threads_;
    }

    FakeKeychain secrets;

private:
    void note()
    {
        QMutexLocker lock(&mutex_);
        threads_.insert(QThread::currentThread());
    }

    mutable QMutex mutex_;
    QSet<QThread*> threads_;
};

// Searches the visual tree, which also holds an open sheet (on the window's overlay).
inline QQuickItem* findItem(QQuickItem* from, const QString& name)
{
    if (from->objectName() == name)
        return from;
    for (QQuickItem* child : from->childItems())
        if (QQuickItem* found = findItem(child, name))
            return found;
    return nullptr;
}

// Scrolls the scroll view `scroller` so that `target`, one of its items, sits `fromTop` below its top.
inline void scrollIntoView(QQuickItem& scroller, const QQuickItem& target, qreal fromTop)
{
    auto* flickable = scroller.property("contentItem").value<QQuickItem*>();
    auto* content = flickable ? flickable->property("contentItem").value<QQuickItem*>() : nullptr;
    if (!content || !content->isAncestorOf(&target))
        return;
    const qreal bottom = flickable->property("contentHeight").toReal() - flickable->height();
    const qreal wanted = target.mapToItem(content, QPointF(0, 0)).y() - fromTop;
    flickable->setProperty("contentY", std::clamp(wanted, 0.0, std::max(0.0, bottom)));
}

// The settings window's services: the recogniser over the fake engine, a polisher that prepares
// its back-ends (fakes that count), the real local-model manager whose repository is a loopback
// server that sends half of the model file and then stalls, an in-memory keychain, and a count
// of the accessibility requests. Polishing starts enabled.
struct PreferencesFixture : RecognizerFixture {
    static constexpr qint64 modelBytes = 4'000'000;

    PreferencesFixture()
    {
        PolishServices services;
        services.clock = std::make_shared<FakeClock>();
        services.localModel = localModel;
        services.builtInModel = builtInModel;
        polisher = std::make_unique<TextPolisher>(settings, services);
        polisher->setEnabled(true);
        settings.setData(LocalLLMSettingsKey::manifest, manifest().toJson());
        make();
    }

    ModelManifest manifest() const
    {
        return {QStringLiteral("SmolLM2"), server.url(QStringLiteral("/smol.gguf")).toString(), modelBytes,
                QStringLiteral("7"), QStringLiteral("smol.gguf")};
    }

    QString modelFolder() const { return folder.filePath(QStringLiteral("llm")); }

    // A model file of `bytes` where a finished download leaves it.
    void placeModelFile(qint64 bytes) const
    {
        QDir().mkpath(modelFolder());
        QFile file(QDir(modelFolder()).filePath(manifest().filename));
        file.open(QIODevice::WriteOnly);
        file.write(QByteArray(bytes, 'g'));
    }

    LocalLLMManager& localLLM()
    {
        if (!localLLM_)
            localLLM_ = std::make_unique<LocalLLMManager>(
                settings, LocalLLMManager::Options{.modelFolder = modelFolder(), .loadsAfterDownload = false});
        return *localLLM_;
    }

    PreferencesServices services(const Wording& wording = linuxWording())
    {
        return {settings, *polisher, localLLM(), *recognizer, keychain, wording, restrictedBuild,
                [this] { ++accessibilityRequests; }};
    }

    PreferencesViewModel& viewModel()
    {
        if (!viewModel_)
            viewModel_ = std::make_unique<PreferencesViewModel>(services());
        return *viewModel_;
    }

    // The settings file as it is on disk.
    QByteArray settingsFile() const
    {
        QFile file(settings.filePath());
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }

    LoopbackHttpServer server{[](const HttpRequest&) {
        HttpResponse half{200, QByteArray(modelBytes / 2, 'g'), "application/octet-stream"};
        half.announcedLength = modelBytes;
        half.stallsAfterBody = true;
        return half;
    }};
    std::shared_ptr<FakeBuiltInModel> builtInModel = std::make_shared<FakeBuiltInModel>();
    ThreadNotingKeychain keychain;
    bool restrictedBuild = false;
    int accessibilityRequests = 0;
    std::unique_ptr<LocalLLMManager> localLLM_;
    std::unique_ptr<PreferencesViewModel> viewModel_;
};

} // namespace parlance::testing
