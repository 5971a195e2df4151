#include "XTestKeys.h"

#include "platform/linux/DesktopX11.h"

#include <gtest/gtest.h>

#include <xcb/xtest.h>

namespace parlance::testing {

XTestKeys::XTestKeys()
{
    if (!x_.isValid())
        return;
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(x_.get(), &xcb_test_id);
    xtest_ = extension && extension->present;
}

XTestKeys::~XTestKeys()
{
    while (!down_.empty())
        releaseKeycode(*down_.begin());
    if (!isValid())
        return;
    for (const auto& [keysym, wasOn] : locksFound_)
        if (isLocked(keysym) != wasOn)
            tap(keysym);
}

bool XTestKeys::isLocked(xcb_keysym_t keysym) const
{
    xcb_connection_t* c = x_.get();
    const xcb_keycode_t key = keycode(keysym);
    XcbReply<xcb_get_modifier_mapping_reply_t> modifiers(
        xcb_get_modifier_mapping_reply(c, xcb_get_modifier_mapping(c), ErrorSink()));
    XcbReply<xcb_query_pointer_reply_t> pointer(xcb_query_pointer_reply(c, xcb_query_pointer(c, root()), ErrorSink()));
    if (key == 0 || !modifiers || !pointer)
        return false;
    const xcb_keycode_t* keycodes = xcb_get_modifier_mapping_keycodes(modifiers.get());
    // Eight modifiers (Shift, Lock, Control, Mod1 … Mod5), each with its keys.
    for (int modifier = 0; modifier < 8; ++modifier)
        for (int index = 0; index < modifiers->keycodes_per_modifier; ++index)
            if (keycodes[modifier * modifiers->keycodes_per_modifier + index] == key)
                return (pointer->mask & (1u << modifier)) != 0;
    return false;
}

bool XTestKeys::isValid() const
{
    return x_.isValid() && xtest_;
}

xcb_keycode_t XTestKeys::keycode(xcb_keysym_t keysym) const
{
    xcb_connection_t* c = x_.get();
    const xcb_setup_t* setup = xcb_get_setup(c);
    XcbReply<xcb_get_keyboard_mapping_reply_t> mapping(xcb_get_keyboard_mapping_reply(
        c, xcb_get_keyboard_mapping(c, setup->min_keycode, uint8_t(setup->max_keycode - setup->min_keycode + 1)),
        ErrorSink()));
    if (!mapping || mapping->keysyms_per_keycode == 0)
        return 0;
    const xcb_keysym_t* keysyms = xcb_get_keyboard_mapping_keysyms(mapping.get());
    const int count = xcb_get_keyboard_mapping_keysyms_length(mapping.get());
    for (int index = 0; index < count; index += mapping->keysyms_per_keycode)
        if (keysyms[index] == keysym)
            return xcb_keycode_t(setup->min_keycode + index / mapping->keysyms_per_keycode);
    return 0;
}

void XTestKeys::press(xcb_keysym_t keysym)
{
    pressKeycode(keycode(keysym));
}

void XTestKeys::release(xcb_keysym_t keysym)
{
    releaseKeycode(keycode(keysym));
}

void XTestKeys::tap(xcb_keysym_t keysym)
{
    const xcb_keycode_t key = keycode(keysym);
    pressKeycode(key);
    releaseKeycode(key);
}

void XTestKeys::pressKeycode(xcb_keycode_t keycode)
{
    for (const xcb_keysym_t lock : {keysyms::capsLock, keysyms::numLock})
        if (keycode == this->keycode(lock) && !locksFound_.contains(lock))
            locksFound_[lock] = isLocked(lock);
    fake(keycode, true);
    down_.insert(keycode);
}

void XTestKeys::releaseKeycode(xcb_keycode_t keycode)
{
    fake(keycode, false);
    down_.erase(keycode);
}

void XTestKeys::fake(xcb_keycode_t keycode, bool press)
{
    ASSERT_TRUE(isValid()) << "no XTest on the test desktop";
    ASSERT_NE(keycode, 0) << "the keymap lacks the key";
    xcb_test_fake_input(x_.get(), press ? XCB_KEY_PRESS : XCB_KEY_RELEASE, keycode, XCB_CURRENT_TIME,
                        XCB_WINDOW_NONE, 0, 0, 0);
    // A round trip: the server has handled the event when the answer comes.
    std::free(xcb_get_input_focus_reply(x_.get(), xcb_get_input_focus(x_.get()), ErrorSink()));
}

std::unique_ptr<TextFieldsProgram> startFocusedTextField(DesktopX11& desktop, TextFieldsProgram::Options options)
{
    auto program = std::make_unique<TextFieldsProgram>(std::move(options));
    QString error;
    if (!program->start(&error)) {
        ADD_FAILURE() << "the text-field program did not start: " << error.toStdString();
        return nullptr;
    }
    const auto isFront = [&] {
        const std::optional<AppRef> front = desktop.frontmostApplication();
        return front && front->pid == program->pid();
    };
    waitUntil([&] { return desktop.applicationForPid(program->pid()).has_value(); });
    desktop.activate(desktop.applicationForPid(program->pid()).value_or(AppRef{program->pid(), {}, {}}));
    if (!waitUntil(isFront)) {
        ADD_FAILURE() << "the program's window never came to the front";
        return nullptr;
    }
    program->focus(TextFieldsProgram::Field::Single);
    if (!waitUntil([&] { return program->read().value("focus").toString() == "single"; })) {
        ADD_FAILURE() << "the field never took the focus";
        return nullptr;
    }
    return program;
}

bool recordingPanelShown()
{
    // Asked of the server directly: a window that is only created, or hidden again, is no shown panel.
    const XcbConnection x;
    xcb_connection_t* c = x.get();
    if (!x.isValid())
        return false;
    const XcbReply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, x.root()), ErrorSink()));
    if (!tree)
        return false;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    for (int index = 0; index < xcb_query_tree_children_length(tree.get()); ++index) {
        const XcbReply<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, children[index]), ErrorSink()));
        const XcbReply<xcb_get_geometry_reply_t> geometry(
            xcb_get_geometry_reply(c, xcb_get_geometry(c, children[index]), ErrorSink()));
        // The panel's window: the pill and the line of words under it.
        if (attributes && geometry && attributes->map_state == XCB_MAP_STATE_VIEWABLE && geometry->width == 280 &&
            geometry->height == 82)
            return true;
    }
    return false;
}

bool audioServerRecording()
{
    QProcess outputs;
    outputs.start(QStringLiteral("pactl"), {QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("source-outputs")});
    outputs.waitForFinished(10000);
    return !outputs.readAllStandardOutput().trimmed().isEmpty();
}

} // namespace parlance::testing
