// The option tables, the option values and the readers and writers of the
// option kinds.
#include "core/options.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/charsets.h"
#include "core/command_line.h"
#include "core/config_files.h"
#include "core/format_options.h"
#include "core/translations.h"

// ---------------------------------------------------------------------------
// Values and their start values

int no_connect;
// The values from here on are plain storage: bounds live in the option rows and are checked just
// when a value is read as text, so a start value given here must already lie inside its row's
// range. Each one is written a second time in reset_options_for_tests; change both together.
int anonymous;
int graphics_wish;
// The row for this buffer carries option_text_size as its maximum, so the array must stay exactly
// that large. The same holds for the other text buffers.
char driver_name[option_text_size];
char target_frame[option_text_size];
char driver_mode[option_text_size];
char display_name[option_text_size];
int base_session;
int force_html;
int dump_mode;

int dump_width = 80;
// No reader can store -1, since the code page reader refuses negative results; it therefore
// reliably means that nobody chose a code page.
int dump_codepage = -1;
int async_dns = 1;
int download_utime = 0;
int max_connections = 10;
int max_connections_to_host = 8;
int retries = 3;
int receive_timeout = 120;
int unrestartable_receive_timeout = 600;
int format_cache_size = 5;
int memory_cache_size = 1048576;
int image_cache_size = 1048576;
char http_proxy[option_text_size];
char ftp_proxy[option_text_size];
char download_dir[option_text_size];
// Filled by position in the order of the struct's fields: allow_blacklist, bug_302_redirect and
// aggressive_cache start at 1, the others at 0. Inserting a field in the struct shifts the meaning
// of this list and of its twin in the reset function.
http_bug_options http_bugs = {0, 1, 1, 0, 0, 0, 1};
int http_referer = 0;
char fake_useragent[option_text_size];
char fake_referer[option_text_size];

// Used by the reset function. The initializer below has to repeat the text because a char array
// member can be initialized from a string literal but not from another array; keep the two equal.
static const char default_anonymous_password[] = "somebody@example.com";
ftp_option_values ftp_options = {"somebody@example.com", 0, 0, 1};

int menu_font_size = 16;
// The dialog toolkit sets the colours at start-up.
int background_color = 0xDDDDDD;
// Colours are single integers, bounded by their rows to 0 to 0xFFFFFF.
int foreground_color = 0x000000;
int scroll_bar_area_color = 0xAAAAAA;
int scroll_bar_bar_color = 0x000000;
int scroll_bar_frame_color = 0x000000;
double display_red_gamma = 2.2;
double display_green_gamma = 2.2;
double display_blue_gamma = 2.2;
double user_gamma = 1.0;
double bfu_aspect = 1.0;
int aspect_on = 1;
int dither_letters = 1;
int dither_images = 1;
int display_optimize = 0;
int enable_javascript = 1;
int verbose_javascript_errors = 0;
int verbose_javascript_warnings = 0;
int enable_all_conversions = 1;
int enable_global_resolution = 1;
int javascript_manual_confirmation = 1;
int js_recursion_depth = 1000;
int js_memory_limit = 5120;
int bookmarks_codepage = 0;
char bookmarks_file[option_text_size];

// Start-up sets the assumed code page before the configuration is read.
struct html_options html_options = {0, 0, 1, 1, 0, 0, 3, 0, 0, 0, 18, 1, 100, 0};

// The formatting options a new document starts from; start-up fills them.
format_options default_format_options;

// An empty list is a head whose two links point to itself, so the list can be walked and added to
// before any start-up code has run.
list_head driver_settings_list = {&driver_settings_list, &driver_settings_list};

// ---------------------------------------------------------------------------
// Shared pieces of the writers

void write_option_key(const config_option *row, char **text, int *length) {
    // The line break is put before a line, not after it, so lines from different writers join
    // without a blank first line and the text does not end with a break. Writers that emit several
    // lines call this once for each line.
    if (*length) append_text(text, length, "\r\n");
    append_text(text, length, row->config_key);
    append_char(text, length, ' ');
}

// For example, the five characters a"b\c come out as "a\"b\\c". An empty value still gives a pair
// of quotes, which keeps its place among the tokens of a line.
void append_quoted(char **text, int *length, const char *value) {
    append_char(text, length, '"');
    for (; *value; value++) {
        if (*value == '"' || *value == '\\') append_char(text, length, '\\');
        // The cast gives a byte value of 0 to 255 whether or not plain char is signed on the
        // platform.
        append_char(text, length, static_cast<unsigned char>(*value));
    }
    append_char(text, length, '"');
}

// A token that is exactly one digit from '0' to max; -1 otherwise.
int one_digit(const char *token, int max) {
    // The tests run left to right, so the second character is read only when the first is not the
    // terminator. With max 3, "2" gives 2, while "4", "12", an empty text and nullptr give -1. The
    // comparison works on one character, so max must not exceed 9.
    if (!token || !token[0] || token[1] || token[0] < '0' || token[0] > '0' + max) return -1;
    return token[0] - '0';
}

// A code page that a list line may name: known and not UTF-8; -1 otherwise.
int list_line_codepage(const char *token) {
    // A null token is accepted so that a slot of line_tokens left empty by a short line can be
    // passed without a check.
    if (!token) return -1;
    int cp = find_codepage(token);
    if (cp < 0 || codepage_is_utf8(cp)) return -1;
    return cp;
}

// ---------------------------------------------------------------------------
// integer

static const char *read_int_option(const config_option *row, const char **cursor) {
    // The token belongs to this function and is freed on every path. The stored value changes only
    // after all checks have passed, so a rejected line leaves the earlier setting in force.
    char *token = config_token(cursor);
    if (!token) return "Missing argument";
    const char *end;
    int n = parse_size_number(token, &end);
    // end points into the token, so this must be worked out before the token is freed. The first
    // half refuses text with no number at its start, the second refuses anything left over after
    // the number.
    bool whole = end != token && !*end;
    mem_free(token);
    if (!whole) return "Number expected";
    if (n < row->min || n > row->max) return "Out of range";
    *static_cast<int *>(row->value) = n;
    return nullptr;
}

static void write_int_option(const config_option *row, char **text, int *length) {
    write_option_key(row, text, length);
    append_size_number(text, length, *static_cast<int *>(row->value));
}

// ---------------------------------------------------------------------------
// string

static const char *read_string_option(const config_option *row, const char **cursor) {
    // Unlike the number and code page readers, a missing argument is accepted here and leaves the
    // old text in place.
    char *token = config_token(cursor);
    if (!token) return nullptr;
    // row->max is the size of the buffer with its terminator, hence >= and not >: with 1024, a
    // text of 1023 characters fits and one of 1024 is refused. The strcpy below relies on this
    // test.
    if (std::strlen(token) >= static_cast<size_t>(row->max)) {
        mem_free(token);
        return "String too long";
    }
    std::strcpy(static_cast<char *>(row->value), token);
    mem_free(token);
    return nullptr;
}

static void write_string_option(const config_option *row, char **text, int *length) {
    const char *value = static_cast<const char *>(row->value);
    // The copy is cut at max - 1 bytes, so the search for the terminator never runs past the
    // buffer, and append_quoted gets the terminated text it needs.
    char *cut = copy_bytes(value, strnlen(value, static_cast<size_t>(row->max - 1)));
    write_option_key(row, text, length);
    append_quoted(text, length, cut);
    mem_free(cut);
}

// ---------------------------------------------------------------------------
// code page

static const char *read_codepage_option(const config_option *row, const char **cursor) {
    // Stores the index that find_codepage returns, not the name. UTF-8 is allowed here, in
    // contrast to list_line_codepage.
    char *token = config_token(cursor);
    if (!token) return "Missing argument";
    int cp = find_codepage(token);
    mem_free(token);
    if (cp < 0) return "Unknown codepage";
    *static_cast<int *>(row->value) = cp;
    return nullptr;
}

static void write_codepage_option(const config_option *row, char **text, int *length) {
    write_option_key(row, text, length);
    // The name is saved instead of the index, since the reader looks code pages up by name. A row
    // whose value may be -1, such as dump_codepage, has no writer, so that value does not arrive
    // here.
    append_text(text, length, codepage_mime_name(*static_cast<int *>(row->value)));
}

// ---------------------------------------------------------------------------
// language

static const char *read_language_option(const config_option *, const char **cursor) {
    // The row has no value pointer: the choice is handed to select_language, and the writer takes
    // it from current_language. Names are compared ignoring case, and an unknown name leaves the
    // current language alone.
    char *token = config_token(cursor);
    if (!token) return "Missing argument";
    for (int i = 0; i < language_count(); i++) {
        if (!compare_texts_nocase(name_of_language(i), token)) {
            mem_free(token);
            select_language(i);
            return nullptr;
        }
    }
    mem_free(token);
    return "Unknown language";
}

static void write_language_option(const config_option *row, char **text, int *length) {
    write_option_key(row, text, length);
    append_quoted(text, length, name_of_language(current_language));
}

// ---------------------------------------------------------------------------
// float: bounds in hundredths

static const char *read_float_option(const config_option *row, const char **cursor) {
    // Bounds are compared after multiplying by 100, because the row holds integers: with 25 to
    // 400, the accepted values run from 0.25 to 4, so 1.15 passes as about 115 and 5 fails as 500.
    char *token = config_token(cursor);
    if (!token) return "Missing argument";
    char *end;
    double v = std::strtod(token, &end);
    // As in the integer reader, end points into the token and must be examined before the token is
    // freed.
    bool whole = end != token && !*end;
    mem_free(token);
    if (!whole) return "Number expected";
    double hundredths = v * 100;
    // Written as a negated "inside the range" because strtod also accepts "nan", and every ordered
    // comparison with NaN is false. Testing for "below min or above max" would let NaN through.
    if (!(hundredths >= row->min && hundredths <= row->max)) return "Out of range";
    *static_cast<double *>(row->value) = v;
    return nullptr;
}

// Four decimals, rounded: a value read back and written again stays the same
// (cutting would make 1.15, stored as 1.1499999..., drift down on every save).
static void write_float_option(const config_option *row, char **text, int *length) {
    double v = *static_cast<double *>(row->value);
    write_option_key(row, text, length);
    // llround has no meaningful result for an infinity or NaN, so such a value is written as
    // 0.0000.
    if (!std::isfinite(v)) v = 0;
    // The sign is written separately because the whole part alone can lose it: -0.5 has a whole
    // part of 0. It also keeps the remainder below from being negative, which the digit loop
    // needs.
    if (v < 0) {
        append_char(text, length, '-');
        v = -v;
    }
    // Rounding happens before the split, so a carry reaches the whole part: 1.99996 becomes 20000
    // and is written as 2.0000. For 1.15 the result is 11500, split into 1 and 1500, and the text
    // is 1.1500.
    long long tenthousandths = std::llround(v * 10000);
    long long whole = tenthousandths / 10000;
    int fraction = static_cast<int>(tenthousandths % 10000);
    append_number(text, length, static_cast<long>(whole));
    append_char(text, length, '.');
    char digits[5];
    // Digits are filled from the right so that leading zeros of the fraction survive: 2.05 gives
    // 20500, a fraction of 500 and the digits 0500. Writing the fraction as a plain number would
    // turn it into 2.500.
    for (int i = 3; i >= 0; i--) {
        digits[i] = static_cast<char>('0' + fraction % 10);
        fraction /= 10;
    }
    digits[4] = 0;
    append_text(text, length, digits);
}

// ---------------------------------------------------------------------------
// Lists whose records belong to the layers above (terminal profiles,
// associations, extensions, programs, image blocks): each layer sets its
// reader and writer at start-up.

namespace {
// One layer's handlers for one configuration key. The key pointer is stored, not copied, so the
// text must live as long as the program uses the list; a string literal does.
struct registered_list {
    const char *key;
    config_reader_fn reader;
    config_writer_fn writer;
    void *value;
};
// Only the first registered_list_count entries are in use; the searches never look beyond them.
registered_list registered_lists[16];
int registered_list_count;

// The result points into the array, so registering the same key again changes what it points to.
// It is nullptr for a key that no layer has registered.
const registered_list *find_registered_list(const char *key) {
    for (int i = 0; i < registered_list_count; i++)
        if (!std::strcmp(registered_lists[i].key, key)) return &registered_lists[i];
    return nullptr;
}
} // namespace

// Registering a key again replaces its handlers in place, so a start-up that runs twice takes no
// extra slots.
void register_option_list(const char *key, config_reader_fn reader, config_writer_fn writer, void *value) {
    for (int i = 0; i < registered_list_count; i++)
        if (!std::strcmp(registered_lists[i].key, key)) {
            registered_lists[i] = {key, reader, writer, value};
            return;
        }
    // There is room for 16 different keys, and a new key beyond that is not added. The main table
    // has nine rows that use this mechanism; raise the array size before the number of such rows
    // passes 16.
    if (registered_list_count < static_cast<int>(sizeof registered_lists / sizeof registered_lists[0]))
        registered_lists[registered_list_count++] = {key, reader, writer, value};
}

// Registration has to come before the configuration is read: until then, a line with this key is
// answered with "Unknown option".
static const char *read_registered_list_line(const config_option *row, const char **cursor) {
    const registered_list *l = find_registered_list(row->config_key);
    if (!l || !l->reader) return "Unknown option";
    // The table is constant and its list rows hold no value pointer, so the handler gets a local
    // copy of the row with the registered value put in. The copy ends with this call; a handler
    // must not keep its address.
    config_option own = *row;
    own.value = l->value;
    return l->reader(&own, cursor);
}

// A key without a writer adds nothing to the text, not even the key, because write_option_key is
// left to the registered writer.
static void write_registered_list_lines(const config_option *row, char **text, int *length) {
    const registered_list *l = find_registered_list(row->config_key);
    if (!l || !l->writer) return;
    config_option own = *row;
    own.value = l->value;
    l->writer(&own, text, length);
}

// ---------------------------------------------------------------------------
// video_driver NAME PARAMETER SHELL CODEPAGE

driver_settings *find_driver_settings(const char *name) {
    driver_settings *d;
    foreach (driver_settings, d, driver_settings_list)
        if (!compare_texts_nocase(d->name, name)) return d;
    size_t length = std::strlen(name);
    // Keeps the sum of the record size and the name length small enough for the cast to long
    // below, even where long has 32 bits.
    if (length > 0x7FFFFF00u) too_large_block(__FILE__, __LINE__);
    // The struct already counts one byte of name, so adding the length without the terminator
    // leaves room for both: the name "x11" needs four bytes, one from the struct and three from
    // the addition. The memcpy below copies the terminator too.
    d = static_cast<driver_settings *>(mem_calloc(static_cast<long>(sizeof(driver_settings) + length)));
    std::memcpy(d->name, name, length + 1);
    int latin1 = find_codepage("iso-8859-1");
    // Index 0 is the fallback should the lookup fail, so the field always holds a usable index and
    // never -1.
    d->keyboard_codepage = latin1 < 0 ? 0 : latin1;
    d->parameter = nullptr;
    // shell is always heap text, even when empty, which lets the other functions free it without a
    // test. parameter may be nullptr and is tested before each free.
    d->shell = copy_text("");
    // Marks a record that exists only because somebody asked for the driver. The writer skips it
    // until a configuration line has been read into it.
    d->defaults_only = 1;
    add_to_list(driver_settings_list, d);
    return d;
}

static const char *read_video_driver_line(const config_option *, const char **cursor) {
    // The tokens are freed when t goes out of scope, which is why the record below gets its own
    // copies.
    line_tokens t(cursor, 4);
    // The whole line is checked before the record is looked up, since the lookup creates a missing
    // record. A short line or a bad code page therefore neither adds a driver nor changes an
    // existing one.
    int cp = t.count == 4 ? list_line_codepage(t.token[3]) : -1;
    if (cp < 0) return "Error reading driver mode specification";
    driver_settings *d = find_driver_settings(t.token[0]);
    d->keyboard_codepage = cp;
    // The record may hold texts from an earlier line for the same driver. They are released first,
    // so the last line for a driver wins.
    if (d->parameter) mem_free(d->parameter);
    d->parameter = copy_text(t.token[1]);
    mem_free(d->shell);
    d->shell = copy_text(t.token[2]);
    d->defaults_only = 0;
    return nullptr;
}

static void write_video_driver_lines(const config_option *row, char **text, int *length) {
    driver_settings *d;
    // New records go to the head, so walking backwards writes the oldest first. Reading the lines
    // back in that order rebuilds the list in the same order.
    foreachback(driver_settings, d, driver_settings_list) {
        if (d->defaults_only) continue;
        bool has_parameter = d->parameter && *d->parameter;
        bool has_shell = d->shell && *d->shell;
        // A record with no texts and code page index 0 counts as having nothing to save.
        if (!has_parameter && !has_shell && !d->keyboard_codepage) continue;
        write_option_key(row, text, length);
        append_quoted(text, length, d->name);
        append_char(text, length, ' ');
        // A null parameter is written as an empty pair of quotes so that the line keeps its four
        // tokens, which the reader demands. After a reload the field is an empty heap text instead
        // of nullptr; the test above treats both alike.
        append_quoted(text, length, d->parameter ? d->parameter : "");
        append_char(text, length, ' ');
        append_quoted(text, length, d->shell ? d->shell : "");
        append_char(text, length, ' ');
        append_text(text, length, codepage_mime_name(d->keyboard_codepage));
    }
}

// Takes the first record until none is left, unlinking each before freeing it. The head ends up as
// a valid empty list, so records can be made again afterwards. Pointers obtained from
// find_driver_settings are dangling after this call.
static void free_driver_settings(void) {
    while (!list_empty(driver_settings_list)) {
        driver_settings *d = static_cast<driver_settings *>(driver_settings_list.next);
        del_from_list(d);
        if (d->parameter) mem_free(d->parameter);
        mem_free(d->shell);
        mem_free(d);
    }
}

void release_option_data(void) {
    free_driver_settings();
    if (config_dir) mem_free(config_dir);
    // Clearing the pointer makes a second call harmless, as the driver list is empty by then as
    // well.
    config_dir = nullptr;
}

// ---------------------------------------------------------------------------
// The tables

#define HELP(name) {1, cmdline_help, nullptr, nullptr, 0, 0, nullptr, nullptr, name}
// The min column is not a bound here but an argument for the reader: the "source" row passes 2 and
// the "dump" row 1, both for dump_mode. There is no configuration key or writer, so a switch is
// not saved.
#define SWITCH(reader, min, value, name) {1, reader, nullptr, nullptr, min, 0, value, nullptr, name}
// Command line only, like SWITCH; the max column carries the buffer size.
#define PARAMETER(value, name) {1, cmdline_parameter_text, nullptr, nullptr, 0, option_text_size, value, nullptr, name}
#define INT_ROW(key, name, min, max, value)                                                                            \
    {1, option_takes_parameter, read_int_option, write_int_option, min, max, value, key, name}
// Has a configuration reader but no writer, so the value can be given but is not written back.
// With a null key, as for base-session, it also has no name in the configuration file.
#define INT_UNSAVED(key, name, min, max, value)                                                                        \
    {1, option_takes_parameter, read_int_option, nullptr, min, max, value, key, name}
// The max column is the size of the buffer in bytes, so value must point to an array of
// option_text_size characters; a smaller one would be overrun by the reader.
#define STRING_ROW(key, name, value)                                                                                   \
    {1, option_takes_parameter, read_string_option, write_string_option, 0, option_text_size, value, key, name}
// min and max are in hundredths: the gamma rows' 1 to 10000 stand for 0.01 to 100.
#define FLOAT_ROW(key, name, min, max, value)                                                                          \
    {1, option_takes_parameter, read_float_option, write_float_option, min, max, value, key, name}
// No command-line reader and no command-line name: these rows exist only in the configuration
// file.
#define LIST_ROW(key, reader, writer, value) {1, nullptr, reader, writer, 0, 0, value, key, nullptr}

// The void pointers carry no type, so the compiler cannot check that a row's reader and writer
// match its variable: integer rows need an int, float rows a double. Both "assume_codepage" here
// and "html_assume_codepage" in the HTML table set the same field, but only the latter has a
// writer, so it is saved once. The row with flag 0 must stay last.
const config_option option_table_main[] = {
    HELP("?"),
    HELP("h"),
    HELP("help"),
    HELP("-help"),
    {1, cmdline_lookup, nullptr, nullptr, 0, 0, nullptr, nullptr, "lookup"},
    {1, cmdline_version, nullptr, nullptr, 0, 0, nullptr, nullptr, "version"},
    SWITCH(cmdline_set_flag, 0, &no_connect, "no-connect"),
    SWITCH(cmdline_set_flag, 0, &anonymous, "anonymous"),
    SWITCH(cmdline_set_flag, 0, &graphics_wish, "g"),
    SWITCH(cmdline_clear_flag, 0, &graphics_wish, "no-g"),
    PARAMETER(driver_name, "driver"),
    PARAMETER(target_frame, "target"),
    PARAMETER(driver_mode, "mode"),
    PARAMETER(display_name, "display"),
    INT_UNSAVED(nullptr, "base-session", 0, INT_MAX, &base_session),
    SWITCH(cmdline_force_html, 0, &force_html, "force-html"),
    SWITCH(cmdline_dump_mode, 2, &dump_mode, "source"),
    SWITCH(cmdline_dump_mode, 1, &dump_mode, "dump"),
    INT_UNSAVED("dump_width", "width", 10, 512, &dump_width),
    {1, option_takes_parameter, read_codepage_option, nullptr, 0, 0, &dump_codepage, "dump_codepage", "codepage"},
    INT_ROW("async_dns", "async-dns", 0, 1, &async_dns),
    INT_ROW("download_utime", "download-utime", 0, 1, &download_utime),
    INT_ROW("max_connections", "max-connections", 1, 99, &max_connections),
    INT_ROW("max_connections_to_host", "max-connections-to-host", 1, 99, &max_connections_to_host),
    INT_ROW("retries", "retries", 0, 16, &retries),
    INT_ROW("receive_timeout", "receive-timeout", 1, 1800, &receive_timeout),
    INT_ROW("unrestartable_receive_timeout", "unrestartable-receive-timeout", 1, 1800, &unrestartable_receive_timeout),
    INT_ROW("format_cache_size", "format-cache-size", 0, 256, &format_cache_size),
    INT_ROW("memory_cache_size", "memory-cache-size", 0, INT_MAX, &memory_cache_size),
    INT_ROW("image_cache_size", "image-cache-size", 0, INT_MAX, &image_cache_size),
    STRING_ROW("http_proxy", "http-proxy", http_proxy),
    STRING_ROW("ftp_proxy", "ftp-proxy", ftp_proxy),
    STRING_ROW("download_dir", "download-dir", download_dir),
    {1, option_takes_parameter, read_language_option, write_language_option, 0, 0, nullptr, "language", "language"},
    INT_ROW("http_bugs.http10", "http-bugs.http10", 0, 1, &http_bugs.http10),
    INT_ROW("http_bugs.allow_blacklist", "http-bugs.allow-blacklist", 0, 1, &http_bugs.allow_blacklist),
    INT_ROW("http_bugs.bug_302_redirect", "http-bugs.bug-302-redirect", 0, 1, &http_bugs.bug_302_redirect),
    INT_ROW("http_bugs.bug_post_no_keepalive", "http-bugs.bug-post-no-keepalive", 0, 1,
            &http_bugs.bug_post_no_keepalive),
    INT_ROW("http_bugs.no_accept_charset", "http-bugs.bug-no-accept-charset", 0, 1, &http_bugs.no_accept_charset),
    INT_ROW("http_bugs.retry_internal_errors", "http-bugs.retry-internal-errors", 0, 1,
            &http_bugs.retry_internal_errors),
    INT_ROW("http_bugs.aggressive_cache", "http-bugs.aggressive-cache", 0, 1, &http_bugs.aggressive_cache),
    INT_ROW("http_referer", "http-referer", 0, 4, &http_referer),
    STRING_ROW("fake_useragent", "fake-user-agent", fake_useragent),
    STRING_ROW("fake_referer", "fake-referer", fake_referer),
    STRING_ROW("ftp.anonymous_password", "ftp.anonymous-password", ftp_options.anonymous_password),
    INT_ROW("ftp.use_passive", "ftp.use-passive", 0, 1, &ftp_options.use_passive),
    INT_ROW("ftp.fast", "ftp.fast", 0, 1, &ftp_options.fast),
    INT_ROW("ftp.set_iptos", "ftp.set-iptos", 0, 1, &ftp_options.set_iptos),
    INT_ROW("menu_font_size", "menu-font-size", 1, 999, &menu_font_size),
    INT_ROW("background_color", "background-color", 0, 0xFFFFFF, &background_color),
    INT_ROW("foreground_color", "foreground-color", 0, 0xFFFFFF, &foreground_color),
    INT_ROW("scroll_bar_area_color", "scroll-bar-area-color", 0, 0xFFFFFF, &scroll_bar_area_color),
    INT_ROW("scroll_bar_bar_color", "scroll-bar-bar-color", 0, 0xFFFFFF, &scroll_bar_bar_color),
    INT_ROW("scroll_bar_frame_color", "scroll-bar-frame-color", 0, 0xFFFFFF, &scroll_bar_frame_color),
    FLOAT_ROW("display_red_gamma", "display-red-gamma", 1, 10000, &display_red_gamma),
    FLOAT_ROW("display_green_gamma", "display-green-gamma", 1, 10000, &display_green_gamma),
    FLOAT_ROW("display_blue_gamma", "display-blue-gamma", 1, 10000, &display_blue_gamma),
    FLOAT_ROW("user_gamma", "user-gamma", 1, 10000, &user_gamma),
    FLOAT_ROW("bfu_aspect", "bfu-aspect", 25, 400, &bfu_aspect),
    INT_ROW("aspect_on", "aspect-on", 0, 1, &aspect_on),
    INT_ROW("dither_letters", "dither-letters", 0, 1, &dither_letters),
    INT_ROW("dither_images", "dither-images", 0, 1, &dither_images),
    INT_ROW("display_optimize", "display-optimize", 0, 2, &display_optimize),
    INT_ROW("enable_javascript", "enable-javascript", 0, 1, &enable_javascript),
    INT_ROW("verbose_javascript_errors", "js.verbose-errors", 0, 1, &verbose_javascript_errors),
    INT_ROW("verbose_javascript_warnings", "js.verbose-warnings", 0, 1, &verbose_javascript_warnings),
    INT_ROW("enable_all_conversions", "js.enable-all-conversions", 0, 1, &enable_all_conversions),
    INT_ROW("enable_global_resolution", "js.enable-global-resolution", 0, 1, &enable_global_resolution),
    INT_ROW("javascript_manual_confirmation", "js.manual-confirmation", 0, 1, &javascript_manual_confirmation),
    INT_ROW("js_recursion_depth", "js.recursion-depth", 0, 999999, &js_recursion_depth),
    INT_ROW("js_memory_limit", "js.memory-limit", 1024, 30720, &js_memory_limit),
    {1, option_takes_parameter, read_codepage_option, write_codepage_option, 0, 0, &bookmarks_codepage,
     "bookmarks_codepage", "bookmarks-codepage"},
    STRING_ROW("bookmarks_file", "bookmarks-file", bookmarks_file),
    {1, option_takes_parameter, read_codepage_option, nullptr, 0, 0, &html_options.assume_codepage, "assume_codepage",
     "assume-codepage"},
    LIST_ROW("terminal", read_registered_list_line, write_registered_list_lines, nullptr),
    LIST_ROW("terminal2", read_registered_list_line, write_registered_list_lines, nullptr),
    LIST_ROW("association", read_registered_list_line, write_registered_list_lines, nullptr),
    LIST_ROW("extension", read_registered_list_line, write_registered_list_lines, nullptr),
    LIST_ROW("mailto", read_registered_list_line, write_registered_list_lines, nullptr),
    LIST_ROW("telnet", read_registered_list_line, write_registered_list_lines, nullptr),
    LIST_ROW("tn3270", read_registered_list_line, write_registered_list_lines, nullptr),
    LIST_ROW("mms", read_registered_list_line, write_registered_list_lines, nullptr),
    LIST_ROW("imageblock", read_registered_list_line, write_registered_list_lines, nullptr),
    LIST_ROW("video_driver", read_video_driver_line, write_video_driver_lines, nullptr),
    {0, nullptr, nullptr, nullptr, 0, 0, nullptr, nullptr, nullptr},
};

// These rows point into the global html_options. Reading an option therefore changes the global,
// not the copies that sessions have already taken.
const config_option option_table_html[] = {
    INT_ROW("html_hard_assume", "html-hard-assume", 0, 1, &html_options.hard_assume),
    {1, option_takes_parameter, read_codepage_option, write_codepage_option, 0, 0, &html_options.assume_codepage,
     "html_assume_codepage", "html-assume-codepage"},
    INT_ROW("html_tables", "html-tables", 0, 1, &html_options.tables),
    INT_ROW("html_frames", "html-frames", 0, 1, &html_options.frames),
    INT_ROW("html_images", "html-images", 0, 1, &html_options.images),
    INT_ROW("html_image_names", "html-image-names", 0, 1, &html_options.image_names),
    INT_ROW("html_display_images", "html-display-images", 0, 1, &html_options.display_images),
    INT_ROW("html_image_scale", "html-image-scale", 1, 500, &html_options.image_scale),
    INT_ROW("html_numbered_links", "html-numbered-links", 0, 1, &html_options.numbered_links),
    INT_ROW("html_table_order", "html-table-order", 0, 1, &html_options.table_order),
    INT_ROW("html_auto_refresh", "html-auto-refresh", 0, 1, &html_options.auto_refresh),
    INT_ROW("html_target_in_new_window", "html-target-in-new-window", 0, 1, &html_options.target_in_new_window),
    INT_ROW("html_margin", "html-margin", 0, 9, &html_options.margin),
    INT_ROW("html_font_size", "html-user-font-size", 1, 999, &html_options.font_size),
    {0, nullptr, nullptr, nullptr, 0, 0, nullptr, nullptr, nullptr},
};

const config_option *const option_tables[] = {option_table_main, option_table_html, nullptr};

// Adding or removing a row stops the build until the number here is adjusted; the count includes
// the end row.
static_assert(sizeof option_table_main / sizeof option_table_main[0] == 85, "84 rows and the end row");
static_assert(sizeof option_table_html / sizeof option_table_html[0] == 15, "14 rows and the end row");

// ---------------------------------------------------------------------------

void reset_options_for_tests(void) {
    // Covers the values declared in this unit but not everything: registered lists, config_dir,
    // the chosen language and default_format_options stay as they are.
    no_connect = anonymous = graphics_wish = 0;
    // Setting the first byte to 0 makes the text empty; the bytes after it keep their old content.
    driver_name[0] = target_frame[0] = driver_mode[0] = display_name[0] = 0;
    base_session = force_html = dump_mode = 0;
    dump_width = 80;
    dump_codepage = -1;
    async_dns = 1;
    download_utime = 0;
    max_connections = 10;
    max_connections_to_host = 8;
    retries = 3;
    receive_timeout = 120;
    unrestartable_receive_timeout = 600;
    format_cache_size = 5;
    memory_cache_size = image_cache_size = 1048576;
    http_proxy[0] = ftp_proxy[0] = download_dir[0] = 0;
    http_bugs = {0, 1, 1, 0, 0, 0, 1};
    http_referer = 0;
    fake_useragent[0] = fake_referer[0] = 0;
    // Clears the whole struct, which also sets use_passive and fast to 0; the two lines after it
    // restore the values that do not start at zero, so they must follow it.
    std::memset(&ftp_options, 0, sizeof ftp_options);
    std::strcpy(ftp_options.anonymous_password, default_anonymous_password);
    ftp_options.set_iptos = 1;
    menu_font_size = 16;
    background_color = 0xDDDDDD;
    foreground_color = 0;
    scroll_bar_area_color = 0xAAAAAA;
    scroll_bar_bar_color = scroll_bar_frame_color = 0;
    display_red_gamma = display_green_gamma = display_blue_gamma = 2.2;
    user_gamma = bfu_aspect = 1.0;
    aspect_on = dither_letters = dither_images = 1;
    display_optimize = 0;
    enable_javascript = 1;
    verbose_javascript_errors = verbose_javascript_warnings = 0;
    enable_all_conversions = enable_global_resolution = javascript_manual_confirmation = 1;
    js_recursion_depth = 1000;
    js_memory_limit = 5120;
    bookmarks_codepage = 0;
    bookmarks_file[0] = 0;
    // This also returns the assumed code page to index 0, so a start-up that sets its own must do
    // so after the reset.
    html_options = {0, 0, 1, 1, 0, 0, 3, 0, 0, 0, 18, 1, 100, 0};
    free_driver_settings();
}
