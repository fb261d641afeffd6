// The option tables: every user setting is one row that says how it is read
// from the command line and from a configuration file, how it is written
// back, its bounds and where its value lives.  The values themselves are the
// plain globals below, read directly by the rest of the program.
#ifndef ZIVRA_CORE_OPTIONS_H
#define ZIVRA_CORE_OPTIONS_H

#include "core/zivra.h"

struct config_option;

// Readers return nullptr (accepted), "" (already reported, or a switch that
// ends the run) or a fixed English message for the caller to report.
using cmdline_reader_fn = const char *(*)(const config_option *row, char ***args, int *count);
using config_reader_fn = const char *(*)(const config_option *row, const char **cursor);
using config_writer_fn = void (*)(const config_option *row, char **text, int *length);

struct config_option {
    int flag; // 0 ends a table
    cmdline_reader_fn cmdline_reader;
    config_reader_fn config_reader;
    config_writer_fn config_writer;
    int min;
    int max;
    void *value;
    const char *config_key;
    const char *cmdline_name;
};

extern const config_option option_table_main[];
extern const config_option option_table_html[];
// Main table first, then the HTML table, then nullptr.
extern const config_option *const option_tables[];

// Text buffers of the string and parameter rows hold this many bytes,
// terminator included.
constexpr int option_text_size = 1024;

// --- values of the command-line switches
extern int no_connect;
extern int anonymous;
extern int graphics_wish;
extern char driver_name[option_text_size];
extern char target_frame[option_text_size];
extern char driver_mode[option_text_size];
extern char display_name[option_text_size];
extern int base_session;
extern int force_html;
extern int dump_mode; // 0 none, 1 formatted ("-dump"), 2 source ("-source")

// --- settings
extern int dump_width;
extern int dump_codepage; // -1: the dump's own default
extern int async_dns;
extern int download_utime;
extern int max_connections;
extern int max_connections_to_host;
extern int retries;
extern int receive_timeout;
extern int unrestartable_receive_timeout;
extern int format_cache_size;
extern int memory_cache_size;
extern int image_cache_size;
extern char http_proxy[option_text_size];
extern char ftp_proxy[option_text_size];
extern char download_dir[option_text_size];

struct http_bug_options {
    int http10;
    int allow_blacklist;
    int bug_302_redirect;
    int bug_post_no_keepalive;
    int no_accept_charset;
    int retry_internal_errors;
    int aggressive_cache;
};
extern http_bug_options http_bugs;
extern int http_referer;
extern char fake_useragent[option_text_size];
extern char fake_referer[option_text_size];

struct ftp_option_values {
    char anonymous_password[option_text_size];
    int use_passive;
    int fast;
    int set_iptos;
};
extern ftp_option_values ftp_options;

extern int menu_font_size;
extern int background_color;
extern int foreground_color;
extern int scroll_bar_area_color;
extern int scroll_bar_bar_color;
extern int scroll_bar_frame_color;
extern double display_red_gamma;
extern double display_green_gamma;
extern double display_blue_gamma;
extern double user_gamma;
extern double bfu_aspect;
extern int aspect_on;
extern int dither_letters;
extern int dither_images;
extern int display_optimize;
extern int enable_javascript;
extern int verbose_javascript_errors;
extern int verbose_javascript_warnings;
extern int enable_all_conversions;
extern int enable_global_resolution;
extern int javascript_manual_confirmation;
extern int js_recursion_depth;
extern int js_memory_limit;
extern int bookmarks_codepage;
extern char bookmarks_file[option_text_size];

// The HTML options; each new session takes a copy.  The order of the fields
// is fixed.  The global of the same name hides the type, so the type is
// written "struct html_options".
struct html_options {
    int assume_codepage;
    int hard_assume;
    int tables;
    int frames;
    int images;
    int image_names;
    int margin;
    int numbered_links;
    int table_order;
    int auto_refresh;
    int font_size;
    int display_images;
    int image_scale;
    int target_in_new_window;
};
extern struct html_options html_options;

// Per graphics driver: what the configuration's "video_driver" lines keep.
struct driver_settings {
    driver_settings *next;
    driver_settings *prev;
    int keyboard_codepage;
    char *parameter; // heap text or nullptr
    char *shell;     // heap text
    int defaults_only;
    char name[1];    // inline, allocated to its length
};
extern list_head driver_settings_list; // newest first

// The record of a driver (name compared ignoring ASCII case); made with the
// defaults at the head of the list when there is none.
driver_settings *find_driver_settings(const char *name);

// At shutdown: the driver settings and the configuration directory path.
void release_option_data(void);

// --- the kinds, for tables elsewhere and for tests

// Starts a written line: CR LF unless the text is empty, the key, a blank.
void write_option_key(const config_option *row, char **text, int *length);
// A double quote, the value with '"' and '\' escaped, a double quote.
void append_quoted(char **text, int *length, const char *value);

// A token that is exactly one digit from '0' to max; -1 otherwise.
int one_digit(const char *token, int max);
// A code page that a list line may name: known and not UTF-8; -1 otherwise.
int list_line_codepage(const char *token);
char *config_token(const char **cursor);
// Tokens of one list line; every slot nullptr after a missing token.
struct line_tokens {
    char *token[6];
    int count;
    line_tokens(const char **cursor, int wanted) : token{}, count(0) {
        while (count < wanted && (token[count] = config_token(cursor))) count++;
    }
    ~line_tokens() {
        for (int i = 0; i < count; i++) mem_free(token[i]);
    }
    line_tokens(const line_tokens &) = delete;
    line_tokens &operator=(const line_tokens &) = delete;
};

// A list row whose records live in a layer above: that layer gives the
// reader and writer at start-up (value is what the row's value would be).
void register_option_list(const char *key, config_reader_fn reader, config_writer_fn writer, void *value);

// Puts every value back to its start value and empties the driver settings;
// for tests, and for a start-up that runs twice in one process.
void reset_options_for_tests(void);

#endif
