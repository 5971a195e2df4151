#include "ui/SetupWindowController.h"

#include "ui/QmlWindow.h"
#include "ui/RepeatingTimer.h"
#include "ui/SetupViewModel.h"

#include <QQmlEngine>

#include <mutex>

namespace parlance {
namespace {

void registerTypes()
{
    static std::once_flag registered;
    std::call_once(registered, [] {
        qmlRegisterUncreatableType<SetupViewModel>("Parlance.Ui", 1, 0, "SetupViewModel",
                                                   QStringLiteral("Created by the setup window"));
    });
}

} // namespace

SetupWindowController::SetupWindowController(SetupChecker& checker, SpeechRecognizer& recognizer,
                                             SettingsStore& settings, const Wording& wording, const QString& appName,
                                             QObject* parent)
    : SetupWindowController(checker, recognizer, settings, wording, appName, eventLoopTimers(), parent)
{
}

SetupWindowController::SetupWindowController(SetupChecker& checker, SpeechRecognizer& recognizer,
                                             SettingsStore& settings, const Wording& wording, const QString& appName,
                                             TimerFactory& timers, QObject* parent)
    : QObject(parent)
    , viewModel_(std::make_unique<SetupViewModel>(checker, recognizer, settings, wording, appName, timers))
{
    registerTypes();
    window_ = std::make_unique<QmlWindow>(QmlWindow::Options{
        viewModel_->appName() + QStringLiteral(" Setup"), contentSize, false,
        QUrl(QStringLiteral("qrc:/parlance/ui/SetupView.qml")),
        {{QStringLiteral("viewModel"), QVariant::fromValue(viewModel_.get())}}});
    connect(window_.get(), &QmlWindow::closed, viewModel_.get(), &SetupViewModel::disappeared);
    connect(viewModel_.get(), &SetupViewModel::dismissRequested, window_.get(), &QmlWindow::close);
}

SetupWindowController::~SetupWindowController() = default;

void SetupWindowController::show()
{
    const bool appearing = !window_->isVisible();
    window_->show();
    if (appearing)
        viewModel_->appeared();
}

void SetupWindowController::close()
{
    window_->close();
}

bool SetupWindowController::isVisible() const
{
    return window_->isVisible();
}

} // namespace parlance
