#pragma once

#include <QString>

namespace parlance::testing {

// A folder of the test process that disappears when it ends; the debug log goes there.
QString processTemporaryFolder();

} // namespace parlance::testing
