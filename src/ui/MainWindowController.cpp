#include "ui/MainWindowController.h"

#include "ui/MainWindowViewModel.h"
#include "ui/QmlWindow.h"

#include <QQmlEngine>

#include <mutex>

namespace parlance {
namespace {

void registerTypes()
{
    static std::once_flag registered;
    std::call_once(registered, [] {
        qmlRegisterUncreatableType<MainWindowViewModel>("Parlance.Ui", 1, 0, "MainWindowViewModel",
                                                        QStringLiteral("Created by the application"));
    });
}

} // namespace

MainWindowController::MainWindowController(MainWindowViewModel& viewModel, QObject* parent)
    : QObject(parent)
    , viewModel_(viewModel)
{
    registerTypes();
    window_ = std::make_unique<QmlWindow>(QmlWindow::Options{
        QStringLiteral("Parlance"), QSize(windowWidth, windowHeight), false,
        QUrl(QStringLiteral("qrc:/parlance/ui/MainWindowView.qml")),
        {{QStringLiteral("viewModel"), QVariant::fromValue(&viewModel_)}}});
    connect(&viewModel_, &MainWindowViewModel::dismissRequested, this, &MainWindowController::close);
}

MainWindowController::~MainWindowController() = default;

void MainWindowController::show()
{
    viewModel_.refresh();
    window_->show();
}

void MainWindowController::close()
{
    window_->close();
}

bool MainWindowController::isVisible() const
{
    return window_->isVisible();
}

} // namespace parlance
