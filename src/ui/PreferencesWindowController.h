#pragma once

#include "ui/PreferencesViewModel.h"

#include <QObject>
#include <QSize>
#include <QString>

#include <memory>

namespace parlance {

class QmlWindow;

// The settings window: an ordinary window of 420 × 720 titled with the application's name and
// " Settings", centred, whose content is PreferencesView over a view model of its own. Made once
// per run; closing hides it, and showing it again brings back the same window.
class PreferencesWindowController final : public QObject {
    Q_OBJECT
public:
    static constexpr QSize contentSize{420, 720};

    explicit PreferencesWindowController(PreferencesServices services, QObject* parent = nullptr);
    ~PreferencesWindowController() override;

    // The application's name followed by " Settings".
    static QString windowTitle();

    // Shows the window in front and lets the polishing back-end get ready.
    void showWindow();
    PreferencesViewModel& viewModel() { return viewModel_; }
    QmlWindow& window() { return *window_; }

private:
    PreferencesViewModel viewModel_;
    std::unique_ptr<QmlWindow> window_;
};

} // namespace parlance
