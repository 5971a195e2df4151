#include "platform/linux/AccessibleElementAtspi.h"

#include <algorithm>

namespace parlance {

namespace {

// Extents that tell nothing: toolkits answer (0, 0, 0, 0) or (-1, -1, -1, -1) for offsets
// without a glyph.
bool isUsable(const AtspiRect* rect)
{
    return rect && rect->height > 0 && rect->width >= 0 && !(rect->x == 0 && rect->y == 0 && rect->width == 0);
}

} // namespace

AccessibleElementAtspi::AccessibleElementAtspi(AtspiRef<AtspiAccessible> object, bool utf16Offsets)
    : object_(std::move(object))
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

AccessibilityError AccessibleElementAtspi::aliveOrError() const
{
    // libatspi answers requests to an application that has left the bus with empty values and
    // no error; the bus itself knows whether the application's connection is still there.
    GError* error = nullptr;
    atspi_accessible_get_process_id(object_.get(), &error);
    return takeAtspiError(error, "GetConnectionUnixProcessID");
}

AccessibilityResult<QString> AccessibleElementAtspi::role() const
{
    if (const AccessibilityError gone = aliveOrError(); gone != AccessibilityError::Success)
        return AccessibilityResult<QString>::failure(gone);
    GError* error = nullptr;
    AtspiMemory<gchar> name(atspi_accessible_get_role_name(object_.get(), &error));
    if (const AccessibilityError code = takeAtspiError(error, "GetRoleName"); code != AccessibilityError::Success)
        return AccessibilityResult<QString>::failure(code);
    return {QString::fromUtf8(name.get()), {}};
}

AccessibilityResult<bool> AccessibleElementAtspi::isEditable() const
{
    if (const AccessibilityError gone = aliveOrError(); gone != AccessibilityError::Success)
        return AccessibilityResult<bool>::failure(gone);
    AtspiRef<AtspiStateSet> states(atspi_accessible_get_state_set(object_.get()));
    if (!states)
        return AccessibilityResult<bool>::failure(AccessibilityError::Failure);
    return {bool(atspi_state_set_contains(states.get(), ATSPI_STATE_EDITABLE)), {}};
}

AccessibilityResult<AccessibleElementAtspi::TextState> AccessibleElementAtspi::readText(AtspiText* text) const
{
    GError* error = nullptr;
    TextState state;
    state.count = atspi_text_get_character_count(text, &error);
    if (const AccessibilityError code = takeAtspiError(error, "GetCharacterCount"); code != AccessibilityError::Success)
        return AccessibilityResult<TextState>::failure(code);
    AtspiMemory<gchar> content(atspi_text_get_text(text, 0, state.count, &error));
    if (const AccessibilityError code = takeAtspiError(error, "GetText"); code != AccessibilityError::Success)
        return AccessibilityResult<TextState>::failure(code);
    state.text = QString::fromUtf8(content.get());

    const int selections = atspi_text_get_n_selections(text, &error);
    if (const AccessibilityError code = takeAtspiError(error, "GetNSelections"); code != AccessibilityError::Success)
        return AccessibilityResult<TextState>::failure(code);
    if (selections > 0) {
        AtspiMemory<AtspiRange> range(atspi_text_get_selection(text, 0, &error));
        if (const AccessibilityError code = takeAtspiError(error, "GetSelection"); code != AccessibilityError::Success)
            return AccessibilityResult<TextState>::failure(code);
        if (!range)
            return AccessibilityResult<TextState>::failure(AccessibilityError::Failure);
        state.start = std::min(range->start_offset, range->end_offset);
        state.end = std::max(range->start_offset, range->end_offset);
    } else {
        state.start = state.end = atspi_text_get_caret_offset(text, &error);
        if (const AccessibilityError code = takeAtspiError(error, "GetCaretOffset"); code != AccessibilityError::Success)
            return AccessibilityResult<TextState>::failure(code);
    }
    state.start = std::clamp(state.start, 0, state.count);
    state.end = std::clamp(state.end, state.start, state.count);
    return {state, {}};
}

AccessibilityResult<QVariant> AccessibleElementAtspi::value() const
{
    if (const AccessibilityError gone = aliveOrError(); gone != AccessibilityError::Success)
        return AccessibilityResult<QVariant>::failure(gone);
    if (AtspiRef<AtspiText> text{atspi_accessible_get_text_iface(object_.get())}) {
        GError* error = nullptr;
        const int count = atspi_text_get_character_count(text.get(), &error);
        if (const AccessibilityError code = takeAtspiError(error, "GetCharacterCount"); code != AccessibilityError::Success)
            return AccessibilityResult<QVariant>::failure(code);
        AtspiMemory<gchar> content(atspi_text_get_text(text.get(), 0, count, &error));
        if (const AccessibilityError code = takeAtspiError(error, "GetText"); code != AccessibilityError::Success)
            return AccessibilityResult<QVariant>::failure(code);
        return {QVariant(QString::fromUtf8(content.get())), {}};
    }
    if (AtspiRef<AtspiValue> number{atspi_accessible_get_value_iface(object_.get())}) {
        GError* error = nullptr;
        const double current = atspi_value_get_current_value(number.get(), &error);
        if (const AccessibilityError code = takeAtspiError(error, "GetCurrentValue"); code != AccessibilityError::Success)
            return AccessibilityResult<QVariant>::failure(code);
        return {QVariant(current), {}};
    }
    return AccessibilityResult<QVariant>::failure(AccessibilityError::AttributeUnsupported);
}

AccessibilityError AccessibleElementAtspi::setValue(const QString& value)
{
    if (const AccessibilityError gone = aliveOrError(); gone != AccessibilityError::Success)
        return gone;
    AtspiRef<AtspiEditableText> editable(atspi_accessible_get_editable_text_iface(object_.get()));
    if (!editable)
        return AccessibilityError::AttributeUnsupported;
    GError* error = nullptr;
    const bool done = atspi_editable_text_set_text_contents(editable.get(), value.toUtf8().constData(), &error);
    const AccessibilityError code = takeAtspiError(error, "SetTextContents");
    return code != AccessibilityError::Success ? code : done ? AccessibilityError::Success : AccessibilityError::Failure;
}

AccessibilityResult<QString> AccessibleElementAtspi::selectedText() const
{
    if (const AccessibilityError gone = aliveOrError(); gone != AccessibilityError::Success)
        return AccessibilityResult<QString>::failure(gone);
    AtspiRef<AtspiText> text(atspi_accessible_get_text_iface(object_.get()));
    if (!text)
        return AccessibilityResult<QString>::failure(AccessibilityError::AttributeUnsupported);
    const AccessibilityResult<TextState> state = readText(text.get());
    if (!state.succeeded())
        return AccessibilityResult<QString>::failure(state.error);
    const qsizetype start = toUtf16(state.value->text, state.value->start);
    return {state.value->text.mid(start, toUtf16(state.value->text, state.value->end) - start), {}};
}

AccessibilityResult<bool> AccessibleElementAtspi::canSetSelectedText() const
{
    if (const AccessibilityError gone = aliveOrError(); gone != AccessibilityError::Success)
        return AccessibilityResult<bool>::failure(gone);
    AtspiRef<AtspiText> text(atspi_accessible_get_text_iface(object_.get()));
    AtspiRef<AtspiEditableText> editable(atspi_accessible_get_editable_text_iface(object_.get()));
    if (!text || !editable)
        return {false, {}};
    return isEditable();
}

AccessibilityError AccessibleElementAtspi::setSelectedText(const QString& inserted)
{
    if (const AccessibilityError gone = aliveOrError(); gone != AccessibilityError::Success)
        return gone;
    AtspiRef<AtspiText> text(atspi_accessible_get_text_iface(object_.get()));
    AtspiRef<AtspiEditableText> editable(atspi_accessible_get_editable_text_iface(object_.get()));
    if (!text || !editable)
        return AccessibilityError::AttributeUnsupported;
    const AccessibilityResult<TextState> state = readText(text.get());
    if (!state.succeeded())
        return state.error;
    GError* error = nullptr;
    if (state.value->end > state.value->start) {
        atspi_editable_text_delete_text(editable.get(), state.value->start, state.value->end, &error);
        if (const AccessibilityError code = takeAtspiError(error, "DeleteText"); code != AccessibilityError::Success)
            return code;
    }
    const QByteArray utf8 = inserted.toUtf8();
    const int length = utf16Offsets_ ? int(inserted.size()) : int(utf8.size());
    const bool done = atspi_editable_text_insert_text(editable.get(), state.value->start, utf8.constData(), length, &error);
    if (const AccessibilityError code = takeAtspiError(error, "InsertText"); code != AccessibilityError::Success)
        return code;
    if (!done)
        return AccessibilityError::Failure;
    // The caret goes behind the inserted text, as after typing it; a refusal changes nothing inserted.
    atspi_text_set_caret_offset(text.get(), state.value->start + toToolkit(inserted, inserted.size()), &error);
    takeAtspiError(error, "SetCaretOffset");
    return AccessibilityError::Success;
}

AccessibilityResult<TextRange> AccessibleElementAtspi::selectedRange() const
{
    if (const AccessibilityError gone = aliveOrError(); gone != AccessibilityError::Success)
        return AccessibilityResult<TextRange>::failure(gone);
    AtspiRef<AtspiText> text(atspi_accessible_get_text_iface(object_.get()));
    if (!text)
        return AccessibilityResult<TextRange>::failure(AccessibilityError::AttributeUnsupported);
    const AccessibilityResult<TextState> state = readText(text.get());
    if (!state.succeeded())
        return AccessibilityResult<TextRange>::failure(state.error);
    const qsizetype start = toUtf16(state.value->text, state.value->start);
    return {TextRange{start, toUtf16(state.value->text, state.value->end) - start}, {}};
}

AccessibilityError AccessibleElementAtspi::setSelectedRange(const TextRange& range)
{
    if (const AccessibilityError gone = aliveOrError(); gone != AccessibilityError::Success)
        return gone;
    AtspiRef<AtspiText> text(atspi_accessible_get_text_iface(object_.get()));
    if (!text)
        return AccessibilityError::AttributeUnsupported;
    const AccessibilityResult<TextState> state = readText(text.get());
    if (!state.succeeded())
        return state.error;
    const int start = toToolkit(state.value->text, range.location);
    const int end = toToolkit(state.value->text, range.location + range.length);
    GError* error = nullptr;
    bool done = false;
    if (end == start) {
        done = atspi_text_set_caret_offset(text.get(), start, &error);
        if (const AccessibilityError code = takeAtspiError(error, "SetCaretOffset"); code != AccessibilityError::Success)
            return code;
        return done ? AccessibilityError::Success : AccessibilityError::Failure;
    }
    const bool hadSelection = state.value->end > state.value->start;
    done = hadSelection ? atspi_text_set_selection(text.get(), 0, start, end, &error)
                        : atspi_text_add_selection(text.get(), start, end, &error);
    if (const AccessibilityError code = takeAtspiError(error, "SetSelection"); code != AccessibilityError::Success)
        return code;
    return done ? AccessibilityError::Success : AccessibilityError::Failure;
}

AccessibilityResult<QRect> AccessibleElementAtspi::insertionPointBounds() const
{
    if (const AccessibilityError gone = aliveOrError(); gone != AccessibilityError::Success)
        return AccessibilityResult<QRect>::failure(gone);
    AtspiRef<AtspiText> text(atspi_accessible_get_text_iface(object_.get()));
    if (!text)
        return AccessibilityResult<QRect>::failure(AccessibilityError::AttributeUnsupported);
    GError* error = nullptr;
    const int count = atspi_text_get_character_count(text.get(), &error);
    if (const AccessibilityError code = takeAtspiError(error, "GetCharacterCount"); code != AccessibilityError::Success)
        return AccessibilityResult<QRect>::failure(code);
    const int caret = atspi_text_get_caret_offset(text.get(), &error);
    if (const AccessibilityError code = takeAtspiError(error, "GetCaretOffset"); code != AccessibilityError::Success)
        return AccessibilityResult<QRect>::failure(code);
    if (count <= 0 || caret < 0)
        return {std::nullopt, {}};

    // The caret is a line at the left edge of the character behind it, or at the right edge of
    // the last character when it stands at the end (where toolkits give no extents).
    const bool atEnd = caret >= count;
    AtspiMemory<AtspiRect> extents(
        atspi_text_get_character_extents(text.get(), atEnd ? count - 1 : caret, ATSPI_COORD_TYPE_SCREEN, &error));
    if (const AccessibilityError code = takeAtspiError(error, "GetCharacterExtents"); code != AccessibilityError::Success)
        return AccessibilityResult<QRect>::failure(code);
    if (!isUsable(extents.get()))
        return {std::nullopt, {}};
    return {QRect(atEnd ? extents->x + extents->width : extents->x, extents->y, 1, extents->height), {}};
}

AccessibilityResult<QRect> AccessibleElementAtspi::boundsForRange(const TextRange& range) const
{
    if (const AccessibilityError gone = aliveOrError(); gone != AccessibilityError::Success)
        return AccessibilityResult<QRect>::failure(gone);
    AtspiRef<AtspiText> text(atspi_accessible_get_text_iface(object_.get()));
    if (!text)
        return AccessibilityResult<QRect>::failure(AccessibilityError::AttributeUnsupported);
    const AccessibilityResult<TextState> state = readText(text.get());
    if (!state.succeeded())
        return AccessibilityResult<QRect>::failure(state.error);
    GError* error = nullptr;
    AtspiMemory<AtspiRect> extents(atspi_text_get_range_extents(
        text.get(), toToolkit(state.value->text, range.location),
        toToolkit(state.value->text, range.location + range.length), ATSPI_COORD_TYPE_SCREEN, &error));
    if (const AccessibilityError code = takeAtspiError(error, "GetRangeExtents"); code != AccessibilityError::Success)
        return AccessibilityResult<QRect>::failure(code);
    if (!isUsable(extents.get()))
        return {std::nullopt, {}};
    return {QRect(extents->x, extents->y, extents->width, extents->height), {}};
}

AccessibilityResult<QPoint> AccessibleElementAtspi::position() const
{
    if (const AccessibilityError gone = aliveOrError(); gone != AccessibilityError::Success)
        return AccessibilityResult<QPoint>::failure(gone);
    AtspiRef<AtspiComponent> component(atspi_accessible_get_component_iface(object_.get()));
    if (!component)
        return AccessibilityResult<QPoint>::failure(AccessibilityError::AttributeUnsupported);
    GError* error = nullptr;
    AtspiMemory<AtspiPoint> point(atspi_component_get_position(component.get(), ATSPI_COORD_TYPE_SCREEN, &error));
    if (const AccessibilityError code = takeAtspiError(error, "GetPosition"); code != AccessibilityError::Success)
        return AccessibilityResult<QPoint>::failure(code);
    if (!point)
        return AccessibilityResult<QPoint>::failure(AccessibilityError::Failure);
    return {QPoint(point->x, point->y), {}};
}

AccessibilityResult<QSize> AccessibleElementAtspi::size() const
{
    if (const AccessibilityError gone = aliveOrError(); gone != AccessibilityError::Success)
        return AccessibilityResult<QSize>::failure(gone);
    AtspiRef<AtspiComponent> component(atspi_accessible_get_component_iface(object_.get()));
    if (!component)
        return AccessibilityResult<QSize>::failure(AccessibilityError::AttributeUnsupported);
    GError* error = nullptr;
    AtspiMemory<AtspiPoint> extent(atspi_component_get_size(component.get(), &error));
    if (const AccessibilityError code = takeAtspiError(error, "GetSize"); code != AccessibilityError::Success)
        return AccessibilityResult<QSize>::failure(code);
    if (!extent)
        return AccessibilityResult<QSize>::failure(AccessibilityError::Failure);
    return {QSize(extent->x, extent->y), {}};
}

} // namespace parlance
