#include "platform/linux/AtspiCall.h"

#include "core/DebugLog.h"

namespace parlance {

namespace {

// libatspi reports bus failures with the D-Bus message text only, so the kind of failure is
// read from it.
AccessibilityError classify(const QString& message)
{
    const auto mentions = [&](const char* text) { return message.contains(QLatin1String(text), Qt::CaseInsensitive); };
    if (mentions("did not receive a reply") || mentions("timeout") || mentions("timed out") || mentions("disconnected"))
        return AccessibilityError::CannotComplete;
    if (mentions("unknown object") || mentions("no such object") || mentions("was not provided by any")
        || mentions("defunct") || mentions("no such name") || mentions("could not get pid")
        || mentions("does not exist") || mentions("not found") || mentions("has no owner"))
        return AccessibilityError::InvalidElement;
    if (mentions("unknown method") || mentions("unknown interface") || mentions("no such interface")
        || mentions("doesn't exist") || mentions("not implemented") || mentions("not supported"))
        return AccessibilityError::AttributeUnsupported;
    if (mentions("invalid") || mentions("out of range"))
        return AccessibilityError::IllegalArgument;
    return AccessibilityError::Failure;
}

} // namespace

AccessibilityError takeAtspiError(GError*& error, const char* request)
{
    if (!error)
        return AccessibilityError::Success;
    const QString message = QString::fromUtf8(error->message ? error->message : "");
    const AccessibilityError code = classify(message);
    debugLog(QStringLiteral("AT-SPI %1 failed: %2 (%3)")
                 .arg(QString::fromLatin1(request), QString::number(errorCode(code)), message));
    g_clear_error(&error);
    return code;
}

} // namespace parlance
