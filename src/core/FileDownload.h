#pragma once

#include <QString>
#include <QUrl>

#include <functional>
#include <stop_token>

namespace parlance {

// Downloads one file over HTTP(S), blocking the calling thread, which needs no event loop of
// its own (a local one runs during the transfer). The destination appears only complete: the
// body goes to a temporary file that replaces the destination only when the answer was 2xx
// and the body has the size the server announced and the caller expects. Anything else
// (another scheme, an error status, a short or long body, a cancellation, the application
// quitting) leaves no file.
class FileDownload final {
public:
    // A transfer that receives nothing for this long fails.
    static constexpr int stallTimeoutMilliseconds = 60'000;

    // Bytes received so far and the expected size (0 when neither server nor caller gives one).
    using Progress = std::function<void(qint64 received, qint64 total)>;

    struct Options {
        // The size the file must have; 0 when the caller does not know it.
        qint64 expectedSize = 0;
        // Called on the calling thread as the body arrives.
        Progress progress;
        // A stop request (from any thread) ends the transfer as Cancelled.
        std::stop_token stop;
    };

    struct Result {
        enum class Outcome { Saved, Failed, SaveFailed, Cancelled };
        Outcome outcome = Outcome::Failed;
        QString error; // empty when Saved

        bool saved() const { return outcome == Outcome::Saved; }
    };

    static Result download(const QUrl& url, const QString& destinationPath, const Options& options);

    // An http or https address with a host: the only kind this fetches.
    static bool isWebAddress(const QUrl& url);

    // False with `error` set when the download failed.
    static bool fetch(const QUrl& url, const QString& destinationPath, QString* error, const Progress& progress = {});
};

} // namespace parlance
