#pragma once

#include "platform/Accessibility.h"

#include <atspi/atspi.h>

#include <memory>

namespace parlance {

struct GObjectUnref {
    void operator()(gpointer object) const
    {
        if (object)
            g_object_unref(object);
    }
};

struct GFree {
    void operator()(gpointer memory) const { g_free(memory); }
};

// An owned reference to an AT-SPI object (an accessible or one of its interfaces).
template <typename T>
using AtspiRef = std::unique_ptr<T, GObjectUnref>;

// Memory that AT-SPI hands over (strings, rectangles, points, ranges).
template <typename T>
using AtspiMemory = std::unique_ptr<T, GFree>;

// Turns the error of one AT-SPI request into an error code and logs it with the request's
// name; frees the error. Success when there was none.
AccessibilityError takeAtspiError(GError*& error, const char* request);

} // namespace parlance
