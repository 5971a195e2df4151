#include "platform/linux/VirtualKeymap.h"

#include <algorithm>
#include <array>

namespace parlance {

namespace {

constexpr std::array fixedKeys = {VirtualKeymap::controlKey, VirtualKeymap::shiftKey, VirtualKeymap::returnKey,
                                  VirtualKeymap::vKey};

// The keys of the main block first (digits, letters, punctuation, space): applications treat
// every key as text, but these never as a function key.
constexpr std::array<std::pair<uint32_t, uint32_t>, 5> mainBlock = {
    {{2, 13}, {16, 27}, {30, 41}, {43, 53}, {57, 57}}};

bool isFixed(uint32_t code)
{
    return std::find(fixedKeys.begin(), fixedKeys.end(), code) != fixedKeys.end();
}

QByteArray keyName(uint32_t code)
{
    return "<K" + QByteArray::number(code + 8) + '>';
}

QByteArray keysymText(uint32_t keysym)
{
    return "0x" + QByteArray::number(keysym, 16);
}

} // namespace

VirtualKeymap::VirtualKeymap()
{
    std::vector<uint32_t> order;
    for (const auto& [first, last] : mainBlock)
        for (uint32_t code = first; code <= last; ++code)
            if (!isFixed(code))
                order.push_back(code);
    for (uint32_t code = 1; code <= highestKey; ++code)
        if (!isFixed(code) && std::find(order.begin(), order.end(), code) == order.end())
            order.push_back(code);
    freeCodes_.assign(order.rbegin(), order.rend());
}

int VirtualKeymap::characterCapacity()
{
    return int(highestKey) - int(fixedKeys.size());
}

VirtualKeymap::Key VirtualKeymap::keyFor(uint32_t keysym)
{
    ++uses_;
    if (keysym == 'v')
        return {vKey, false};
    if (const auto found = assigned_.find(keysym); found != assigned_.end()) {
        found->second.lastUse = uses_;
        return {found->second.code, false};
    }
    uint32_t code = 0;
    if (!freeCodes_.empty()) {
        code = freeCodes_.back();
        freeCodes_.pop_back();
    } else {
        const auto oldest = std::min_element(assigned_.begin(), assigned_.end(), [](const auto& a, const auto& b) {
            return a.second.lastUse < b.second.lastUse;
        });
        code = oldest->second.code;
        assigned_.erase(oldest);
    }
    assigned_[keysym] = {code, uses_};
    return {code, true};
}

QByteArray VirtualKeymap::text() const
{
    std::map<uint32_t, QByteArray> symbols = {{controlKey, "Control_L"}, {shiftKey, "Shift_L"},
                                              {returnKey, "Return"}, {vKey, "v, V"}};
    for (const auto& [keysym, assignment] : assigned_)
        symbols[assignment.code] = keysymText(keysym);

    QByteArray keycodes = "xkb_keycodes \"parlance\" {\n    minimum = 8;\n    maximum = 255;\n";
    QByteArray keys;
    for (const auto& [code, symbol] : symbols) {
        keycodes += "    " + keyName(code) + " = " + QByteArray::number(code + 8) + ";\n";
        keys += "    key " + keyName(code) + " { [ " + symbol + " ] };\n";
    }
    keycodes += "};\n";
    return "xkb_keymap {\n" + keycodes
           + "xkb_types \"parlance\" { include \"complete\" };\n"
             "xkb_compatibility \"parlance\" { include \"complete\" };\n"
             "xkb_symbols \"parlance\" {\n"
           + keys + "    modifier_map Control { " + keyName(controlKey) + " };\n    modifier_map Shift { "
           + keyName(shiftKey) + " };\n};\n};\n" + '\0';
}

} // namespace parlance
