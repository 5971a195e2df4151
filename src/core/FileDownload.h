#pragma once

#include "core/HostLookup.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <stop_token>

namespace parlance {

// Downloads one file over HTTPS (plain HTTP only from the loopback address), blocking the
// calling thread, which needs no event loop of its own (a local one runs during the transfer).
// The destination appears only complete: the body goes to a temporary file that replaces the
// destination only when the answer was 2xx and the body has the size the server announced
// and the caller expects. Anything else (another scheme, an error status, a short or long
// body, a cancellation, the application quitting) leaves no file.
//
// Host names are looked up with lookUpHost, which stops waiting at quit; each address is then
// asked directly (the name still sent and checked against the certificate), so that no
// look-up of Qt's own can hold up the application's end. Redirects are followed the same way,
// never from https to plain http.
class FileDownload final {
public:
    // A transfer that receives nothing for this long fails.
    static constexpr int stallTimeoutMilliseconds = 60'000;
    static constexpr int maximumRedirects = 10;

    // Bytes received so far and the expected size (0 when neither server nor caller gives one).
    using Progress = std::function<void(qint64 received, qint64 total)>;

    struct Options {
        // The size the file must have; 0 when the caller does not know it.
        qint64 expectedSize = 0;
        // The size the file must have when the server announces none (a body that ends when
        // the connection does); 0 when the caller does not know it.
        qint64 sizeWithoutAnnouncement = 0;
        // A larger body fails; 0 for no limit.
        qint64 maximumSize = 0;
        // The whole transfer, look-ups included, fails when it takes longer; zero for no limit.
        std::chrono::milliseconds timeLimit{0};
        // Called on the calling thread as the body arrives.
        Progress progress;
        // A stop request (from any thread) ends the transfer as Cancelled.
        std::stop_token stop;
        // Looks host names up; none uses the system's resolver.
        HostResolver resolver;
        // What the messages call the file ("the feed"); its address when empty.
        QString name;
    };

    struct Result {
        enum class Outcome {
            Saved,
            // The server answered with an error or with something other than the whole file,
            // or the address was refused.
            Failed,
            // No connection: the name could not be looked up or the server not reached.
            Unreachable,
            // The file could not be written (a full disk, a folder without permission).
            SaveFailed,
            Cancelled
        };
        Outcome outcome = Outcome::Failed;
        QString error; // empty when Saved

        bool saved() const { return outcome == Outcome::Saved; }
    };

    static Result download(const QUrl& url, const QString& destinationPath, const Options& options);
    // The body of a small answer (a manifest) in memory, with the same checks.
    static Result fetchBytes(const QUrl& url, QByteArray* body, const Options& options);

    // An http or https address with a host: the only kind this fetches.
    static bool isWebAddress(const QUrl& url);
    // An https address, or an http one whose host is the loopback address.
    static bool isSecureAddress(const QUrl& url);

    // What a person reads about a failed download of `what` ("Whisper Turbo"): what failed,
    // why, and what to do before choosing "Try Again".
    static QString failureText(const QString& what, const Result& result);

    // False with `error` set when the download failed.
    static bool fetch(const QUrl& url, const QString& destinationPath, QString* error, const Progress& progress = {});
};

} // namespace parlance
