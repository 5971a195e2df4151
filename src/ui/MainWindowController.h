#pragma once

#include <QObject>

#include <memory>

namespace parlance {

class MainWindowViewModel;
class QmlWindow;

// The main window: how to dictate, the statistics and "Delete Account & Data". Created once per
// run; closing the window keeps it, and showing it again brings the same window to the front
// with its statistics read afresh.
class MainWindowController final : public QObject {
    Q_OBJECT
public:
    static constexpr int windowWidth = 420;
    static constexpr int windowHeight = 650;

    explicit MainWindowController(MainWindowViewModel& viewModel, QObject* parent = nullptr);
    ~MainWindowController() override;

    void show();
    void close();
    bool isVisible() const;

    QmlWindow& window() const { return *window_; }

private:
    MainWindowViewModel& viewModel_;
    std::unique_ptr<QmlWindow> window_;
};

} // namespace parlance
