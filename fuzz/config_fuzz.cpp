// The files the program reads at start-up: a configuration file through
// every option table, the tokenizer alone, or a bookmarks file (read, then
// written back to text).  The first byte chooses.
#include <unistd.h>

#include <cstdint>

#include "core/charsets.h"
#include "core/config_files.h"
#include "core/options.h"
#include "core/translations.h"
#include "fuzz/fuzz_support.h"
#include "menus/bookmarks.h"
#include "net/content_types.h"
#include "menus/dialog_histories.h"
#include "menus/image_blocking.h"
#include "terminal/terminal_profile.h"

namespace {

// Filled on the first input and kept for the life of the process; a non-empty path means the
// directory exists.
std::string bookmarks_directory, bookmarks_path;

// The file goes first because rmdir removes only an empty directory.
void remove_bookmarks_directory() {
    unlink(bookmarks_path.c_str());
    rmdir(bookmarks_directory.c_str());
}

void read_configuration(const std::string &text) {
    parse_config_text("fuzz.cfg", text.c_str(), option_tables);
    // The text is thrown away: the call only runs the writer over whatever values the parser just
    // stored.
    char *saved = options_to_text(option_table_main);
    mem_free(saved);
    saved = options_to_text(option_table_html);
    mem_free(saved);
    // What the lines built, as the program frees it at the end.
    free_terminal_profiles();
    types_free_all();
    image_blocks_free();
    free_dialog_histories();
    release_option_data();
    // Options outlive the call, so without this one input's settings would carry over into the
    // next.
    reset_options_for_tests();
}

// Each token belongs to the caller and is freed at once; a null token ends the loop.
void read_tokens(const std::string &text) {
    const char *cursor = text.c_str();
    while (char *token = config_token(&cursor)) mem_free(token);
}

void read_bookmarks(const std::string &text, int code_page) {
    FILE *f = std::fopen(bookmarks_path.c_str(), "wb");
    // fclose is part of the test because buffered bytes may fail to reach the disk only then.
    // Empty text passes, since 0 bytes written equals its size.
    if (!f || std::fwrite(text.data(), 1, text.size(), f) != text.size() || std::fclose(f)) std::abort();
    bounded_copy(bookmarks_file, bookmarks_path.c_str(), sizeof bookmarks_file);
    bookmarks_codepage = code_page;
    bookmarks_load();
    char *written = bookmarks_to_text();
    mem_free(written);
    bookmarks_free();
    // These globals are put back so that the next input does not start from this one's state.
    bookmark_manager.changed = 0;
    bookmarks_file[0] = 0;
    bookmarks_codepage = 0;
    free_xlat_tables();
    free_translation_cache();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::quiet_errors();
    if (bookmarks_path.empty()) {
        // A writable array, because mkdtemp replaces the X's in place.
        char tmpl[] = "/tmp/zivra-fuzz-XXXXXX";
        if (!mkdtemp(tmpl)) std::abort();
        bookmarks_directory = tmpl;
        bookmarks_path = bookmarks_directory + "/bookmarks.html";
        std::atexit(remove_bookmarks_directory);
    }
    fuzz::leak_check leaks;
    fuzz::input in(data, size);
    unsigned choice = in.byte();
    std::string text = in.rest();
    switch (choice % 3) {
    case 0: read_configuration(text); break;
    case 1: read_tokens(text); break;
    // The byte that picks the reader also picks the code page: 5 % 3 is 2 and bit 4 is set, giving
    // UTF-8; 11 % 3 is 2 with bit 4 clear, giving 11 >> 3 = 1, modulo the page count.
    default: read_bookmarks(text, choice & 4 ? codepage_utf8 : static_cast<int>(choice >> 3) % codepage_count);
    }
    leaks.verify("a configuration or bookmarks file");
    return 0;
}
