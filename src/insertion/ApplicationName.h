#pragma once

#include "platform/Desktop.h"

#include <optional>

namespace parlance {

// The display name of `app` for log lines and alerts; `missing` stands in when there is no
// application or it has no name.
inline QString applicationName(const std::optional<AppRef>& app, const QString& missing)
{
    if (!app || app->localizedName.isEmpty())
        return missing;
    return app->localizedName;
}

} // namespace parlance
