#pragma once

#include <QString>
#include <QUrl>

#include <functional>

namespace parlance {

// Downloads one file over HTTP(S), blocking the calling thread, which needs no event loop of
// its own (a local one runs during the transfer). The destination appears only complete: the
// body goes to a temporary file that replaces the destination when the answer was 2xx and
// as long as its Content-Length announced. Anything else leaves no file behind.
class FileDownload final {
public:
    // A transfer that receives nothing for this long fails.
    static constexpr int stallTimeoutMilliseconds = 60'000;

    // Bytes received so far and the announced size (0 when the server gives none).
    using Progress = std::function<void(qint64 received, qint64 total)>;

    // False with `error` set when the download failed. `progress` is called on the calling
    // thread as the body arrives.
    static bool fetch(const QUrl& url, const QString& destinationPath, QString* error, const Progress& progress = {});
};

} // namespace parlance
