#include "insertion/CursorLocator.h"

#include "core/DebugLog.h"
#include "insertion/ApplicationName.h"
#include "insertion/InsertionWorker.h"
#include "insertion/TargetTracker.h"

namespace parlance {

namespace {

constexpr int cursorGap = 15;
constexpr int screenMargin = 10;
// The anchored panel's distance from the bottom of the screen: above a desktop's bottom bar.
constexpr int anchoredBottomGap = 64;

QString describe(const QRect& rect)
{
    return QStringLiteral("(%1, %2, %3, %4)")
        .arg(QString::number(rect.x()), QString::number(rect.y()), QString::number(rect.width()),
             QString::number(rect.height()));
}

QString describe(QPointF point)
{
    return QStringLiteral("(%1, %2)").arg(QString::number(point.x()), QString::number(point.y()));
}

QString codeText(AccessibilityError error)
{
    return QString::number(errorCode(error));
}

} // namespace

CursorLocator::CursorLocator(const TargetTracker& tracker, const Desktop& desktop, const Accessibility& accessibility,
                             InsertionWorker& worker, std::function<bool()> isRestrictedBuild)
    : tracker_(tracker)
    , desktop_(desktop)
    , accessibility_(accessibility)
    , worker_(worker)
    , isRestrictedBuild_(std::move(isRestrictedBuild))
{
}

int CursorLocator::flippedY(int y, int height, const QRect& screen)
{
    // Mirrored about the screen's middle line, so the screen's frame reads the same both ways
    // up and a screen away from the desktop's origin keeps its place.
    return screen.top() + screen.top() + screen.height() - y - height;
}

QRect CursorLocator::flipped(const QRect& rect, const std::optional<QRect>& screen)
{
    if (!screen)
        return rect;
    return {rect.x(), flippedY(rect.y(), rect.height(), *screen), rect.width(), rect.height()};
}

void CursorLocator::locateTextCursor(QObject* receiver, CursorHandler done) const
{
    if (isRestrictedBuild_()) {
        done(std::nullopt);
        return;
    }
    const std::optional<QRect> screen = desktop_.mainScreenFrame();
    worker_.post<std::optional<QRect>>([this, screen] { return textCursorRectOn(screen); }, receiver,
                                       std::move(done));
}

std::optional<QRect> CursorLocator::textCursorRect() const
{
    return textCursorRectOn(desktop_.mainScreenFrame());
}

std::optional<QRect> CursorLocator::cursorRectForElement(const AccessibleElement& element) const
{
    return cursorRectForElement(element, desktop_.mainScreenFrame());
}

std::optional<QRect> CursorLocator::textCursorRectOn(const std::optional<QRect>& screen) const
{
    if (isRestrictedBuild_())
        return std::nullopt;
    debugLog(QStringLiteral("Getting text cursor position..."));
    const bool trusted = accessibility_.isTrusted();
    debugLog(QStringLiteral("Accessibility trusted: ") + (trusted ? QStringLiteral("true") : QStringLiteral("false")));
    if (!trusted) {
        debugLog(QStringLiteral("No accessibility permission - skipping cursor positioning"));
        return std::nullopt;
    }

    const std::optional<AppRef> previous = tracker_.previousApp();
    if (previous && previous->waylandNative) {
        debugLog(QStringLiteral("Target %1 is a Wayland client: its caret position is relative to its window, so the "
                                "panel is anchored instead")
                     .arg(applicationName(previous, QStringLiteral("unknown"))));
        return std::nullopt;
    }
    if (previous) {
        debugLog(QStringLiteral("Using previous app PID: %1 (%2)")
                     .arg(QString::number(previous->pid), applicationName(previous, QStringLiteral("unknown"))));
        const AccessibilityResult<AccessibleElementPtr> focused = accessibility_.focusedElement(previous->pid);
        if (focused.succeeded() && focused.value && *focused.value) {
            debugLog(QStringLiteral("Got focused element from previous app"));
            const AccessibilityResult<QString> role = (*focused.value)->role();
            debugLog(QStringLiteral("Focused element role: ") + role.value.value_or(QStringLiteral("unknown")));
            if (const std::optional<QRect> rect = cursorRectForElement(**focused.value, screen))
                return rect;
        } else if (!focused.succeeded()) {
            debugLog(QStringLiteral("Could not get focused element from previous app: ") + codeText(focused.error));
            // A busy target would hold the system-wide search up as long again, and the panel with it.
            if (focused.error == AccessibilityError::CannotComplete)
                return std::nullopt;
        }
    }

    debugLog(QStringLiteral("Trying system-wide approach..."));
    const AccessibilityResult<qint64> focusedApp = accessibility_.focusedApplication();
    if (!focusedApp.succeeded() || !focusedApp.value) {
        debugLog(QStringLiteral("Could not get focused application: ") + codeText(focusedApp.error));
        return std::nullopt;
    }
    const AccessibilityResult<AccessibleElementPtr> focused = accessibility_.focusedElement(*focusedApp.value);
    if (!focused.succeeded() || !focused.value || !*focused.value) {
        debugLog(QStringLiteral("Could not get focused element: ") + codeText(focused.error));
        return std::nullopt;
    }
    return cursorRectForElement(**focused.value, screen);
}

std::optional<QRect> CursorLocator::cursorRectForElement(const AccessibleElement& element,
                                                         const std::optional<QRect>& screen) const
{
    const AccessibilityResult<QRect> caret = element.insertionPointBounds();
    if (!caret.succeeded()) {
        debugLog(QStringLiteral("AXInsertionPointBounds failed: ") + codeText(caret.error));
    } else if (caret.value) {
        debugLog(QStringLiteral("Got insertion point bounds: ") + describe(*caret.value));
        return flipped(*caret.value, screen);
    }

    const AccessibilityResult<TextRange> range = element.selectedRange();
    if (!range.succeeded()) {
        debugLog(QStringLiteral("AXSelectedTextRange failed: ") + codeText(range.error));
    } else if (range.value) {
        const AccessibilityResult<QRect> bounds = element.boundsForRange(*range.value);
        if (!bounds.succeeded()) {
            debugLog(QStringLiteral("AXBoundsForRange failed: ") + codeText(bounds.error));
        } else if (bounds.value) {
            debugLog(QStringLiteral("Got bounds for selected range: ") + describe(*bounds.value));
            return flipped(*bounds.value, screen);
        }
    }

    const AccessibilityResult<QPoint> position = element.position();
    const AccessibilityResult<QSize> size = element.size();
    if (!position.succeeded() || !size.succeeded()) {
        debugLog(QStringLiteral("Position/Size failed: pos=%1, size=%2").arg(codeText(position.error), codeText(size.error)));
    } else if (position.value && size.value) {
        // A line one pixel wide at the element's right edge.
        const QRect edge(position.value->x() + size.value->width(), position.value->y(), 1, size.value->height());
        debugLog(QStringLiteral("Using element position as fallback: ") + describe(edge));
        return flipped(edge, screen);
    }

    debugLog(QStringLiteral("Could not determine cursor position from element"));
    return std::nullopt;
}

QPointF CursorLocator::panelOrigin(const std::optional<QRect>& cursor) const
{
    const std::optional<QRect> screen = desktop_.mainScreenFrame();
    const std::optional<AppRef> target = tracker_.previousApp();
    if (target && target->waylandNative) {
        if (const std::optional<QRect> anchor = desktop_.pointerScreenFrame()) {
            // In the flipped coordinates of the main screen, which panelWindowGeometry() flips back.
            const QPoint topLeft(anchor->x() + (anchor->width() - panelSize.width()) / 2,
                                 anchor->y() + anchor->height() - anchoredBottomGap - panelSize.height());
            const QPointF origin(topLeft.x(), screen ? flippedY(topLeft.y(), panelSize.height(), *screen) : topLeft.y());
            debugLog(QStringLiteral("Anchoring the panel at the bottom centre of the pointer's screen: ") +
                     describe(origin));
            return origin;
        }
    }
    if (!cursor) {
        if (!screen)
            return {500, 400};
        const QPointF centre(screen->x() + (screen->width() - panelSize.width()) / 2.0,
                             screen->y() + (screen->height() - panelSize.height()) / 2.0);
        debugLog(QStringLiteral("Using default center position: ") + describe(centre));
        return centre;
    }

    qreal x = cursor->x() + cursor->width() + cursorGap;
    qreal y = cursor->y();
    debugLog(QStringLiteral("Using text cursor position: cursor=%1, panel=%2").arg(describe(*cursor), describe({x, y})));
    if (!screen)
        return {x, y};
    // The focused screen's own frame, wherever it sits on the desktop.
    const qreal left = screen->x();
    const qreal right = left + screen->width();
    const qreal bottom = screen->y();
    const qreal top = bottom + screen->height();
    if (x + panelSize.width() > right - screenMargin)
        x = cursor->x() - panelSize.width() - cursorGap;
    x = std::max<qreal>(left + screenMargin, std::min<qreal>(x, right - panelSize.width() - screenMargin));
    y = std::max<qreal>(bottom + screenMargin, std::min<qreal>(y, top - panelSize.height() - screenMargin));
    return {x, y};
}

QRect CursorLocator::panelWindowGeometry(QPointF origin) const
{
    const QPoint corner = origin.toPoint();
    const std::optional<QRect> screen = desktop_.mainScreenFrame();
    const int top = screen ? flippedY(corner.y(), panelSize.height(), *screen) : corner.y();
    return {QPoint(corner.x(), top), panelSize};
}

} // namespace parlance
