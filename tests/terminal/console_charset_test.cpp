// A UTF-8 console with a profile in another code page: screen bytes go out
// as UTF-8 and typed UTF-8 comes back in the profile's code page.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/charsets.h"
#include "core/event_loop.h"
#include "terminal/console_charset.h"
#include "terminal/input_terminal.h"
#include "terminal/key_decoder.h"
#include "terminal/terminal_profile.h"

namespace {

// Drives the keyboard reader and the console output conversion with a profile in ISO 8859-1 or
// UTF-8, while the console itself is forced to UTF-8. Bytes written to a pipe are read by
// read_keyboard_bytes, which queues events to capture_keys, and that adds each key to keys_typed
// as a decimal code and a space. The string keeps growing, so a test clears it before it checks
// the next input.
std::string keys_typed;

// Events arrive as packed 16-byte records. Each is copied out, so the buffer needs no alignment,
// and a remainder shorter than a record is left alone.
void capture_keys(input_terminal *, const void *bytes, int count) {
    for (int i = 0; i + 16 <= count; i += 16) {
        stream_event e;
        memcpy(&e, static_cast<const char *>(bytes) + i, 16);
        if (e.kind == EV_KBD) keys_typed += (e.y & KBD_ALT ? "alt-" : "") + std::to_string(e.x) + " ";
    }
}

class Utf8Console : public testing::Test {
  protected:
    input_terminal it = {};
    int keys[2] = {-1, -1};
    void SetUp() override {
        setenv("TERM", "latin1-term", 1);
        find_or_add_terminal_profile("latin1-term")->charset = find_codepage("ISO-8859-1");
        console_utf8_override = 1;
        ASSERT_EQ(pipe(keys), 0);
        it.keyboard_fd = keys[0];
        // TearDown takes -1 to mean that no timer is set.
        it.escape_timer = -1;
        it.queue_event = capture_keys;
        keys_typed.clear();
    }
    void TearDown() override {
        // The terminal is a member of the fixture, so a timer still pending must go before the
        // object it was set for.
        if (it.escape_timer != -1) remove_timer(it.escape_timer);
        close(keys[0]);
        close(keys[1]);
        console_utf8_override = -1;
        free_terminal_profiles();
        setenv("TERM", "xterm", 1);
    }
    // The read follows at once, without the event loop. Each call is therefore one read, and a
    // test can split a character between calls.
    void type(const std::string &bytes) {
        ASSERT_EQ(write(keys[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        read_keyboard_bytes(&it);
    }
};

TEST_F(Utf8Console, TypedUtf8ArrivesInTheProfilesCodePage) {
    type("caf\xC3\xA9");
    EXPECT_EQ(keys_typed, "99 97 102 233 ");
    keys_typed.clear();
    type("\xC3");
    EXPECT_EQ(keys_typed, "") << "the rest of the character is awaited";
    // The first byte completes the waiting character: C3 BC is code 252. The escape that follows
    // turns C3 A4, code 228, into an Alt key.
    type("\xBC\033\xC3\xA4");
    EXPECT_EQ(keys_typed, "252 alt-228 ");
    keys_typed.clear();
    type("\xE2\x82\xAC"); // the euro sign, which ISO 8859-1 lacks
    // 8364 is the euro's code point, which must not reach a profile whose page has no such
    // character. What arrives instead is left open.
    EXPECT_EQ(keys_typed.find("8364"), std::string::npos);
    keys_typed.clear();
    type("\xC3x");
    EXPECT_EQ(keys_typed, "195 120 ") << "a broken character is taken byte by byte";
}

TEST_F(Utf8Console, ScreenBytesGoOutAsUtf8) {
    EXPECT_TRUE(console_output_converted(find_codepage("ISO-8859-1")));
    EXPECT_FALSE(console_output_converted(find_codepage("UTF-8")));
    const struct {
        unsigned char byte;
        const char *codepage;
        const char *utf8;
    } cases[] = {
        {0xE9, "ISO-8859-1", "\xC3\xA9"},
        {0xC9, "cp437", "\xE2\x95\x94"}, // a double corner
        {'a', "cp437", "a"},
        {0xA0, "ISO-8859-1", " "},
        {0x81, "windows-1252", "*"}, // a byte the page does not map
    };
    // A non-breaking space goes out as a plain blank and an unmapped byte as "*", so both still
    // fill one column.
    for (const auto &c : cases) {
        char *s = new_growing_string();
        int l = 0;
        append_console_char(&s, &l, c.byte, find_codepage(c.codepage));
        EXPECT_STREQ(s, c.utf8) << c.codepage << " " << int(c.byte);
        mem_free(s);
    }
}

// With a UTF-8 profile every typed character is one key: its code point.
TEST_F(Utf8Console, TypedUtf8IsOneKeyACharacterOnAUtf8Profile) {
    // This is the same profile that SetUp put in ISO 8859-1, found again by its name.
    find_or_add_terminal_profile("latin1-term")->charset = find_codepage("UTF-8");
    const struct {
        std::vector<std::string> reads;
        const char *keys;
    } cases[] = {
        {{"Zo\xC3\xAB"}, "90 111 235 "},
        {{"\xD0\x9F\xD1\x80"}, "1055 1088 "},
        {{"\xE4\xB8\xAD", "\xF0\x9F\x98\x80"}, "20013 128512 "},
        {{"\xE4", "\xB8", "\xAD"}, "20013 "}, // one character over three reads
        {{"\033\xD0\xB6"}, "alt-1078 "},
        {{"\xC3x"}, "195 120 "}, // a broken character is taken byte by byte
    };
    // The reads of a case share the decoder state in the terminal. The keys are compared after the
    // last read, so a key sent too early for part of a character would show up as an extra code.
    for (const auto &c : cases) {
        keys_typed.clear();
        for (const auto &r : c.reads) type(r);
        EXPECT_EQ(keys_typed, c.keys) << c.reads[0];
    }
}

} // namespace
