#pragma once

#include "platform/Accessibility.h"
#include "platform/linux/AtspiCall.h"

namespace parlance {

// One element of another application through AT-SPI's Text, EditableText, Component and Value
// interfaces.
//
// Units: the logic counts text in UTF-16 units. AT-SPI offsets count characters (code points)
// in GTK and most toolkits, but UTF-16 units in Qt's bridge; the element converts with the
// current text. InsertText takes its length in UTF-8 bytes from GTK and in UTF-16 units from
// Qt, which pads the text with NUL characters up to a longer length.
class AccessibleElementAtspi final : public AccessibleElement {
public:
    // `utf16Offsets`: the application's toolkit counts offsets in UTF-16 units.
    AccessibleElementAtspi(AtspiRef<AtspiAccessible> object, bool utf16Offsets);

    AccessibilityResult<QString> role() const override;
    AccessibilityResult<bool> isEditable() const override;
    AccessibilityResult<QVariant> value() const override;
    AccessibilityError setValue(const QString& value) override;
    AccessibilityResult<QString> selectedText() const override;
    AccessibilityResult<bool> canSetSelectedText() const override;
    AccessibilityError setSelectedText(const QString& text) override;
    AccessibilityResult<TextRange> selectedRange() const override;
    AccessibilityError setSelectedRange(const TextRange& range) override;
    AccessibilityResult<QRect> insertionPointBounds() const override;
    AccessibilityResult<QRect> boundsForRange(const TextRange& range) const override;
    AccessibilityResult<QPoint> position() const override;
    AccessibilityResult<QSize> size() const override;

private:
    // The text with its length in the toolkit's offsets, and the selection in those offsets.
    struct TextState {
        QString text;
        int count = 0;
        int start = 0;
        int end = 0;
    };

    AccessibilityResult<TextState> readText(AtspiText* text) const;
    AccessibilityError aliveOrError() const;
    qsizetype toUtf16(const QString& text, int offset) const;
    int toToolkit(const QString& text, qsizetype utf16Offset) const;

    AtspiRef<AtspiAccessible> object_;
    bool utf16Offsets_;
};

} // namespace parlance
