#pragma once

#include <QStringList>

namespace parlance {

class Clock;

// The command-line modes over the user's records. They work on the same settings file and
// vocabulary file as the running application: every change re-reads the store first and
// writes atomically, so they are safe to use while it runs. Each returns the exit status:
// 0 done, 1 a file could not be written, 2 wrong arguments.

// `parlance history [--clear]`: recent dictations, newest first, each with its age.
int runHistoryCommand(const QStringList& arguments, const Clock& clock);
// `parlance vocabulary [list | add WORD | remove WORD | clear]`
int runVocabularyCommand(const QStringList& arguments);
// `parlance stats`: the counters, the recording time and the membership; changes nothing.
int runStatsCommand(const QStringList& arguments, const Clock& clock);

} // namespace parlance
