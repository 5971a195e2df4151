#pragma once

#include "platform/Accessibility.h"

#include <QHash>
#include <QThread>
#include <QList>

namespace parlance {

// A text element whose answers the test sets. Writes change its value and selection the way
// a text field would, and are recorded.
class FakeAccessibleElement final : public AccessibleElement {
public:
    explicit FakeAccessibleElement(const QString& text = QString(), TextRange selection = {})
        : valueResult{QVariant(text), {}}
        , range{selection, {}}
    {
    }

    AccessibilityResult<QString> role() const override { return roleResult; }
    AccessibilityResult<bool> isEditable() const override { return editable; }
    AccessibilityResult<QVariant> value() const override { return valueResult; }
    AccessibilityError setValue(const QString& value) override
    {
        valueWrites.append(value);
        stopAnsweringIfAsked();
        if (writesChangeNothing)
            return AccessibilityError::Success;
        if (valueSetError == AccessibilityError::Success || appliesDespiteError)
            valueResult.value = value;
        return valueSetError;
    }
    AccessibilityResult<QString> selectedText() const override
    {
        if (!range.value)
            return AccessibilityResult<QString>::failure(range.error);
        return {text().mid(range.value->location, range.value->length), {}};
    }
    AccessibilityResult<bool> canSetSelectedText() const override { return selectedTextSettable; }
    AccessibilityError setSelectedText(const QString& inserted) override
    {
        selectedTextWrites.append(inserted);
        stopAnsweringIfAsked();
        if (writesChangeNothing)
            return AccessibilityError::Success;
        if (selectedTextSetError != AccessibilityError::Success && !appliesDespiteError)
            return selectedTextSetError;
        const TextRange selection = range.value.value_or(TextRange{});
        valueResult.value = text().replace(selection.location, selection.length, inserted);
        range.value = TextRange{selection.location + inserted.size(), 0};
        return selectedTextSetError;
    }
    AccessibilityResult<TextRange> selectedRange() const override { return range; }
    AccessibilityError setSelectedRange(const TextRange& selection) override
    {
        rangeWrites.append(selection);
        if (rangeSetError == AccessibilityError::Success)
            range.value = selection;
        return rangeSetError;
    }
    AccessibilityResult<QRect> insertionPointBounds() const override { return caretBounds; }
    AccessibilityResult<QRect> boundsForRange(const TextRange& selection) const override
    {
        boundsRequests.append(selection);
        return rangeBounds;
    }
    AccessibilityResult<QPoint> position() const override { return positionResult; }
    AccessibilityResult<QSize> size() const override { return sizeResult; }

    QString text() const { return valueResult.value ? valueResult.value->toString() : QString(); }

    void stopAnsweringIfAsked()
    {
        if (silentAfterWrite)
            valueResult = AccessibilityResult<QVariant>::failure(AccessibilityError::CannotComplete);
    }

    AccessibilityResult<QString> roleResult{QStringLiteral("text"), {}};
    AccessibilityResult<bool> editable{true, {}};
    AccessibilityResult<QVariant> valueResult;
    AccessibilityError valueSetError = AccessibilityError::Success;
    AccessibilityResult<bool> selectedTextSettable{false, {}};
    AccessibilityError selectedTextSetError = AccessibilityError::Success;
    AccessibilityResult<TextRange> range;
    AccessibilityError rangeSetError = AccessibilityError::Success;
    // Writes take effect even when they report an error, as when the answer came too late.
    bool appliesDespiteError = false;
    // Text writes answer success and change nothing, as some browsers' fields do.
    bool writesChangeNothing = false;
    // After a text write the field's text can no longer be read, as of a program that hangs.
    bool silentAfterWrite = false;
    AccessibilityResult<QRect> caretBounds = AccessibilityResult<QRect>::failure(AccessibilityError::AttributeUnsupported);
    AccessibilityResult<QRect> rangeBounds = AccessibilityResult<QRect>::failure(AccessibilityError::AttributeUnsupported);
    AccessibilityResult<QPoint> positionResult = AccessibilityResult<QPoint>::failure(AccessibilityError::AttributeUnsupported);
    AccessibilityResult<QSize> sizeResult = AccessibilityResult<QSize>::failure(AccessibilityError::AttributeUnsupported);

    QStringList valueWrites;
    QStringList selectedTextWrites;
    QList<TextRange> rangeWrites;
    mutable QList<TextRange> boundsRequests;
};

// The applications' focused elements, by process. An application that is not listed is not
// on the accessibility bus.
class FakeAccessibility final : public Accessibility {
public:
    bool isTrusted() const override { return trusted; }
    bool requestTrust() override
    {
        ++trustRequests;
        trustRequestThread = QThread::currentThread();
        return trusted;
    }
    AccessibilityResult<AccessibleElementPtr> focusedElement(qint64 pid) const override
    {
        focusRequests.append(pid);
        return applications.value(pid, AccessibilityResult<AccessibleElementPtr>::failure(AccessibilityError::NotImplemented));
    }
    AccessibilityResult<qint64> focusedApplication() const override { return focusedApp; }

    // The application `pid` answers with `element` as its focused element.
    void setFocusedElement(qint64 pid, AccessibleElementPtr element)
    {
        applications.insert(pid, {std::move(element), AccessibilityError::Success});
    }

    bool trusted = true;
    int trustRequests = 0;
    QThread* trustRequestThread = nullptr;
    QHash<qint64, AccessibilityResult<AccessibleElementPtr>> applications;
    AccessibilityResult<qint64> focusedApp = AccessibilityResult<qint64>::failure(AccessibilityError::NotImplemented);
    mutable QList<qint64> focusRequests;
};

} // namespace parlance
