#include "platform/linux/KeyboardPortal.h"

#include "core/DebugLog.h"
#include "platform/linux/Keysyms.h"

#include <QDBusArgument>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QPointer>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

namespace parlance {

namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString remoteDesktopInterface = QStringLiteral("org.freedesktop.portal.RemoteDesktop");
const QString requestInterface = QStringLiteral("org.freedesktop.portal.Request");
const QString sessionInterface = QStringLiteral("org.freedesktop.portal.Session");

constexpr uint32_t keysymControl = 0xffe3; // Control_L
constexpr uint32_t keysymShift = 0xffe1;   // Shift_L
constexpr uint32_t keysymV = 0x76;         // v
constexpr uint32_t keysymReturn = 0xff0d;
constexpr uint keyboardDevice = 1;
constexpr uint responseCancelled = 1;
constexpr int keyCallTimeoutMs = 2000;
// After a failed set-up the steps of the same insertion (paste attempts, typing) do not ask again.
constexpr std::chrono::seconds retryPause{10};

// One wait of a calling thread for the session's thread.
struct Pending {
    std::mutex mutex;
    std::condition_variable answered;
    std::optional<bool> sent;
    bool abandoned = false; // the caller stopped waiting: the keys must not go out late

    void answer(bool value)
    {
        const std::lock_guard lock(mutex);
        sent = value;
        answered.notify_all();
    }
};

} // namespace

class KeyboardPortal::Session final : public QObject {
    Q_OBJECT
public:
    struct Keys {
        QList<std::pair<uint32_t, bool>> keysyms;
        std::shared_ptr<Pending> pending;
    };

    explicit Session(QDBusConnection bus)
        : bus_(std::move(bus))
    {
    }

    void send(Keys keys)
    {
        switch (state_) {
        case State::started:
            deliver(keys);
            return;
        case State::refused:
            keys.pending->answer(false);
            return;
        case State::asking:
            waiting_.append(std::move(keys));
            return;
        case State::none:
            if (failedAt_ && std::chrono::steady_clock::now() - *failedAt_ < retryPause) {
                keys.pending->answer(false);
                return;
            }
            waiting_.append(std::move(keys));
            ask();
            return;
        }
    }

private slots:
    void answered(const QDBusMessage& message)
    {
        if (state_ != State::asking || message.path() != requestPath_ || message.arguments().size() < 2)
            return;
        const uint response = message.arguments().at(0).toUInt();
        const QVariantMap results = qdbus_cast<QVariantMap>(message.arguments().at(1));
        if (response != 0) {
            if (response == responseCancelled) {
                debugLog(QStringLiteral("Keyboard: the desktop refused the remote-desktop session; keys into native "
                                        "windows stay off for this run and the text stays on the clipboard"));
                finishAsking(State::refused);
            } else {
                fail(QStringLiteral("the portal ended the request (response %1)").arg(response));
            }
            return;
        }
        switch (step_) {
        case Step::creating: {
            const QVariant handle = results.value(QStringLiteral("session_handle"));
            sessionPath_ = handle.canConvert<QDBusObjectPath>() ? handle.value<QDBusObjectPath>().path() : handle.toString();
            if (sessionPath_.isEmpty()) {
                fail(QStringLiteral("the portal named no session"));
                return;
            }
            bus_.connect(portalService, sessionPath_, sessionInterface, QStringLiteral("Closed"), this,
                         SLOT(closed(QDBusMessage)));
            call(Step::selecting, QStringLiteral("SelectDevices"),
                 {QVariant::fromValue(QDBusObjectPath(sessionPath_)),
                  QVariantMap{{QStringLiteral("types"), QVariant::fromValue(keyboardDevice)}}});
            return;
        }
        case Step::selecting:
            call(Step::starting, QStringLiteral("Start"),
                 {QVariant::fromValue(QDBusObjectPath(sessionPath_)), QString(), QVariantMap{}});
            return;
        case Step::starting:
            if (results.contains(QStringLiteral("devices"))
                && (results.value(QStringLiteral("devices")).toUInt() & keyboardDevice) == 0) {
                fail(QStringLiteral("the desktop gave no keyboard"));
                return;
            }
            debugLog(QStringLiteral("Keyboard: remote-desktop session %1 started").arg(sessionPath_));
            finishAsking(State::started);
            return;
        }
    }

    void closed(const QDBusMessage& message)
    {
        if (message.path() != sessionPath_)
            return;
        debugLog(QStringLiteral("Keyboard: the desktop closed the remote-desktop session; it is asked for again "
                                "when keys are next needed"));
        forgetSession();
        if (state_ == State::asking)
            fail(QStringLiteral("the session closed while it was being set up"));
        else
            state_ = State::none;
    }

    void callFailed(const QDBusError& error)
    {
        if (state_ == State::asking)
            fail(error.message());
    }

private:
    enum class State { none, asking, started, refused };
    enum class Step { creating, selecting, starting };

    // The object path of the request whose Response carries the answer, which the portal
    // builds from the caller's bus name and the token.
    QString requestPathFor(const QString& token) const
    {
        QString sender = bus_.baseService().mid(1);
        sender.replace(QLatin1Char('.'), QLatin1Char('_'));
        return portalPath + QStringLiteral("/request/") + sender + QLatin1Char('/') + token;
    }

    void ask()
    {
        state_ = State::asking;
        debugLog(QStringLiteral("Keyboard: asking the desktop for a remote-desktop session (it may show a dialog)"));
        call(Step::creating, QStringLiteral("CreateSession"),
             {QVariantMap{{QStringLiteral("session_handle_token"),
                           QStringLiteral("parlance_session%1").arg(++tokens_)}}});
    }

    // Calls a method of the portal whose answer comes as a Response on a request object; the
    // request's options are the last argument.
    void call(Step step, const QString& method, QList<QVariant> arguments)
    {
        step_ = step;
        const QString token = QStringLiteral("parlance%1").arg(++tokens_);
        QVariantMap options = arguments.takeLast().toMap();
        options.insert(QStringLiteral("handle_token"), token);
        arguments.append(options);
        // Listening before asking: the answer may come before the call returns.
        bus_.disconnect(portalService, requestPath_, requestInterface, QStringLiteral("Response"), this,
                        SLOT(answered(QDBusMessage)));
        requestPath_ = requestPathFor(token);
        bus_.connect(portalService, requestPath_, requestInterface, QStringLiteral("Response"), this,
                     SLOT(answered(QDBusMessage)));
        QDBusMessage message = QDBusMessage::createMethodCall(portalService, portalPath, remoteDesktopInterface, method);
        message.setArguments(arguments);
        bus_.callWithCallback(message, this, nullptr, SLOT(callFailed(QDBusError)),
                              int(std::chrono::milliseconds(answerTimeout).count()));
    }

    void deliver(const Keys& keys)
    {
        {
            const std::lock_guard lock(keys.pending->mutex);
            if (keys.pending->abandoned)
                return;
        }
        for (const auto& [keysym, pressed] : keys.keysyms) {
            QDBusMessage message = QDBusMessage::createMethodCall(portalService, portalPath, remoteDesktopInterface,
                                                                  QStringLiteral("NotifyKeyboardKeysym"));
            message.setArguments({QVariant::fromValue(QDBusObjectPath(sessionPath_)), QVariantMap{},
                                  int(keysym), uint(pressed ? 1 : 0)});
            const QDBusMessage reply = bus_.call(message, QDBus::Block, keyCallTimeoutMs);
            if (reply.type() == QDBusMessage::ErrorMessage) {
                debugLog(QStringLiteral("Keyboard: the portal refused a key: %1").arg(reply.errorMessage()));
                // A session the desktop no longer knows is asked for again next time.
                forgetSession();
                state_ = State::none;
                keys.pending->answer(false);
                return;
            }
        }
        keys.pending->answer(true);
    }

    void fail(const QString& reason)
    {
        debugLog(QStringLiteral("Keyboard: no remote-desktop session: %1").arg(reason));
        failedAt_ = std::chrono::steady_clock::now();
        forgetSession();
        finishAsking(State::none);
    }

    void finishAsking(State state)
    {
        state_ = state;
        const QList<Keys> waiting = std::exchange(waiting_, {});
        for (const Keys& keys : waiting) {
            if (state == State::started)
                deliver(keys);
            else
                keys.pending->answer(false);
        }
    }

    void forgetSession()
    {
        if (!sessionPath_.isEmpty())
            bus_.disconnect(portalService, sessionPath_, sessionInterface, QStringLiteral("Closed"), this,
                            SLOT(closed(QDBusMessage)));
        sessionPath_.clear();
    }

    QDBusConnection bus_;
    State state_ = State::none;
    Step step_ = Step::creating;
    QString requestPath_;
    QString sessionPath_;
    int tokens_ = 0;
    QList<Keys> waiting_;
    std::optional<std::chrono::steady_clock::time_point> failedAt_;
};

KeyboardPortal::KeyboardPortal(QDBusConnection bus, std::function<bool(uint32_t keysym)> inActiveLayout)
    : inActiveLayout_(std::move(inActiveLayout))
    , session_(new Session(std::move(bus)))
{
    thread_.setObjectName(QStringLiteral("Remote-desktop portal"));
    session_->moveToThread(&thread_);
    QObject::connect(&thread_, &QThread::finished, session_, &QObject::deleteLater);
    thread_.start();
}

KeyboardPortal::~KeyboardPortal()
{
    thread_.quit();
    thread_.wait();
}

bool KeyboardPortal::sendKeysyms(const QList<std::pair<uint32_t, bool>>& keysyms)
{
    const auto pending = std::make_shared<Pending>();
    QMetaObject::invokeMethod(session_, [session = session_, keys = Session::Keys{keysyms, pending}]() mutable {
        session->send(std::move(keys));
    });
    std::unique_lock lock(pending->mutex);
    if (!pending->answered.wait_for(lock, answerTimeout, [&] { return pending->sent.has_value(); })) {
        pending->abandoned = true;
        debugLog(QStringLiteral("Keyboard: the desktop did not answer in time; the keys were not sent"));
        return false;
    }
    return *pending->sent;
}

bool KeyboardPortal::pressPasteChord(int, bool terminalLike)
{
    QList<std::pair<uint32_t, bool>> keys{{keysymControl, true}};
    if (terminalLike)
        keys.append({keysymShift, true});
    keys.append({keysymV, true});
    return sendKeysyms(keys);
}

void KeyboardPortal::releasePasteChord(int, bool terminalLike)
{
    QList<std::pair<uint32_t, bool>> keys{{keysymV, false}};
    if (terminalLike)
        keys.append({keysymShift, false});
    keys.append({keysymControl, false});
    sendKeysyms(keys);
}

bool KeyboardPortal::sendPasteChord(qint64, bool, QString* error)
{
    if (error)
        *error = QStringLiteral("the remote-desktop portal types into the focused window only");
    return false;
}

bool KeyboardPortal::canType(const QString& text) const
{
    // Characters without a keysym (line breaks, control characters) are not typed as such.
    for (const char32_t character : text.toUcs4()) {
        const std::optional<uint32_t> keysym = keysymForCharacter(character);
        if (keysym && !inActiveLayout_(*keysym))
            return false;
    }
    return true;
}

bool KeyboardPortal::typeCharacter(const QString& character)
{
    const std::optional<uint32_t> keysym = keysymForCharacter(character.toUcs4().value(0));
    return keysym && sendKeysyms({{*keysym, true}, {*keysym, false}});
}

bool KeyboardPortal::typeLineBreak()
{
    return sendKeysyms({{keysymShift, true}, {keysymReturn, true}, {keysymReturn, false}, {keysymShift, false}});
}

} // namespace parlance

#include "KeyboardPortal.moc"
