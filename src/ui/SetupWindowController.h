#pragma once

#include <QObject>
#include <QSize>
#include <QString>

#include <memory>

namespace parlance {

class QmlWindow;
class SettingsStore;
class SetupChecker;
class SetupViewModel;
class SpeechRecognizer;
class TimerFactory;
struct Wording;

// Owns the first-run setup window: one window for the run, built when first shown and shown
// again (not rebuilt) when asked a second time. "Get Started" and the usual close keys close it.
class SetupWindowController final : public QObject {
    Q_OBJECT
public:
    static constexpr QSize contentSize{420, 500};

    // `appName` is the application's display name; "Parlance" when empty.
    SetupWindowController(SetupChecker& checker, SpeechRecognizer& recognizer, SettingsStore& settings,
                          const Wording& wording, const QString& appName, QObject* parent = nullptr);
    SetupWindowController(SetupChecker& checker, SpeechRecognizer& recognizer, SettingsStore& settings,
                          const Wording& wording, const QString& appName, TimerFactory& timers,
                          QObject* parent = nullptr);
    ~SetupWindowController() override;

    // Shows the window centred in front of the others and asks for the focus.
    void show();
    void close();
    bool isVisible() const;

    SetupViewModel& viewModel() const { return *viewModel_; }
    QmlWindow& window() const { return *window_; }

private:
    std::unique_ptr<SetupViewModel> viewModel_;
    std::unique_ptr<QmlWindow> window_;
};

} // namespace parlance
