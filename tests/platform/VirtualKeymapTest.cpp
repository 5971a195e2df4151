// The virtual keyboard's keymap, compiled with libxkbcommon as the compositor compiles it.
#include "platform/linux/Keysyms.h"
#include "platform/linux/VirtualKeymap.h"

#include <QList>
#include <QString>

#include <xkbcommon/xkbcommon.h>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>

namespace parlance {
namespace {

struct CompiledKeymap {
    std::unique_ptr<xkb_context, decltype(&xkb_context_unref)> context{xkb_context_new(XKB_CONTEXT_NO_FLAGS),
                                                                        &xkb_context_unref};
    std::unique_ptr<xkb_keymap, decltype(&xkb_keymap_unref)> keymap{nullptr, &xkb_keymap_unref};

    explicit CompiledKeymap(const VirtualKeymap& source)
    {
        const QByteArray text = source.text();
        EXPECT_EQ(text.back(), '\0');
        keymap.reset(xkb_keymap_new_from_string(context.get(), text.constData(), XKB_KEYMAP_FORMAT_TEXT_V1,
                                                XKB_KEYMAP_COMPILE_NO_FLAGS));
    }

    // The keysym of an evdev key at `level` of the first layout; 0 when it has none.
    xkb_keysym_t keysym(uint32_t code, int level = 0) const
    {
        const xkb_keysym_t* keysyms = nullptr;
        const int count = xkb_keymap_key_get_syms_by_level(keymap.get(), code + 8, 0, level, &keysyms);
        return count == 1 ? keysyms[0] : 0;
    }
};

uint32_t keysymOf(char32_t character)
{
    return keysymForCharacter(character).value_or(0);
}

TEST(VirtualKeymapTest, HoldsThePasteChordAndTheLineBreakWhereTheModifierMasksSayTheyAre)
{
    const VirtualKeymap keymap;
    const CompiledKeymap compiled(keymap);
    ASSERT_TRUE(compiled.keymap);
    EXPECT_EQ(compiled.keysym(VirtualKeymap::controlKey), xkb_keysym_t(XKB_KEY_Control_L));
    EXPECT_EQ(compiled.keysym(VirtualKeymap::shiftKey), xkb_keysym_t(XKB_KEY_Shift_L));
    EXPECT_EQ(compiled.keysym(VirtualKeymap::returnKey), xkb_keysym_t(XKB_KEY_Return));
    EXPECT_EQ(compiled.keysym(VirtualKeymap::vKey), xkb_keysym_t(XKB_KEY_v));
    EXPECT_EQ(compiled.keysym(VirtualKeymap::vKey, 1), xkb_keysym_t(XKB_KEY_V)); // Ctrl+Shift+V in terminals
    EXPECT_EQ(1u << xkb_keymap_mod_get_index(compiled.keymap.get(), XKB_MOD_NAME_CTRL), VirtualKeymap::controlMask);
    EXPECT_EQ(1u << xkb_keymap_mod_get_index(compiled.keymap.get(), XKB_MOD_NAME_SHIFT), VirtualKeymap::shiftMask);

    // The modifier keys act as modifiers.
    std::unique_ptr<xkb_state, decltype(&xkb_state_unref)> state(xkb_state_new(compiled.keymap.get()), &xkb_state_unref);
    xkb_state_update_key(state.get(), VirtualKeymap::controlKey + 8, XKB_KEY_DOWN);
    EXPECT_EQ(xkb_state_serialize_mods(state.get(), XKB_STATE_MODS_DEPRESSED), VirtualKeymap::controlMask);
}

TEST(VirtualKeymapTest, GivesEveryCharacterAKeyThatTypesItAndReusesIt)
{
    VirtualKeymap keymap;
    const QString text = QStringLiteral("Café ✓ 日本 naïve\t😀");
    std::map<char32_t, uint32_t> keys;
    for (const char32_t character : text.toUcs4()) {
        const VirtualKeymap::Key key = keymap.keyFor(keysymOf(character));
        const auto known = keys.find(character);
        if (known == keys.end()) {
            // 'v' has its fixed key; every other new character changes the keymap.
            EXPECT_EQ(key.keymapChanged, character != U'v') << uint32_t(character);
            keys[character] = key.code;
        } else {
            EXPECT_FALSE(key.keymapChanged) << uint32_t(character);
            EXPECT_EQ(key.code, known->second) << uint32_t(character);
        }
    }

    const CompiledKeymap compiled(keymap);
    ASSERT_TRUE(compiled.keymap);
    std::set<uint32_t> codes;
    for (const auto& [character, code] : keys) {
        EXPECT_NE(code, 0u) << "code 0 is dropped by some applications";
        EXPECT_LE(code, VirtualKeymap::highestKey);
        EXPECT_EQ(xkb_keysym_to_utf32(compiled.keysym(code)), uint32_t(character == U'\t' ? U'\t' : character))
            << uint32_t(character);
        codes.insert(code);
    }
    EXPECT_EQ(codes.size(), keys.size());
    for (const uint32_t fixed : {VirtualKeymap::controlKey, VirtualKeymap::shiftKey, VirtualKeymap::returnKey})
        EXPECT_FALSE(codes.contains(fixed));
}

TEST(VirtualKeymapTest, LongTextsTakeBackTheKeysUsedLongestAgo)
{
    VirtualKeymap keymap;
    const int capacity = VirtualKeymap::characterCapacity();
    const uint32_t reused = keysymOf(U'é');
    const uint32_t reusedCode = keymap.keyFor(reused).code;
    const auto ideograph = [](int index) { return keysymOf(char32_t(U'一' + index)); };
    std::map<uint32_t, uint32_t> codeOf; // by keysym
    // Twice as many different characters as there are keys, with é typed again now and then.
    for (int index = 0; index < 2 * capacity; ++index) {
        const VirtualKeymap::Key key = keymap.keyFor(ideograph(index));
        EXPECT_TRUE(key.keymapChanged);
        EXPECT_NE(key.code, 0u);
        codeOf[ideograph(index)] = key.code;
        if (index % 10 == 0)
            EXPECT_EQ(keymap.keyFor(reused).code, reusedCode) << "a character in use keeps its key";
    }

    const CompiledKeymap compiled(keymap);
    ASSERT_TRUE(compiled.keymap);
    EXPECT_EQ(compiled.keysym(reusedCode), reused);
    // The characters typed last hold their keys, each its own; the older ones gave theirs up.
    std::set<uint32_t> codes{reusedCode};
    for (int index = capacity + 1; index < 2 * capacity; ++index) {
        EXPECT_EQ(compiled.keysym(codeOf[ideograph(index)]), ideograph(index)) << index;
        codes.insert(codeOf[ideograph(index)]);
    }
    EXPECT_EQ(int(codes.size()), capacity);
    EXPECT_NE(compiled.keysym(codeOf[ideograph(0)]), ideograph(0));
}

} // namespace
} // namespace parlance
