#include "platform/linux/AccessibleElementAtspi.h"

#include <algorithm>

namespace parlance {

namespace {

// Extents that tell nothing: toolkits answer (0, 0, 0, 0) or (-1, -1, -1, -1) for offsets
// without a glyph.
bool isUsable(const QRect& rect)
{
    return rect.height() > 0 && rect.width() >= 0 && !(rect.x() == 0 && rect.y() == 0 && rect.width() == 0);
}

// Four integers answered as separate values (x, y, width, height).
std::optional<QRect> rectFrom(const QList<QVariant>& answers)
{
    if (answers.size() < 4)
        return std::nullopt;
    return QRect(answers.at(0).toInt(), answers.at(1).toInt(), answers.at(2).toInt(), answers.at(3).toInt());
}

template <typename T>
AccessibilityResult<T> failed(AccessibilityError error)
{
    return AccessibilityResult<T>::failure(error);
}

} // namespace

AccessibleElementAtspi::AccessibleElementAtspi(std::shared_ptr<AtspiBus> bus, AtspiObject object, bool utf16Offsets)
    : bus_(std::move(bus))
    , object_(std::move(object))
    , utf16Offsets_(utf16Offsets)
{
}

qsizetype AccessibleElementAtspi::toUtf16(const QString& text, int offset) const
{
    if (utf16Offsets_)
        return std::clamp<qsizetype>(offset, 0, text.size());
    qsizetype units = 0;
    for (int character = 0; character < offset && units < text.size(); ++character)
        units += (text.at(units).isHighSurrogate() && units + 1 < text.size()) ? 2 : 1;
    return units;
}

int AccessibleElementAtspi::toToolkit(const QString& text, qsizetype utf16Offset) const
{
    const qsizetype units = std::clamp<qsizetype>(utf16Offset, 0, text.size());
    if (utf16Offsets_)
        return int(units);
    int characters = 0;
    for (qsizetype index = 0; index < units; ++index, ++characters)
        if (text.at(index).isHighSurrogate() && index + 1 < text.size())
            ++index;
    return characters;
}

AccessibilityResult<QList<QVariant>> AccessibleElementAtspi::call(const QString& interface, const QString& method,
                                                                  const QList<QVariant>& arguments) const
{
    return bus_->call(object_, interface, method, arguments);
}

AccessibilityResult<int> AccessibleElementAtspi::intProperty(const QString& interface, const QString& name) const
{
    const AccessibilityResult<QVariant> answer = bus_->property(object_, interface, name);
    if (!answer.succeeded())
        return failed<int>(answer.error);
    return {answer.value->toInt(), {}};
}

AccessibilityResult<bool> AccessibleElementAtspi::offers(const QString& interface) const
{
    if (!interfaces_) {
        const AccessibilityResult<QList<QVariant>> answer = call(atspi::accessible, QStringLiteral("GetInterfaces"));
        if (!answer.succeeded())
            return failed<bool>(answer.error);
        interfaces_ = answer.value->value(0).toStringList();
    }
    return {interfaces_->contains(interface), {}};
}

AccessibilityResult<bool> AccessibleElementAtspi::answeredTrue(const QString& interface, const QString& method,
                                                               const QList<QVariant>& arguments) const
{
    const AccessibilityResult<QList<QVariant>> answer = call(interface, method, arguments);
    if (!answer.succeeded())
        return failed<bool>(answer.error);
    return {answer.value->value(0).toBool(), {}};
}

AccessibilityResult<QString> AccessibleElementAtspi::role() const
{
    const AccessibilityResult<QList<QVariant>> answer = call(atspi::accessible, QStringLiteral("GetRoleName"));
    if (!answer.succeeded())
        return failed<QString>(answer.error);
    return {answer.value->value(0).toString(), {}};
}

AccessibilityResult<bool> AccessibleElementAtspi::isEditable() const
{
    const AccessibilityResult<QList<QVariant>> answer = call(atspi::accessible, QStringLiteral("GetState"));
    if (!answer.succeeded())
        return failed<bool>(answer.error);
    return {AtspiBus::hasState(AtspiBus::toStateWords(answer.value->value(0)), AtspiState::Editable), {}};
}

AccessibilityResult<QString> AccessibleElementAtspi::fullText() const
{
    const AccessibilityResult<int> count = intProperty(atspi::text, QStringLiteral("CharacterCount"));
    if (!count.succeeded())
        return failed<QString>(count.error);
    const AccessibilityResult<QList<QVariant>> content = call(atspi::text, QStringLiteral("GetText"), {0, *count.value});
    if (!content.succeeded())
        return failed<QString>(content.error);
    return {content.value->value(0).toString(), {}};
}

AccessibilityResult<AccessibleElementAtspi::TextState> AccessibleElementAtspi::readText() const
{
    TextState state;
    const AccessibilityResult<int> count = intProperty(atspi::text, QStringLiteral("CharacterCount"));
    if (!count.succeeded())
        return failed<TextState>(count.error);
    state.count = *count.value;
    const AccessibilityResult<QList<QVariant>> content = call(atspi::text, QStringLiteral("GetText"), {0, state.count});
    if (!content.succeeded())
        return failed<TextState>(content.error);
    state.text = content.value->value(0).toString();

    const AccessibilityResult<QList<QVariant>> selections = call(atspi::text, QStringLiteral("GetNSelections"));
    if (!selections.succeeded())
        return failed<TextState>(selections.error);
    if (selections.value->value(0).toInt() > 0) {
        const AccessibilityResult<QList<QVariant>> range = call(atspi::text, QStringLiteral("GetSelection"), {0});
        if (!range.succeeded())
            return failed<TextState>(range.error);
        if (range.value->size() < 2)
            return failed<TextState>(AccessibilityError::Failure);
        const int first = range.value->at(0).toInt();
        const int second = range.value->at(1).toInt();
        state.start = std::min(first, second);
        state.end = std::max(first, second);
    } else {
        const AccessibilityResult<int> caret = intProperty(atspi::text, QStringLiteral("CaretOffset"));
        if (!caret.succeeded())
            return failed<TextState>(caret.error);
        state.start = state.end = *caret.value;
    }
    state.start = std::clamp(state.start, 0, state.count);
    state.end = std::clamp(state.end, state.start, state.count);
    return {state, {}};
}

AccessibilityResult<QVariant> AccessibleElementAtspi::value() const
{
    const AccessibilityResult<bool> hasText = offers(atspi::text);
    if (!hasText.succeeded())
        return failed<QVariant>(hasText.error);
    if (*hasText.value) {
        const AccessibilityResult<QString> text = fullText();
        if (!text.succeeded())
            return failed<QVariant>(text.error);
        return {QVariant(*text.value), {}};
    }
    if (offers(atspi::value).value.value_or(false)) {
        const AccessibilityResult<QVariant> current = bus_->property(object_, atspi::value, QStringLiteral("CurrentValue"));
        if (!current.succeeded())
            return current;
        return {QVariant(current.value->toDouble()), {}};
    }
    return failed<QVariant>(AccessibilityError::AttributeUnsupported);
}

AccessibilityError AccessibleElementAtspi::setValue(const QString& value)
{
    const AccessibilityResult<bool> editable = offers(atspi::editableText);
    if (!editable.succeeded())
        return editable.error;
    if (!*editable.value)
        return AccessibilityError::AttributeUnsupported;
    const AccessibilityResult<bool> done = answeredTrue(atspi::editableText, QStringLiteral("SetTextContents"), {value});
    if (!done.succeeded())
        return done.error;
    return *done.value ? AccessibilityError::Success : AccessibilityError::Failure;
}

AccessibilityResult<QString> AccessibleElementAtspi::selectedText() const
{
    const AccessibilityResult<bool> hasText = offers(atspi::text);
    if (!hasText.succeeded())
        return failed<QString>(hasText.error);
    if (!*hasText.value)
        return failed<QString>(AccessibilityError::AttributeUnsupported);
    const AccessibilityResult<TextState> state = readText();
    if (!state.succeeded())
        return failed<QString>(state.error);
    const qsizetype start = toUtf16(state.value->text, state.value->start);
    return {state.value->text.mid(start, toUtf16(state.value->text, state.value->end) - start), {}};
}

AccessibilityResult<bool> AccessibleElementAtspi::canSetSelectedText() const
{
    const AccessibilityResult<bool> hasText = offers(atspi::text);
    if (!hasText.succeeded())
        return hasText;
    if (!*hasText.value || !offers(atspi::editableText).value.value_or(false))
        return {false, {}};
    return isEditable();
}

AccessibilityError AccessibleElementAtspi::setSelectedText(const QString& inserted)
{
    const AccessibilityResult<bool> settable = canSetSelectedText();
    if (!settable.succeeded())
        return settable.error;
    if (!*settable.value)
        return AccessibilityError::AttributeUnsupported;
    const AccessibilityResult<TextState> state = readText();
    if (!state.succeeded())
        return state.error;
    if (state.value->end > state.value->start) {
        const AccessibilityResult<QList<QVariant>> deleted =
            call(atspi::editableText, QStringLiteral("DeleteText"), {state.value->start, state.value->end});
        if (!deleted.succeeded())
            return deleted.error;
    }
    const QByteArray utf8 = inserted.toUtf8();
    const int length = utf16Offsets_ ? int(inserted.size()) : int(utf8.size());
    const AccessibilityResult<bool> done =
        answeredTrue(atspi::editableText, QStringLiteral("InsertText"), {state.value->start, inserted, length});
    if (!done.succeeded())
        return done.error;
    if (!*done.value)
        return AccessibilityError::Failure;
    // The caret goes behind the inserted text, as after typing it; a refusal changes nothing inserted.
    call(atspi::text, QStringLiteral("SetCaretOffset"), {state.value->start + toToolkit(inserted, inserted.size())});
    return AccessibilityError::Success;
}

AccessibilityResult<TextRange> AccessibleElementAtspi::selectedRange() const
{
    const AccessibilityResult<bool> hasText = offers(atspi::text);
    if (!hasText.succeeded())
        return failed<TextRange>(hasText.error);
    if (!*hasText.value)
        return failed<TextRange>(AccessibilityError::AttributeUnsupported);
    const AccessibilityResult<TextState> state = readText();
    if (!state.succeeded())
        return failed<TextRange>(state.error);
    const qsizetype start = toUtf16(state.value->text, state.value->start);
    return {TextRange{start, toUtf16(state.value->text, state.value->end) - start}, {}};
}

AccessibilityError AccessibleElementAtspi::setSelectedRange(const TextRange& range)
{
    const AccessibilityResult<bool> hasText = offers(atspi::text);
    if (!hasText.succeeded())
        return hasText.error;
    if (!*hasText.value)
        return AccessibilityError::AttributeUnsupported;
    const AccessibilityResult<TextState> state = readText();
    if (!state.succeeded())
        return state.error;
    const int start = toToolkit(state.value->text, range.location);
    const int end = toToolkit(state.value->text, range.location + range.length);
    const bool hadSelection = state.value->end > state.value->start;
    const AccessibilityResult<bool> done =
        end == start   ? answeredTrue(atspi::text, QStringLiteral("SetCaretOffset"), {start})
        : hadSelection ? answeredTrue(atspi::text, QStringLiteral("SetSelection"), {0, start, end})
                       : answeredTrue(atspi::text, QStringLiteral("AddSelection"), {start, end});
    if (!done.succeeded())
        return done.error;
    return *done.value ? AccessibilityError::Success : AccessibilityError::Failure;
}

AccessibilityResult<QRect> AccessibleElementAtspi::insertionPointBounds() const
{
    const AccessibilityResult<bool> hasText = offers(atspi::text);
    if (!hasText.succeeded())
        return failed<QRect>(hasText.error);
    if (!*hasText.value)
        return failed<QRect>(AccessibilityError::AttributeUnsupported);
    const AccessibilityResult<int> count = intProperty(atspi::text, QStringLiteral("CharacterCount"));
    if (!count.succeeded())
        return failed<QRect>(count.error);
    const AccessibilityResult<int> caret = intProperty(atspi::text, QStringLiteral("CaretOffset"));
    if (!caret.succeeded())
        return failed<QRect>(caret.error);
    if (*count.value <= 0 || *caret.value < 0)
        return {std::nullopt, {}};

    // The caret is a line at the left edge of the character behind it, or at the right edge of
    // the last character when it stands at the end (where toolkits give no extents).
    const bool atEnd = *caret.value >= *count.value;
    const AccessibilityResult<QList<QVariant>> answer =
        call(atspi::text, QStringLiteral("GetCharacterExtents"),
             {atEnd ? *count.value - 1 : *caret.value, atspi::screenCoordinates});
    if (!answer.succeeded())
        return failed<QRect>(answer.error);
    const std::optional<QRect> extents = rectFrom(*answer.value);
    if (!extents || !isUsable(*extents))
        return {std::nullopt, {}};
    return {QRect(atEnd ? extents->x() + extents->width() : extents->x(), extents->y(), 1, extents->height()), {}};
}

AccessibilityResult<QRect> AccessibleElementAtspi::boundsForRange(const TextRange& range) const
{
    const AccessibilityResult<bool> hasText = offers(atspi::text);
    if (!hasText.succeeded())
        return failed<QRect>(hasText.error);
    if (!*hasText.value)
        return failed<QRect>(AccessibilityError::AttributeUnsupported);
    const AccessibilityResult<QString> text = fullText();
    if (!text.succeeded())
        return failed<QRect>(text.error);
    const AccessibilityResult<QList<QVariant>> answer =
        call(atspi::text, QStringLiteral("GetRangeExtents"),
             {toToolkit(*text.value, range.location), toToolkit(*text.value, range.location + range.length),
              atspi::screenCoordinates});
    if (!answer.succeeded())
        return failed<QRect>(answer.error);
    const std::optional<QRect> extents = rectFrom(*answer.value);
    if (!extents || !isUsable(*extents))
        return {std::nullopt, {}};
    return {*extents, {}};
}

AccessibilityResult<QPoint> AccessibleElementAtspi::position() const
{
    const AccessibilityResult<bool> hasComponent = offers(atspi::component);
    if (!hasComponent.succeeded())
        return failed<QPoint>(hasComponent.error);
    if (!*hasComponent.value)
        return failed<QPoint>(AccessibilityError::AttributeUnsupported);
    const AccessibilityResult<QList<QVariant>> answer =
        call(atspi::component, QStringLiteral("GetPosition"), {atspi::screenCoordinates});
    if (!answer.succeeded())
        return failed<QPoint>(answer.error);
    if (answer.value->size() < 2)
        return failed<QPoint>(AccessibilityError::Failure);
    return {QPoint(answer.value->at(0).toInt(), answer.value->at(1).toInt()), {}};
}

AccessibilityResult<QSize> AccessibleElementAtspi::size() const
{
    const AccessibilityResult<bool> hasComponent = offers(atspi::component);
    if (!hasComponent.succeeded())
        return failed<QSize>(hasComponent.error);
    if (!*hasComponent.value)
        return failed<QSize>(AccessibilityError::AttributeUnsupported);
    const AccessibilityResult<QList<QVariant>> answer = call(atspi::component, QStringLiteral("GetSize"));
    if (!answer.succeeded())
        return failed<QSize>(answer.error);
    if (answer.value->size() < 2)
        return failed<QSize>(AccessibilityError::Failure);
    return {QSize(answer.value->at(0).toInt(), answer.value->at(1).toInt()), {}};
}

} // namespace parlance
