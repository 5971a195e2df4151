#pragma once

#include "FakeTimers.h"
#include "RecognizerFixture.h"

#include "platform/Accessibility.h"
#include "platform/Wording.h"
#include "platform/fake/FakeDesktop.h"
#include "speech/SpeechRecognizer.h"
#include "ui/SetupChecker.h"
#include "ui/SetupViewModel.h"
#include "ui/SetupWindowController.h"
#include "ui/QmlWindow.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QMutex>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QSet>
#include <QTest>
#include <QThread>

#include <atomic>

#include <gtest/gtest.h>

namespace parlance::testing {

// The desktop's accessibility switch as far as the checker sees it: it notes the threads it is
// asked on, a request turns access on (as switching on the accessibility bus does), and checks
// can be held back to stand for a bus that is slow to answer.
class SwitchAccessibility final : public Accessibility {
public:
    bool isTrusted() const override
    {
        noteThread();
        const QDeadlineTimer deadline(10'000);
        while (holdChecks && !deadline.hasExpired())
            QThread::msleep(1);
        ++checks;
        return trusted;
    }
    bool requestTrust() override
    {
        noteThread();
        ++requests;
        if (grantOnRequest)
            trusted = true;
        return trusted;
    }
    AccessibilityResult<AccessibleElementPtr> focusedElement(qint64) const override
    {
        return AccessibilityResult<AccessibleElementPtr>::failure(AccessibilityError::NotImplemented);
    }
    AccessibilityResult<qint64> focusedApplication() const override
    {
        return AccessibilityResult<qint64>::failure(AccessibilityError::NotImplemented);
    }

    bool askedOnGuiThread() const
    {
        QMutexLocker lock(&mutex_);
        return threads_.contains(QCoreApplication::instance()->thread());
    }

    std::atomic<bool> trusted{false};
    std::atomic<bool> grantOnRequest{true};
    std::atomic<bool> holdChecks{false};
    mutable std::atomic<int> checks{0};
    std::atomic<int> requests{0};

private:
    void noteThread() const
    {
        QMutexLocker lock(&mutex_);
        threads_.insert(QThread::currentThread());
    }

    mutable QMutex mutex_;
    mutable QSet<QThread*> threads_;
};

// Runs queued work until `condition` holds or a generous deadline passes.
inline bool eventually(const std::function<bool()>& condition)
{
    return QTest::qWaitFor(condition, 10'000);
}

// A real recogniser over a fake engine, the accessibility switch above and the checker and view
// model over them. The progress tickers stay still so that only downloaded bytes move progress.
struct SetupFixture : RecognizerFixture {
    SetupFixture()
    {
        options.downloadTickInterval = std::chrono::hours(1);
        options.cachedLoadTickInterval = std::chrono::hours(1);
    }

    SetupChecker& makeChecker()
    {
        if (!recognizer)
            make();
        checker = std::make_unique<SetupChecker>(
            SetupCheckerServices{*checkedAccessibility, desktop, *wording, *recognizer, [this] { return restricted; }});
        return *checker;
    }

    SetupViewModel& makeViewModel(const QString& appName = QStringLiteral("Parlance"))
    {
        if (!checker)
            makeChecker();
        viewModel = std::make_unique<SetupViewModel>(*checker, *recognizer, settings, *wording, appName, timers);
        return *viewModel;
    }

    // The chosen model's files are on disk.
    void cacheModel()
    {
        QDir().mkpath(QDir(engine.storageFolder).filePath(QStringLiteral("openai_whisper-large-v3_turbo")));
    }

    // Starts a load that stays running until `finishLoad`.
    void startHeldLoad()
    {
        settings.setBool(SpeechSettingsKey::hasConsentedToModelDownload, true);
        engine.holdLoads = true;
        recognizer->loadModel();
        ASSERT_TRUE(eventually([this] { return bool(engine.heldLoad); }));
    }

    void finishLoad()
    {
        engine.finishHeldLoad();
        ASSERT_TRUE(eventually([this] { return !recognizer->isModelLoading(); }));
    }

    // The permission as the desktop reports it, once the checker has heard.
    void grantPermission(bool granted)
    {
        accessibility.trusted = granted;
        checker->checkAccessibility();
        ASSERT_TRUE(eventually([&] { return checker->hasAccessibilityPermission() == granted; }));
    }

    void loadModel()
    {
        settings.setBool(SpeechSettingsKey::hasConsentedToModelDownload, true);
        recognizer->loadModel();
        ASSERT_TRUE(eventually([this] { return recognizer->modelReady(); }));
    }

    SwitchAccessibility accessibility;
    // What the checker asks: the switch above unless a test hands in the desktop's own.
    Accessibility* checkedAccessibility = &accessibility;
    FakeDesktop desktop;
    const Wording* wording = &linuxWording();
    bool restricted = false;
    FakeTimers timers;
    std::unique_ptr<SetupChecker> checker;
    std::unique_ptr<SetupViewModel> viewModel;
};

// The setup window over a real recogniser and checker; its poll runs when the test fires it.
struct SetupWindowFixture : SetupFixture {
    SetupWindowController& makeController()
    {
        makeChecker();
        controller = std::make_unique<SetupWindowController>(*checker, *recognizer, settings, *wording,
                                                             QStringLiteral("Parlance"), *windowTimers);
        return *controller;
    }

    QQuickWindow& window() const { return *controller->window().window(); }

    // Waits until the window has drawn its current state, so that layouts have placed the items.
    void drawn() const
    {
        QSignalSpy swapped(&window(), &QQuickWindow::frameSwapped);
        window().update();
        eventually([&] { return swapped.count() > 0; });
    }

    QQuickItem& item(const char* name) const
    {
        QQuickItem* found = controller->window().item(QString::fromLatin1(name));
        if (!found)
            throw std::runtime_error(std::string("no item named ") + name);
        return *found;
    }

    void click(const char* name) const
    {
        drawn();
        QQuickItem& target = item(name);
        const QPointF centre = target.mapToScene(QPointF(target.width() / 2, target.height() / 2));
        QTest::mouseClick(&window(), Qt::LeftButton, {}, centre.toPoint());
    }

    QList<QQuickItem*> visibleTextItems() const
    {
        QList<QQuickItem*> texts;
        for (QQuickItem* child : window().contentItem()->findChildren<QQuickItem*>())
            if (child->isVisible() && QByteArray(child->metaObject()->className()) == "QQuickText"
                && !child->property("text").toString().isEmpty())
                texts.append(child);
        return texts;
    }

    QStringList visibleTexts() const
    {
        QStringList texts;
        for (const QQuickItem* text : visibleTextItems())
            texts.append(text->property("text").toString());
        return texts;
    }

    // The poll's timers: fired by the test unless it hands in the event loop's.
    TimerFactory* windowTimers = &timers;
    std::unique_ptr<SetupWindowController> controller;
};

} // namespace parlance::testing
