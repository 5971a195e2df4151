#pragma once

#include <QObject>

class QSocketNotifier;

namespace parlance {

// Turns SIGTERM, SIGINT and SIGHUP (log-out, Ctrl+C, a closed terminal) into an orderly quit on
// the GUI thread, so that what runs is cancelled and the process ends with status 0. The
// handler only writes a byte into a pipe; a socket notifier reads it on the event loop.
class TerminationSignals final : public QObject {
    Q_OBJECT
public:
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

signals:
    void received(int signalNumber);

private:
    QSocketNotifier* notifier_ = nullptr;
};

} // namespace parlance
