#include "ui/PreferencesWindowController.h"

#include "core/BuildInfo.h"
#include "ui/QmlWindow.h"

#include <QQmlEngine>

#include <mutex>

namespace parlance {
namespace {

void registerTypes()
{
    static std::once_flag registered;
    std::call_once(registered, [] {
        qmlRegisterUncreatableType<PreferencesViewModel>("Parlance.Ui", 1, 0, "PreferencesViewModel",
                                                         QStringLiteral("Created by the settings window"));
    });
}

} // namespace

PreferencesWindowController::PreferencesWindowController(PreferencesServices services, QObject* parent)
    : QObject(parent)
    , viewModel_(std::move(services))
{
    registerTypes();
    window_ = std::make_unique<QmlWindow>(
        QmlWindow::Options{windowTitle(), contentSize, false, QUrl(QStringLiteral("qrc:/parlance/ui/PreferencesView.qml")),
                           {{QStringLiteral("viewModel"), QVariant::fromValue(&viewModel_)}}});
    // Closing the window with the consent sheet open answers it with "Not Now".
    connect(window_.get(), &QmlWindow::closed, &viewModel_, [this] {
        if (viewModel_.showAutoPasteConsent())
            viewModel_.declineAutoPaste();
    });
}

PreferencesWindowController::~PreferencesWindowController() = default;

QString PreferencesWindowController::windowTitle()
{
    const QString name = BuildInfo::current().displayName;
    return (name.isEmpty() ? QStringLiteral("Parlance") : name) + QStringLiteral(" Settings");
}

void PreferencesWindowController::showWindow()
{
    window_->show();
    viewModel_.windowShown();
}

} // namespace parlance
