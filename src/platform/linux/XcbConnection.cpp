#include "platform/linux/XcbConnection.h"

#include <cstring>

namespace parlance {

XcbConnection::XcbConnection()
{
    int screenNumber = 0;
    connection_ = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(connection_))
        return;
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection_));
    for (int index = 0; index < screenNumber && screens.rem; ++index)
        xcb_screen_next(&screens);
    if (screens.rem)
        root_ = screens.data->root;
}

XcbConnection::~XcbConnection()
{
    xcb_disconnect(connection_);
}

bool XcbConnection::isValid() const
{
    return connection_ && !xcb_connection_has_error(connection_) && root_ != XCB_WINDOW_NONE;
}

void XcbConnection::internAtoms(std::initializer_list<const char*> names)
{
    if (!isValid())
        return;
    std::vector<xcb_intern_atom_cookie_t> cookies;
    for (const char* name : names)
        cookies.push_back(xcb_intern_atom(connection_, 0, static_cast<uint16_t>(std::strlen(name)), name));
    size_t index = 0;
    for (const char* name : names) {
        XcbReply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(connection_, cookies[index++], ErrorSink()));
        if (reply) {
            const QMutexLocker lock(&atomsMutex_);
            atoms_.insert(QByteArray(name), reply->atom);
        }
    }
}

xcb_atom_t XcbConnection::atom(const char* name) const
{
    {
        const QMutexLocker lock(&atomsMutex_);
        const auto found = atoms_.constFind(QByteArray(name));
        if (found != atoms_.constEnd())
            return *found;
    }
    if (!isValid())
        return XCB_ATOM_NONE;
    XcbReply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        connection_, xcb_intern_atom(connection_, 0, static_cast<uint16_t>(std::strlen(name)), name), ErrorSink()));
    const xcb_atom_t value = reply ? reply->atom : XCB_ATOM_NONE;
    const QMutexLocker lock(&atomsMutex_);
    atoms_.insert(QByteArray(name), value);
    return value;
}

std::vector<quint32> propertyCardinals(xcb_get_property_reply_t* reply)
{
    if (!reply || reply->format != 32)
        return {};
    const auto* values = static_cast<const quint32*>(xcb_get_property_value(reply));
    const int count = xcb_get_property_value_length(reply) / 4;
    return {values, values + count};
}

QByteArray propertyBytes(xcb_get_property_reply_t* reply)
{
    if (!reply || reply->format != 8)
        return {};
    return {static_cast<const char*>(xcb_get_property_value(reply)), xcb_get_property_value_length(reply)};
}

std::vector<quint32> XcbConnection::cardinals(xcb_window_t window, xcb_atom_t property, xcb_atom_t type) const
{
    if (!isValid())
        return {};
    XcbReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        connection_, xcb_get_property(connection_, 0, window, property, type, 0, 4096), ErrorSink()));
    return propertyCardinals(reply.get());
}

QByteArray XcbConnection::bytes(xcb_window_t window, xcb_atom_t property, xcb_atom_t type) const
{
    if (!isValid())
        return {};
    XcbReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        connection_, xcb_get_property(connection_, 0, window, property, type, 0, 4096), ErrorSink()));
    return propertyBytes(reply.get());
}

} // namespace parlance
