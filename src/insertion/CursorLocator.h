#pragma once

#include "platform/Accessibility.h"
#include "platform/Desktop.h"

#include <QPointF>
#include <QRect>

#include <functional>
#include <optional>

namespace parlance {

class InsertionWorker;
class TargetTracker;

// Where the text cursor of the target application is, and where the recording panel goes.
// Rectangles from the accessibility interface have their origin at the top-left corner of the
// desktop; the results here are flipped vertically about the focused screen (y grows upwards,
// the screen's frame keeps its coordinates), the panel's placement rule works in those
// coordinates and keeps the panel on the focused screen.
class CursorLocator final {
public:
    // The panel window: the pill and the line of words under it (the recording panel's window size).
    static constexpr QSize panelSize{280, 82};

    using CursorHandler = std::function<void(const std::optional<QRect>& cursor)>;

    CursorLocator(const TargetTracker& tracker, const Desktop& desktop, const Accessibility& accessibility,
                  InsertionWorker& worker, std::function<bool()> isRestrictedBuild);

    // textCursorRect() asked on the insertion thread; `done` gets the answer on the thread of
    // `receiver` (the GUI thread).
    void locateTextCursor(QObject* receiver, CursorHandler done) const;
    // The insertion point of the target's focused element (or the system-wide one); nothing in
    // a restricted build, without accessibility, or when no element tells. On the calling thread.
    std::optional<QRect> textCursorRect() const;
    std::optional<QRect> cursorRectForElement(const AccessibleElement& element) const;
    // The panel's bottom-left corner: beside the cursor, else the centre of the main screen;
    // always inside the main screen's frame. For a Wayland client as the target, whose caret
    // position is relative to its window, the bottom centre of the screen holding the pointer.
    QPointF panelOrigin(const std::optional<QRect>& cursor) const;
    // The panel's window geometry for `origin`, with the origin back at the top-left.
    QRect panelWindowGeometry(QPointF origin) const;

private:
    static int flippedY(int y, int height, const QRect& screen);
    // `screen` is read on the GUI thread beforehand: Qt's screens belong to it.
    std::optional<QRect> textCursorRectOn(const std::optional<QRect>& screen) const;
    std::optional<QRect> cursorRectForElement(const AccessibleElement& element, const std::optional<QRect>& screen) const;
    static QRect flipped(const QRect& rect, const std::optional<QRect>& screen);

    const TargetTracker& tracker_;
    const Desktop& desktop_;
    const Accessibility& accessibility_;
    InsertionWorker& worker_;
    std::function<bool()> isRestrictedBuild_;
};

} // namespace parlance
