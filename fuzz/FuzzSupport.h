#pragma once

#include "core/SettingsStore.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <memory>

// Every harness also gets FuzzSupport.cpp, whose LLVMFuzzerInitialize creates the application
// object that Qt's file, text and locale functions want, and sends log lines nowhere.
namespace parlance::fuzz {

inline QByteArray bytesOf(const uint8_t* data, size_t size)
{
    return QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
}

// A broken promise of the code under test is a finding like a crash: libFuzzer keeps the input.
void require(bool holds, const char* promise);

// A folder for the files of the runs, in memory where the system offers it: settings and files
// are synced to disk on every write, which would make each run wait for the disk.
std::unique_ptr<QTemporaryDir> scratchFolder();

// A settings file of its own in a scratch folder.
struct ScratchSettings {
    std::unique_ptr<QTemporaryDir> folder = scratchFolder();
    SettingsStore store{folder->filePath(QStringLiteral("parlance.conf"))};
};

// One file in a scratch folder that each input replaces.
class InputFile final {
public:
    explicit InputFile(const QString& name);
    // The file's path, after writing `data` to it.
    QString write(const uint8_t* data, size_t size);

private:
    std::unique_ptr<QTemporaryDir> folder_;
    QString path_;
};

} // namespace parlance::fuzz
