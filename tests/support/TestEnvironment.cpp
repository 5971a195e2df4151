#include "TestEnvironment.h"

#include <QTemporaryDir>

namespace parlance::testing {

QString processTemporaryFolder()
{
    static QTemporaryDir folder;
    return folder.path();
}

} // namespace parlance::testing
