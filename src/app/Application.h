#pragma once

#include <QObject>

#include <memory>

namespace parlance {

class SettingsStore;
class StatusMenu;
struct Platform;

// The composition root: creates the platform and the long-lived components and wires them.
class Application final : public QObject {
    Q_OBJECT
public:
    Application();
    ~Application() override;

    void start();

private:
    std::unique_ptr<Platform> platform_;
    std::unique_ptr<SettingsStore> settings_;
    std::unique_ptr<StatusMenu> statusMenu_;
};

} // namespace parlance
