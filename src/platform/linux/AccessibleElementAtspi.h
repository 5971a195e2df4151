#pragma once

#include "platform/Accessibility.h"
#include "platform/linux/AtspiBus.h"

#include <QStringList>

#include <memory>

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
    AccessibleElementAtspi(std::shared_ptr<AtspiBus> bus, AtspiObject object, bool utf16Offsets);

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

    const AtspiObject& object() const { return object_; }

private:
    // The text with its length in the toolkit's offsets, and the selection in those offsets.
    struct TextState {
        QString text;
        int count = 0;
        int start = 0;
        int end = 0;
    };

    AccessibilityResult<QList<QVariant>> call(const QString& interface, const QString& method,
                                              const QList<QVariant>& arguments = {}) const;
    AccessibilityResult<int> intProperty(const QString& interface, const QString& name) const;
    // Whether the element offers `interface`; the list is asked for once.
    AccessibilityResult<bool> offers(const QString& interface) const;
    AccessibilityResult<QString> fullText() const;
    AccessibilityResult<TextState> readText() const;
    AccessibilityResult<bool> answeredTrue(const QString& interface, const QString& method,
                                           const QList<QVariant>& arguments) const;
    qsizetype toUtf16(const QString& text, int offset) const;
    int toToolkit(const QString& text, qsizetype utf16Offset) const;

    std::shared_ptr<AtspiBus> bus_;
    AtspiObject object_;
    bool utf16Offsets_;
    mutable std::optional<QStringList> interfaces_;
};

} // namespace parlance
