#include "platform/linux/OwnKeyPresses.h"

#include <QMutexLocker>

#include <algorithm>

namespace parlance {

void OwnKeyPresses::sending(xcb_keycode_t keycode, bool press)
{
    const QMutexLocker lock(&mutex_);
    forgetExpired();
    sent_.push_back({keycode, press, QDeadlineTimer(eventDelayLimitMs)});
}

bool OwnKeyPresses::takeOwn(xcb_keycode_t keycode, bool press)
{
    const QMutexLocker lock(&mutex_);
    forgetExpired();
    const auto own = std::find_if(sent_.begin(), sent_.end(),
                                  [&](const Sent& sent) { return sent.keycode == keycode && sent.press == press; });
    if (own == sent_.end())
        return false;
    sent_.erase(own);
    return true;
}

void OwnKeyPresses::forgetExpired()
{
    while (!sent_.empty() && sent_.front().forgottenAt.hasExpired())
        sent_.pop_front();
}

} // namespace parlance
