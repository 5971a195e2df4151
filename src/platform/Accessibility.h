#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QVariant>

#include <memory>
#include <optional>

namespace parlance {

// A range of text in UTF-16 units, as the insertion logic counts.
struct TextRange {
    qsizetype location = 0;
    qsizetype length = 0;

    bool operator==(const TextRange&) const = default;
};

// Why an accessibility request failed; the number is written in decimal in log lines.
enum class AccessibilityError : int {
    Success = 0,
    Failure = 1,              // the application answered with an error of its own
    IllegalArgument = 2,      // the request was refused as malformed (a range beyond the text)
    InvalidElement = 3,       // the element or its application is gone
    AttributeUnsupported = 4, // the element does not offer this attribute
    CannotComplete = 5,       // no answer in time, or the bus connection failed
    NotImplemented = 6,       // the application is not on the accessibility bus at all
    APIDisabled = 7,          // accessibility is turned off on this desktop
};

inline int errorCode(AccessibilityError error)
{
    return static_cast<int>(error);
}

// An answer of the accessibility interface: a value, or the error of the request. A request
// can succeed without a value (nothing is focused, an empty rectangle).
template <typename T>
struct AccessibilityResult {
    std::optional<T> value;
    AccessibilityError error = AccessibilityError::Success;

    static AccessibilityResult failure(AccessibilityError error) { return {std::nullopt, error}; }
    bool succeeded() const { return error == AccessibilityError::Success; }
};

// One element of another application's user interface. Implementations convert between the
// bus's units and UTF-16 units. Screen coordinates have their origin at the top-left corner.
class AccessibleElement {
public:
    virtual ~AccessibleElement() = default;

    virtual AccessibilityResult<QString> role() const = 0;
    virtual AccessibilityResult<bool> isEditable() const = 0;
    // The element's value: a QString for text; a number or other type for other elements.
    virtual AccessibilityResult<QVariant> value() const = 0;
    virtual AccessibilityError setValue(const QString& value) = 0;
    virtual AccessibilityResult<QString> selectedText() const = 0;
    virtual AccessibilityResult<bool> canSetSelectedText() const = 0;
    // Replaces the selection (or inserts at the caret) and leaves the caret behind the text.
    virtual AccessibilityError setSelectedText(const QString& text) = 0;
    virtual AccessibilityResult<TextRange> selectedRange() const = 0;
    virtual AccessibilityError setSelectedRange(const TextRange& range) = 0;
    virtual AccessibilityResult<QRect> insertionPointBounds() const = 0;
    virtual AccessibilityResult<QRect> boundsForRange(const TextRange& range) const = 0;
    virtual AccessibilityResult<QPoint> position() const = 0;
    virtual AccessibilityResult<QSize> size() const = 0;
};

using AccessibleElementPtr = std::shared_ptr<AccessibleElement>;

// The desktop accessibility interface (AT-SPI on Linux). Every request is bounded in time.
class Accessibility {
public:
    virtual ~Accessibility() = default;
    // The application may use other applications' accessibility interface.
    virtual bool isTrusted() const = 0;
    // Asks the desktop to grant access (on Linux: turn accessibility on); returns isTrusted().
    virtual bool requestTrust() = 0;
    // The focused element of the application with process `pid`.
    virtual AccessibilityResult<AccessibleElementPtr> focusedElement(qint64 pid) const = 0;
    // The process of the application that has the keyboard focus, system-wide.
    virtual AccessibilityResult<qint64> focusedApplication() const = 0;
};

} // namespace parlance
