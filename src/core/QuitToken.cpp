#include "core/QuitToken.h"

#include <QCoreApplication>

#include <mutex>

namespace parlance {

namespace {

struct QuitState {
    std::mutex mutex;
    std::stop_source source;
    bool watching = false;
};

QuitState& quitState()
{
    static QuitState state;
    return state;
}

void quitting()
{
    QuitState& state = quitState();
    std::stop_source ending;
    {
        const std::lock_guard lock(state.mutex);
        ending = std::exchange(state.source, std::stop_source());
    }
    ending.request_stop();
}

} // namespace

std::stop_token quitToken()
{
    QuitState& state = quitState();
    const std::lock_guard lock(state.mutex);
    if (!state.watching) {
        if (QCoreApplication* application = QCoreApplication::instance()) {
            // Direct: the stop reaches the waiting threads while the GUI thread goes on quitting.
            QObject::connect(application, &QCoreApplication::aboutToQuit, application, &quitting,
                             Qt::DirectConnection);
            state.watching = true;
        }
    }
    return state.source.get_token();
}

} // namespace parlance
