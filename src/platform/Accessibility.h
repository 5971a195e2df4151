#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

#include <memory>
#include <optional>

namespace parlance {

// A range of text in UTF-16 units, as the insertion logic counts.
struct TextRange {
    qsizetype location = 0;
    qsizetype length = 0;
};

// One element of another application's user interface. Implementations convert between the
// bus's units and UTF-16 units. Every getter returns nothing when the element is gone or
// does not answer in time.
class AccessibleElement {
public:
    virtual ~AccessibleElement() = default;

    virtual std::optional<QString> role() const = 0;
    virtual std::optional<bool> isEditable() const = 0;
    virtual std::optional<QString> value() const = 0;
    virtual bool setValue(const QString& value) = 0;
    virtual std::optional<QString> selectedText() const = 0;
    virtual bool canSetSelectedText() const = 0;
    virtual bool setSelectedText(const QString& text) = 0;
    virtual std::optional<TextRange> selectedRange() const = 0;
    virtual bool setSelectedRange(const TextRange& range) = 0;
    virtual std::optional<QRect> insertionPointBounds() const = 0;
    virtual std::optional<QRect> boundsForRange(const TextRange& range) const = 0;
    virtual std::optional<QPoint> position() const = 0;
    virtual std::optional<QSize> size() const = 0;
};

using AccessibleElementPtr = std::shared_ptr<AccessibleElement>;

// The desktop accessibility interface (AT-SPI on Linux).
class Accessibility {
public:
    virtual ~Accessibility() = default;
    // The application may use other applications' accessibility interface.
    virtual bool isTrusted() const = 0;
    // Asks the desktop to grant access (on Linux: turn accessibility on); returns isTrusted().
    virtual bool requestTrust() = 0;
    virtual AccessibleElementPtr focusedElement(qint64 pid) const = 0;
    virtual AccessibleElementPtr systemWideFocusedElement() const = 0;
};

} // namespace parlance
