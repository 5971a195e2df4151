#pragma once

#include <QStringList>

namespace parlance {

class SettingsStore;

// `parlance models`: the Whisper speech models and the local language model, each with its
// state (on disk or not), size and file, under their folders.
// `parlance models download whisper NAME` and `parlance models download llm`: download one
// with a progress bar on standard error. An interrupted download (Ctrl+C) keeps nothing, so
// running the command again starts over. Returns the exit status: 0 done, 1 the download
// failed, 2 wrong arguments, 130 interrupted.
int runModelsCommand(const QStringList& arguments, SettingsStore& settings);

} // namespace parlance
