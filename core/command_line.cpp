// The command line, the usage text and the numbers with size suffixes.
#include "core/command_line.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netdb.h>


// Reads the program's arguments against option tables, prints the answers to the options that end
// the run, and converts numbers with size suffixes in both directions. parse_command_line finds an
// argument's row by name and calls the row's reader, which moves the shared argument pointer and
// count past whatever it uses up. A reader answers with nullptr to go on, an empty text to stop
// without a message, or an error text that is printed before stopping. command_line_exit_value
// carries the outcome beside the return value, so it has meaning once parse_command_line has
// returned nullptr. It starts as failure, and the readers that finish their job set it to 0.
int command_line_exit_value = 3;
// A const at namespace scope is private to its source file unless an extern declaration comes
// first, so other files can link to this text only because the header is included above.
const char zivra_version_text[] = "Zivra 0.1.0";

// ---------------------------------------------------------------------------
// Numbers

int parse_size_number(const char *text, const char **end) {
    // A leading zero does not select octal: "010" is 10. Base 16 needs a character after the x, so
    // a bare "0x" is read in base 10 as 0 and the reading stops at the x. The tests run left to
    // right, so a short text is not read past its NUL.
    int base = (text[0] == '0' && (text[1] == 'x' || text[1] == 'X') && text[2]) ? 16 : 10;
    char *stop;
    errno = 0;
    // Leading blanks and a sign are accepted, as strtol does. When there are no digits the result
    // is 0 and stop is set back to text.
    long n = std::strtol(text, &stop, base);
    // Saturate as a 32-bit long would, so that a huge value cannot wrap into
    // the range of an option.
    if (n > INT_MAX) n = INT_MAX;
    if (n < INT_MIN) n = INT_MIN;
    // The suffix is looked at only where the digits ended. Neither k nor m is a hexadecimal digit,
    // so "0x10k" is 16 times 1024, which is 16384.
    if (*stop == 'k' || *stop == 'K') {
        stop++;
        // The limit is tested before multiplying, because signed overflow is undefined. 2097151 *
        // 1024 is 2147482624 and still fits, while 2097152 * 1024 would be one more than the
        // largest int. Values beyond either limit become plus or minus 2147483647.
        if (n < -2097151)
            n = -2147483647;
        else if (n > 2097151)
            n = 2147483647;
        else
            n *= 1024;
    } else if (*stop == 'm' || *stop == 'M') {
        stop++;
        // The same guard for the larger factor: 2047 * 1048576 is 2146435072 and fits, 2048 *
        // 1048576 does not. "3000m" therefore gives 2147483647.
        if (n < -2047)
            n = -2147483647;
        else if (n > 2047)
            n = 2147483647;
        else
            n *= 1048576;
    }
    // Text left after the suffix is not an error here. A caller that wants the whole text to be a
    // number has to check that *end is at its NUL, and one that does not care may pass a null end.
    if (end) *end = stop;
    // The cast loses nothing, since n was brought into the int range above and both
    // multiplications keep it there.
    return static_cast<int>(n);
}

void append_size_number(char **text, int *length, int number) {
    // Zero divides evenly by everything and would come out as "0M" without the first test. The
    // larger unit has to be tried first, because every multiple of 1048576 is also a multiple of
    // 1024.
    if (number && !(number % 1048576)) {
        append_number(text, length, number / 1048576);
        append_char(text, length, 'M');
    } else if (number && !(number % 1024)) {
        // Only exact multiples get a suffix, so no digits are lost: 1572864 is not a whole number
        // of M and becomes "1536k", while 1500 stays in decimal.
        append_number(text, length, number / 1024);
        append_char(text, length, 'k');
    } else {
        append_number(text, length, number);
    }
}

// ---------------------------------------------------------------------------
// The usage text

static const char usage_1[] =
    "zivra [options] URL\n"
    "Options are:\n"
    "\n"
    " -g\n"
    "  Run in graphics mode.\n"
    "\n"
    " -no-g\n"
    "  Run in text mode (overrides previous -g).\n"
    "\n"
    " -driver <driver name>\n"
    "  Graphics driver to use. Drivers are: x, svgalib, fb, directfb, pmshell,\n"
    "    atheos, sdl.\n"
    "  List of drivers will be shown if you give it an unknown driver.\n"
    "  Available drivers depend on your operating system and available libraries.\n"
    "\n"
    " -mode <graphics mode>\n"
    "  Graphics mode. For SVGALIB it is in format COLUMNSxROWSxCOLORS --\n"
    "    for example 640x480x256, 800x600x64k, 960x720x16M, 1024x768x16M32\n"
    "  List of modes will be shown if you give it an unknown videomode.\n"
    "  For framebuffer it is number of pixels in border --- LEFT,TOP,RIGHT,BOTTOM\n"
    "    other 3 values are optional --- i.e. -mode 10 will set all borders to 10,\n"
    "    -mode 10,20 will set left & right border to 10 and top & bottom to 20.\n"
    "  For Xwindow it is size of a window in format WIDTHxHEIGHT.\n"
    "\n"
    " -display <x-display>\n"
    "  Set Xwindow display.\n"
    "\n"
    " -force-html\n"
    "  Treat files with unknown type as html rather than text.\n"
    "    (can be toggled with '\\' key)\n"
    "\n"
    " -source <url>\n"
    "  Write unformatted data stream to stdout.\n"
    "\n"
    " -dump <url>\n"
    "  Write formatted document to stdout.\n"
    "\n"
    " -width <number>\n"
    "  For dump, document will be formatted to this screen width (but it can still\n"
    "    exceed it if lines can't be broken).\n"
    "\n"
    " -codepage <codepage>\n"
    "  For dump, convert output to specified character set --\n"
    "    for example iso-8859-2, windows-1250.\n"
    "\n"
    " -anonymous\n"
    "  Restrict zivra so that it can run on an anonymous account.\n"
    "  No local file browsing. No downloads. Executing viewers\n"
    "    is allowed, but user can't add or modify entries in\n"
    "    association table.\n"
    "\n"
    " -no-connect\n"
    "  Runs zivra as a separate instance - instead of connecting to\n"
    "    existing instance.\n"
    "\n";

// Each part of the usage text ends with an empty line, which lets cmdline_help print the parts
// back to back with no separator. The defaults quoted in these parts are plain text with no link
// to the option tables, so a changed default has to be changed here as well.
static const char usage_2[] =
    " -download-utime <0>/<1>\n"
    "  Set time of downloaded files to last modification time reported by server.\n"
    "\n"
    " -async-dns <0>/<1>\n"
    "  Asynchronous DNS resolver on(1)/off(0).\n"
    "\n"
    " -max-connections <max>\n"
    "  Maximum number of concurrent connections.\n"
    "    (default: 10)\n"
    "\n"
    " -max-connections-to-host <max>\n"
    "  Maximum number of concurrent connection to a given host.\n"
    "    (default: 2)\n"
    "\n"
    " -retries <retry>\n"
    "  Number of retries.\n"
    "    (default: 3)\n"
    "\n"
    " -receive-timeout <sec>\n"
    "  Timeout on receive.\n"
    "    (default: 120)\n"
    "\n"
    " -unrestartable-receive-timeout <sec>\n"
    "  Timeout on non restartable connections.\n"
    "    (default: 600)\n"
    "\n"
    " -format-cache-size <num>\n"
    "  Number of formatted document pages cached.\n"
    "    (default: 5)\n"
    "\n"
    " -memory-cache-size <bytes>\n"
    "  Cache memory in bytes.\n"
    "    (default: 1048576)\n"
    "\n"
    " -image-cache-size <bytes>\n"
    "  Image cache in bytes.\n"
    "    (default: 1048576)\n"
    "\n"
    " -http-proxy <host:port>\n"
    "  Host and port number of the HTTP proxy, or blank.\n"
    "    (default: blank)\n"
    "\n"
    " -ftp-proxy <host:port>\n"
    "  Host and port number of the FTP proxy, or blank.\n"
    "    (default: blank)\n"
    "\n"
    " -download-dir <path>\n"
    "  Default download directory.\n"
    "    (default: actual dir)\n"
    "\n"
    " -language <language>\n"
    "  Set user interface language.\n"
    "\n";

static const char usage_3[] =
    " -http-bugs.http10 <0>/<1>\n"
    "    (default 0)\n"
    "  Use HTTP/1.0 protocol instead of HTTP/1.1.\n"
    "\n"
    " -http-bugs.allow-blacklist <0>/<1>\n"
    "    (default 1)\n"
    "  Allow blacklist of buggy servers.\n"
    "\n"
    " -http-bugs.bug-302-redirect <0>/<1>\n"
    "    (default 1)\n"
    "  Process 302 redirect in a way that is incompatible with RFC1945 and RFC2068,\n"
    "    but the same as Netscape and MSIE. Many pages depend on it.\n"
    "\n"
    " -http-bugs.bug-post-no-keepalive <0>/<1>\n"
    "    (default 0)\n"
    "  No keepalive connection after post requests. For some buggy servers.\n"
    "\n"
    " -http-bugs.bug-no-accept-charset <0>/<1>\n"
    "    (default 0)\n"
    "  Do not send Accept-Charset field of HTTP header.\n"
    "\n"
    " -http-bugs.retry-internal-errors <0>/<1>\n"
    "    (default 0)\n"
    "  Retry on internal server errors (50x).\n"
    "\n"
    " -http-bugs.aggressive-cache <0>/<1>\n"
    "    (default 1)\n"
    "  Always cache everything regardless of server's caching instructions.\n"
    "\n"
    " -http-referer <0>/<1>/<2>/<3>\n"
    "    (default 0)\n"
    "  0 - do not send referer\n"
    "  1 - send the requested URL as referer\n"
    "  2 - send fake referer\n"
    "  3 - send real referer\n"
    "  4 - send real referer only to the same server\n"
    "\n"
    " -fake-referer <string>\n"
    "  Fake referer value.\n"
    "\n"
    " -fake-user-agent <string>\n"
    "  Fake user agent value.\n"
    "\n"
    " -ftp.anonymous-password <string>\n"
    "  Password for anonymous ftp access.\n"
    "\n"
    " -ftp.use-passive <0>/<1>\n"
    "  Use ftp PASV command to bypass firewalls.\n"
    "\n"
    " -ftp.fast <0>/<1>\n"
    "  Send more ftp commands simultaneously. Faster response when\n"
    "    browsing ftp directories, but it is incompatible with RFC\n"
    "    and some servers don't like it.\n"
    "\n"
    " -ftp.set-iptos <0>/<1>\n"
    "  Set IP Type-of-service to high throughput on ftp connections.\n"
    "\n";

static const char usage_4[] =
    " -menu-font-size <size>\n"
    "  Size of font in menu.\n"
    "\n"
    " -background-color 0xRRGGBB\n"
    "  Set menu background color in graphics mode, RRGGBB are hex.\n"
    "\n"
    " -foreground-color 0xRRGGBB\n"
    "  Set menu foreground color in graphics mode.\n"
    "\n"
    " -scroll-bar-area-color 0xRRGGBB\n"
    "  Set color of scroll bar area.\n"
    "\n"
    " -scroll-bar-bar-color 0xRRGGBB\n"
    "  Set color of scroll bar.\n"
    "\n"
    " -scroll-bar-frame-color 0xRRGGBB\n"
    "  Set color of scroll bar frame.\n"
    "\n"
    " -display-red-gamma <fp-value>\n"
    "  Red gamma of display.\n"
    "    (default 2.2)\n"
    "\n"
    " -display-green-gamma <fp-value>\n"
    "  Green gamma of display.\n"
    "    (default 2.2)\n"
    "\n"
    " -display-blue-gamma <fp-value>\n"
    "  Blue gamma of display.\n"
    "    (default 2.2)\n"
    "\n"
    " -user-gamma <fp-value>\n"
    "  Additional gamma.\n"
    "    (default 1)\n"
    "\n"
    " -bfu-aspect <fp-value>\n"
    "  Display aspect ratio.\n"
    "\n"
    " -aspect-on <0>/<1>\n"
    "  Enable aspect ratio correction.\n"
    "\n"
    " -dither-letters <0>/<1>\n"
    "  Do letter dithering.\n"
    "\n"
    " -dither-images <0>/<1>\n"
    "  Do image dithering.\n"
    "\n"
    " -display-optimize <0>/<1>/<2>\n"
    "  Optimize for CRT (0), LCD RGB (1), LCD BGR (2).\n"
    "\n"
    " -enable-javascript <0>/<1>\n"
    "  Enable javascript.\n"
    "\n"
    " -js.verbose-errors <0>/<1>\n"
    "  Display javascript errors.\n"
    "\n"
    " -js.verbose-warnings <0>/<1>\n"
    "  Display javascript warnings.\n"
    "\n"
    " -js.enable-all-conversions <0>/<1>\n"
    "  Enable conversions between all types in javascript.\n"
    "\n"
    " -js.enable-global-resolution <0>/<1>\n"
    "  Resolve global names.\n"
    "\n"
    " -js.manual-confirmation <0>/<1>\n"
    "  Ask user before going to an URL, opening a window and similar actions.\n"
    "\n"
    " -js.recursion-depth <integer>\n"
    "  Depth of javascript call stack.\n"
    "\n"
    " -js.memory-limit <memory amount>\n"
    "  Amount of kilobytes the javascript may allocate.\n"
    "\n"
    " -bookmarks-codepage <codepage>\n"
    "  Character set of bookmarks file.\n"
    "\n"
    " -bookmarks-file <file>\n"
    "  File to store bookmarks.\n"
    "\n";

static const char usage_5[] =
    " -html-assume-codepage <codepage>\n"
    "  If document doesn't specify codepage, assume this codepage.\n"
    "\n"
    " -html-hard-assume <0>/<1>\n"
    "  Use always character set from \"-html-assume-codepage\" no matter\n"
    "    what server sends.\n"
    "\n"
    " -html-tables <0>/<1>\n"
    "  Render tables.\n"
    "\n"
    " -html-frames <0>/<1>\n"
    "  Render frames.\n"
    "\n"
    " -html-images <0>/<1>\n"
    "  Display links to unnamed images as [IMG].\n"
    "\n"
    " -html-image-names <0>/<1>\n"
    "  Display filename of an image instead of [IMG].\n"
    "\n"
    " -html-display-images <0>/<1>\n"
    "  Display images in graphics mode.\n"
    "\n"
    " -html-image-scale <percent>\n"
    "  Scale images in graphics mode.\n"
    "\n"
    " -html-numbered-links <0>/<1>\n"
    "  Number links in text mode.\n"
    "\n"
    " -html-table-order <0>/<1>\n"
    "  In text mode, walk through table by rows (0) or columns (1).\n"
    "\n"
    " -html-auto-refresh <0>/<1>\n"
    "  Process refresh to other page (1), or display link to that page (0).\n"
    "\n"
    " -html-target-in-new-window <0>/<1>\n"
    "  Allow opening new windows from html.\n"
    "\n"
    " -html-margin <number of spaces>\n"
    "  Text margin.\n"
    "\n"
    " -html-user-font-size <size>\n"
    "  Size of font on pages in graphics mode.\n"
    "\n"
    " -lookup <hostname>\n"
    "  Does name lookup, like command \"host\".\n"
    "\n"
    " -version\n"
    "  Prints the zivra version number and exit.\n"
    "\n"
    " -help\n"
    "  Prints this help screen\n"
    "\n"
    "\n";

static const char usage_6[] =
    "Keys:\n"
    "\tESC\t  display menu\n"
    "\t^C\t  quit\n"
    "\t^P\t  scroll up\n"
    "\t^N\t  scroll down\n"
    "\t[, ]\t  scroll left, right\n"
    "\tup, down   select link\n"
    "\t->, enter  follow link\n"
    "\t<-, z\t  go back\n"
    "\tg\t  go to url\n"
    "\tG\t  go to url based on current url\n"
    "\t^G\t  go to url based on current link\n"
    "\t^R\t  reload\n"
    "\t/\t  search\n"
    "\t?\t  search back\n"
    "\tn\t  find next\n"
    "\tN\t  find previous\n"
    "\t=\t  document info\n"
    "\t\\\t  document source\n"
    "\t|\t  HTTP header\n"
    "\t*\t  toggle displaying of image links (text mode)\n"
    "\td\t  download\n"
    "\ts\t  bookmarks\n"
    "\tq\t  quit or close current window\n"
    "\t^X\t  cut to clipboard\n"
    "\t^V\t  paste from clipboard\n"
    "\t^K\t  cut line (in textarea) or text to the end (in field)\n"
    "\t^U\t  cut all text before cursor\n"
    "\t^W\t  autocomplete url\n"
    "\tAlt-1 .. Alt-9\n"
    "\t\t  switch virtual screens (svgalib and framebuffer)\n"
    "\n"
    "Keys for braille terminal:\n"
    "       arrows\t  move the cursor\n"
    "       enter\t  follow link\n"
    "\ta\t  cursor to status line\n"
    "\tw\t  cursor to title\n"
    "\t^Y\t  next link\n"
    "\t^T\t  previous link\n"
    "\ty\t  next word\n"
    "\tt\t  previous word\n"
    "\t^O\t  next form field entry\n"
    "\n";

// ---------------------------------------------------------------------------
// Readers of the command-line kinds

const char *cmdline_help(const config_option *, char ***, int *) {
    // The parts go in as arguments and not as the format, so a percent sign added to the usage
    // text would be printed as it stands.
    std::printf("%s%s%s%s%s%s\n", usage_1, usage_2, usage_3, usage_4, usage_5, usage_6);
    std::fflush(stdout);
    command_line_exit_value = 0;
    // The empty text ends parsing without an error message, so arguments after this one are not
    // looked at. Returning nullptr would let parsing go on.
    return "";
}

const char *cmdline_version(const config_option *, char ***, int *) {
    std::printf("%s\n", zivra_version_text);
    std::fflush(stdout);
    command_line_exit_value = 0;
    return "";
}

// Starts out null, as a global without an initializer does. Until it is set, cmdline_lookup
// reports the name as not found.
int (*resolve_name_now_hook)(const char *name, char *text, int size);

// Resolves one host name at once and ends the run whether or not that works. The name must be the
// last argument: with "-lookup a b" the count is 2 here and the option is refused before anything
// is resolved.
const char *cmdline_lookup(const config_option *, char ***args, int *count) {
    if (!*count) return "Parameter expected";
    if (*count > 1) return "Too many parameters";
    const char *name = **args;
    (*args)++;
    (*count)--;
    char address[64];
    // h_errno keeps its value from earlier calls, so it is cleared first. After a failure, a
    // nonzero value then belongs to this lookup.
    h_errno = 0;
    // The null test comes first, so an unset hook is not called and takes the failure path. The
    // hook is told the size of the buffer it writes to.
    if (!resolve_name_now_hook || resolve_name_now_hook(name, address, static_cast<int>(sizeof address))) {
        // A name refused before any resolver ran leaves no resolver error;
        // "no error" would then be printed for a failure.
        int error = h_errno;
        std::fprintf(stderr, "error: %s\n", hstrerror(error ? error : HOST_NOT_FOUND));
        command_line_exit_value = 3;
        // The message has already been printed, so the empty text keeps parse_command_line from
        // adding a second one.
        return "";
    }
    std::printf("%s\n", address);
    std::fflush(stdout);
    command_line_exit_value = 0;
    return "";
}

// The row's value must point to an int. No argument is used up, so the next one is parsed as an
// option or URL of its own.
const char *cmdline_set_flag(const config_option *row, char ***, int *) {
    *static_cast<int *>(row->value) = 1;
    return nullptr;
}

// Counterpart of cmdline_set_flag. When two rows share one int, the option given last decides.
const char *cmdline_clear_flag(const config_option *row, char ***, int *) {
    *static_cast<int *>(row->value) = 0;
    return nullptr;
}

// Takes the next argument as it stands, even when it begins with a dash. The row's max is the size
// limit handed to bounded_copy, so it has to suit the buffer that value points to.
const char *cmdline_parameter_text(const config_option *row, char ***args, int *count) {
    if (!*count) return "Parameter expected";
    bounded_copy(static_cast<char *>(row->value), **args, static_cast<size_t>(row->max));
    (*args)++;
    (*count)--;
    return nullptr;
}

const char *cmdline_force_html(const config_option *row, char ***, int *) {
    *static_cast<int *>(row->value) = 1;
    return nullptr;
}

// The row's min holds the mode number to store, and 0 in the shared int means that no mode was
// chosen yet. The URL is not taken here; parse_command_line meets it later as an ordinary
// argument, so other options may stand in between.
const char *cmdline_dump_mode(const config_option *row, char ***, int *) {
    int *mode = static_cast<int *>(row->value);
    // Giving the same option twice is accepted, because the stored mode then equals min. With min
    // 1 in one row and 2 in the other, the second option finds 1 stored, sees that it differs from
    // 2, and is refused.
    if (*mode && *mode != row->min) return "Can't use both -dump and -source";
    *mode = row->min;
    no_connect = 1;
    return nullptr;
}

// Adapts a configuration-file reader to the command line. The row must have a config_reader, as it
// is called without a test.
const char *option_takes_parameter(const config_option *row, char ***args, int *count) {
    if (!*count) return "Parameter expected";
    // The reader moves this local cursor, not the argument list. Exactly one argument is used up,
    // however far into it the reader gets.
    const char *cursor = **args;
    (*args)++;
    (*count)--;
    const char *error = row->config_reader(row, &cursor);
    // On an error the argument is given back, so the caller finds the pointer and count as they
    // were before the call.
    if (error) {
        (*args)--;
        (*count)++;
    }
    return error;
}

// ---------------------------------------------------------------------------

static const config_option *find_cmdline_row(const char *name, const config_option *const *tables) {
    // The list of tables ends with a null pointer and each table with a row whose flag is 0. Rows
    // without a command-line reader or name are passed over. The first match wins, so the order of
    // the tables decides between rows of the same name.
    for (; *tables; tables++)
        for (const config_option *row = *tables; row->flag; row++)
            if (row->cmdline_reader && row->cmdline_name && !compare_texts_nocase(row->cmdline_name, name))
                return row;
    return nullptr;
}

// Options take effect as they are read, so values stored by earlier options stay in place when a
// later argument stops the parsing.
const char *parse_command_line(int count, char **args, const config_option *const *tables) {
    const char *url = nullptr;
    // Set again on each call, so an exit value of 0 from an earlier call cannot make a rejected
    // command line look successful.
    command_line_exit_value = 3;
    while (count > 0) {
        // The argument is taken off before its reader runs, so a reader sees only what follows the
        // option. For "-width 80 URL", with a reader that takes one parameter, the count goes from
        // 3 to 2 here, to 1 in the reader, and to 0 when the URL is taken.
        char *arg = *args++;
        count--;
        if (arg[0] == '-') {
            const config_option *row = find_cmdline_row(arg + 1, tables);
            if (!row) {
                std::fprintf(stderr, "Unknown option %s\n", arg);
                return nullptr;
            }
            // The reader gets the addresses of the local pointer and count. It has to change both
            // together, or the loop would run past the end of the arguments or stop early.
            const char *error = row->cmdline_reader(row, &args, &count);
            if (!error) continue;
            if (*error) std::fprintf(stderr, "Error parsing option %s: %s\n", arg, error);
            return nullptr;
        }
        // Only one URL is allowed. A second argument without a dash is reported with the same
        // words as an unknown option.
        if (url) {
            std::fprintf(stderr, "Unknown option %s\n", arg);
            return nullptr;
        }
        url = arg;
    }
    // The result is the argument itself, not a copy, so it must not be freed and lives as long as
    // the argument array's texts. The empty text keeps "no URL" apart from the nullptr that means
    // parsing stopped.
    return url ? url : "";
}
