/*
 * Covers the pure functions that turn a key press or pasted text into the bytes a terminal program
 * reads. key_from_name maps a key's name to a TermKey, encode_key combines that key with
 * modifiers, typed text and the cursor key mode, and encode_paste filters clipboard text. An empty
 * encoding means that these functions have nothing to send and the caller decides what happens
 * next.
 */
#include "ui/terminal/key_encoding.h"

#include <gtest/gtest.h>

namespace kelmo::ui::terminal {
namespace {

using namespace mods;

TEST(TerminalKeys, NamesToKeys) {
    // A shifted symbol names the physical key that types it on a US keyboard, so ")" and "0" give
    // the same key. Function keys must be written exactly, without a leading zero, and stop at
    // f12.
    const struct {
        const char* name;
        std::optional<TermKey> want;
    } cases[] = {
        {"a", TermKey::A},          {"z", TermKey::Z},          {"0", TermKey::Digit0},
        {")", TermKey::Digit0},     {"@", TermKey::Digit2},     {"~", TermKey::Backquote},
        {"|", TermKey::Backslash},  {"\"", TermKey::Quote},     {"?", TermKey::Slash},
        {" ", TermKey::Space},      {"space", TermKey::Space},  {"return", TermKey::Enter},
        {"pagedown", TermKey::PageDown}, {"left", TermKey::ArrowLeft}, {"f1", TermKey::F1},
        {"f12", TermKey::F12},      {"f13", std::nullopt},      {"f0", std::nullopt},
        {"f01", std::nullopt},      {"", std::nullopt},         {"audiovolumeup", std::nullopt},
        {"A", std::nullopt},  // names arrive lower-cased
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(key_from_name(c.name), c.want);
    }
}

TEST(TerminalKeys, Encoding) {
    // Modified special keys carry 1 plus shift 1, alt 2 and ctrl 4 as a parameter: ctrl gives 5,
    // shift with alt 4, ctrl with shift 6. For letters, ctrl keeps the low five bits of the
    // unshifted character, so 'c' (0x63) becomes 0x03, and shift changes nothing. Digit2 and Slash
    // do not follow that rule, as masking would give 0x12 and 0x0f. Alt puts ESC in front.
    const struct {
        TermKey key;
        std::uint16_t mods;
        const char* text;
        char32_t unshifted;
        bool app_cursor;
        // A std::string, because the NUL byte sent for ctrl with space would end a C string and
        // look like the empty result. Literals such as "\x1b" "a" are split since a hex escape
        // would otherwise swallow the letter.
        std::string want;
    } cases[] = {
        {TermKey::A, 0, "a", 'a', false, "a"},
        {TermKey::A, shift, "A", 'a', false, "A"},
        {TermKey::C, ctrl, "", 'c', false, "\x03"},
        {TermKey::C, ctrl | shift, "", 'c', false, "\x03"},
        {TermKey::A, alt, "a", 'a', false, "\x1b" "a"},
        {TermKey::X, ctrl | alt, "", 'x', false, "\x1b\x18"},
        {TermKey::BracketLeft, ctrl, "", '[', false, "\x1b"},
        {TermKey::Backslash, ctrl, "", '\\', false, "\x1c"},
        {TermKey::Space, ctrl, "", ' ', false, std::string(1, '\0')},
        {TermKey::Digit2, ctrl, "", '2', false, std::string(1, '\0')},
        {TermKey::Slash, ctrl, "", '/', false, "\x1f"},
        {TermKey::Digit1, ctrl, "", '1', false, ""},  // no legacy control code
        {TermKey::Space, 0, "", 0, false, " "},
        {TermKey::Space, alt, "", 0, false, "\x1b "},
        {TermKey::E, alt, "\xc3\xa9", 'e', false, ""},  // non-ASCII text: the caller's fallback
        {TermKey::Enter, 0, "", 0, false, "\r"},
        {TermKey::Enter, alt, "", 0, false, "\x1b\r"},
        {TermKey::Tab, 0, "", 0, false, "\t"},
        {TermKey::Tab, shift, "", 0, false, "\x1b[Z"},
        {TermKey::Backspace, 0, "", 0, false, "\x7f"},
        {TermKey::Backspace, ctrl, "", 0, false, "\x08"},
        {TermKey::Backspace, alt, "", 0, false, "\x1b\x7f"},
        {TermKey::Escape, 0, "", 0, false, "\x1b"},
        {TermKey::ArrowUp, 0, "", 0, false, "\x1b[A"},
        {TermKey::ArrowUp, 0, "", 0, true, "\x1bOA"},
        {TermKey::ArrowLeft, 0, "", 0, true, "\x1bOD"},
        {TermKey::ArrowRight, ctrl, "", 0, false, "\x1b[1;5C"},
        {TermKey::ArrowRight, ctrl, "", 0, true, "\x1b[1;5C"},  // modified keys ignore the mode
        {TermKey::ArrowDown, shift | alt, "", 0, false, "\x1b[1;4B"},
        {TermKey::Home, 0, "", 0, false, "\x1b[H"},
        {TermKey::End, 0, "", 0, true, "\x1bOF"},
        {TermKey::Insert, 0, "", 0, false, "\x1b[2~"},
        {TermKey::Delete, 0, "", 0, false, "\x1b[3~"},
        {TermKey::Delete, ctrl, "", 0, false, "\x1b[3;5~"},
        {TermKey::PageUp, 0, "", 0, false, "\x1b[5~"},
        {TermKey::PageDown, shift, "", 0, false, "\x1b[6;2~"},
        {TermKey::F1, 0, "", 0, false, "\x1bOP"},
        {TermKey::F4, 0, "", 0, false, "\x1bOS"},
        {TermKey::F2, shift, "", 0, false, "\x1b[1;2Q"},
        {TermKey::F5, 0, "", 0, false, "\x1b[15~"},
        {TermKey::F6, 0, "", 0, false, "\x1b[17~"},
        {TermKey::F11, 0, "", 0, false, "\x1b[23~"},
        {TermKey::F12, ctrl | shift, "", 0, false, "\x1b[24;6~"},
    };
    for (const auto& c : cases) {
        // The key is printed as a number, its position in the TermKey enumeration.
        SCOPED_TRACE(testing::Message() << "key " << static_cast<int>(c.key) << " mods " << c.mods);
        KeyPress press;
        press.key = c.key;
        press.mods = c.mods;
        // The table leaves the text empty for ctrl combinations, so those results must come from
        // the key and the unshifted character.
        press.text = c.text;
        press.unshifted = c.unshifted;
        EXPECT_EQ(encode_key(press, KeyModes{c.app_cursor}), c.want);
    }
}

TEST(TerminalKeys, Printable) {
    EXPECT_TRUE(all_printable("@"));
    EXPECT_TRUE(all_printable("\xc3\xa9 x"));
    EXPECT_FALSE(all_printable("a\x1b"));
    // Two bytes that are each above 0x7f still form a control character, so the check has to work
    // on decoded code points and not on bytes.
    EXPECT_FALSE(all_printable("\xc2\x85"));  // U+0085, a C1 control
    // Malformed UTF-8 counts as not printable.
    EXPECT_FALSE(all_printable("\xff"));
    // One printable character is enough here, while all_printable would refuse the same string
    // because of the ESC.
    EXPECT_TRUE(any_printable("\x1bx"));
    EXPECT_FALSE(any_printable("\x7f"));
}

TEST(TerminalKeys, Paste) {
    // Without brackets a line break is sent as the CR that Enter produces, and CR LF collapses
    // into one, so a pasted line is not entered twice. With brackets LF stays as it is. Tabs
    // survive in both modes, but other control characters and malformed bytes are dropped:
    // removing the ESC turns a pasted end marker into the harmless text "[201~".
    const struct {
        const char* text;
        bool bracketed;
        std::string want;
    } cases[] = {
        {"one\ntwo", false, "one\rtwo"},
        {"one\r\ntwo\n", false, "one\rtwo\r"},
        {"one\ntwo", true, "\x1b[200~one\ntwo\x1b[201~"},
        // A pasted end marker cannot close the bracket early, nor can other
        // control characters reach the program.
        {"x\x1b[201~rm -rf ~\n", true, "\x1b[200~x[201~rm -rf ~\n\x1b[201~"},
        {"a\x03\x7f" "b\tc", false, "ab\tc"},
        {"\xc2\x9b" "31m\xe2\x82\xac", false, "31m\xe2\x82\xac"},  // C1 CSI dropped, euro kept
        {"bad\xff", false, "bad"},
    };
    for (const auto& c : cases) {
        // PrintToString escapes control characters, so a failing case does not send raw escape
        // sequences to the console running the tests.
        SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
        EXPECT_EQ(encode_paste(c.text, c.bracketed), c.want);
    }
}

}  // namespace
}  // namespace kelmo::ui::terminal
