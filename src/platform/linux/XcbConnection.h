#pragma once

#include <QByteArray>
#include <QHash>
#include <QMutex>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

namespace parlance {

struct FreeDeleter {
    void operator()(void* pointer) const { std::free(pointer); }
};

// A reply of the X server, freed with free() as xcb asks.
template <typename T>
using XcbReply = std::unique_ptr<T, FreeDeleter>;

// Takes the error of one request and drops it (a window that has gone is normal); without it
// xcb would put the error among the events.
class ErrorSink final {
public:
    ErrorSink() = default;
    ErrorSink(const ErrorSink&) = delete;
    ~ErrorSink() { std::free(error_); }
    operator xcb_generic_error_t**() { return &error_; }
    bool failed() const { return error_ != nullptr; }
    int code() const { return error_ ? error_->error_code : 0; }

private:
    xcb_generic_error_t* error_ = nullptr;
};

// A connection of its own to the X server, apart from Qt's, with the atoms it has asked for.
// Requests fail quietly (an empty reply) when the server has gone or the window is gone. xcb
// connections may be used from several threads; so may the atom cache.
class XcbConnection final {
public:
    XcbConnection();
    ~XcbConnection();
    XcbConnection(const XcbConnection&) = delete;
    XcbConnection& operator=(const XcbConnection&) = delete;

    bool isValid() const;
    xcb_connection_t* get() const { return connection_; }
    xcb_window_t root() const { return root_; }

    xcb_atom_t atom(const char* name) const;
    // Interns many atoms with one round trip.
    void internAtoms(std::initializer_list<const char*> names);

    // Property values of 32-bit items (windows, atoms, cardinals) and of text.
    std::vector<quint32> cardinals(xcb_window_t window, xcb_atom_t property, xcb_atom_t type) const;
    QByteArray bytes(xcb_window_t window, xcb_atom_t property, xcb_atom_t type) const;

private:
    xcb_connection_t* connection_ = nullptr;
    xcb_window_t root_ = XCB_WINDOW_NONE;
    mutable QMutex atomsMutex_;
    mutable QHash<QByteArray, xcb_atom_t> atoms_;
};

std::vector<quint32> propertyCardinals(xcb_get_property_reply_t* reply);
QByteArray propertyBytes(xcb_get_property_reply_t* reply);

} // namespace parlance
