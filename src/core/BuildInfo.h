#pragma once

#include <QString>

#include <optional>

namespace parlance {

// What the build was made with: name, version and the distribution channel value set at
// configure time. Tests build their own values.
struct BuildInfo {
    QString displayName;
    QString shortVersion;
    QString buildNumber;
    // The raw channel value of the build; absent when the build set none.
    std::optional<QString> distributionChannelValue;

    static BuildInfo current();
};

// What the running process can tell about the sandbox it runs in.
struct SandboxSurroundings {
    QString sandboxContainerId; // "APP_SANDBOX_CONTAINER_ID"
    QString homePath;
    QString flatpakId;          // FLATPAK_ID
    bool flatpakInfoExists = false; // /.flatpak-info
    QString snapPath;           // SNAP

    static SandboxSurroundings current();
};

// Lower-case channel of the build; "direct" when the build set none or only white space.
QString distributionChannel(const BuildInfo& build = BuildInfo::current());

bool isSandboxed(const SandboxSurroundings& surroundings = SandboxSurroundings::current());

// A store build or a sandboxed process: text goes to the clipboard only and other applications'
// accessibility interface is never used. Evaluated anew at each call.
bool isRestrictedBuild(const BuildInfo& build = BuildInfo::current(),
                       const SandboxSurroundings& surroundings = SandboxSurroundings::current());

} // namespace parlance
