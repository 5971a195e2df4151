#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace parlance::testing {

// Whether a started application polishes dictations; never left to the first-start default,
// which turns polishing on and fetches the built-in model from the public model host.
enum class Polishing { off, on };

// The environment for starting the application as a user whose home is `home`: every XDG
// folder it writes below that home (configuration, data, cache, state), the desktop session
// kept only when `withDesktop`, and its settings file holding `polishing`.
QProcessEnvironment applicationEnvironment(const QString& home, bool withDesktop, Polishing polishing = Polishing::off);

// The settings file the application reads under that environment.
QString applicationSettingsPath(const QString& home);

// The hosts beyond the loopback address a run looked up, from its log text:
// a test that starts the application expects none.
QStringList outsideHostsLookedUp(const QString& logText);

// Sends SIGTERM to the running application and waits for its end; false when it still runs
// after quitHangMilliseconds. An orderly quit takes a fraction of that even on a loaded machine,
// a wait for what hangs (a name server that never answers, a model) takes minutes: this tells a
// hung quit, it measures no speed.
constexpr int quitHangMilliseconds = 5000;
bool quitsOnSignal(QProcess& application);

} // namespace parlance::testing
