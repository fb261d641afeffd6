// The script scanner.  At each point it takes the longest text that a token
// pattern matches, the earlier pattern winning a tie; "/" starts a regular
// expression only where an operand is expected.
#include "script/script_scanner.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "core/charsets.h"
#include "script/name_spaces.h"
#include "script/script_run.h"
#include "script/script_text.h"
#include "script/script_values.h"

// Set for IDENTIFIER, NUMBER, STRING and REGEXP; other tokens leave the previous value standing. A
// name is interned, while the other three are heap blocks that pass to the parser.
intptr_t token_value = 0;
// Each '\r' and each '\n' counts as one, so a "\r\n" pair adds two. scanner_source_line counts the
// same way, and both must agree for a report to find its line.
int32_t scanner_line_counter = 0;
int32_t scanner_token_line = 0;

namespace {

// What the last token leaves to be expected. Reserved words and unknown characters leave it
// unchanged.
enum { OPERAND_EXPECTED = 0, OPERATOR_EXPECTED = 1 };

// The state of the single scanner. The text is borrowed, not copied, so it must stay in place
// until scanner_end.
struct scanner_state {
    int condition = OPERAND_EXPECTED;
    int at_line_start = 1;
    const char *text = nullptr;
    const char *read_position = nullptr;
    const char *end = nullptr;
    script_context *context = nullptr;
    // Our own buffer of the text read so far, from the runtime heap.
    char *buffer = nullptr;
    // Unread bytes lie from position up to filled, and position <= filled <= capacity holds
    // throughout.
    size_t capacity = 0;
    size_t filled = 0;
    size_t position = 0;
    bool input_ended = false;
    // The line the text starts on.
    int32_t first_line = 0;
};

scanner_state scanner;

// Also the measure for clearing out used bytes: fill_buffer drops them past half this size when
// nothing is unread, and past the full size otherwise.
constexpr size_t initial_buffer = 16384;
constexpr int chunk_limit = 8192;

// Ends the process with status 2, so callers need no error path.
[[noreturn]] void scanner_failure(const char *what) {
    fprintf(stderr, "%s\n", what);
    exit(2);
}

// Doubles until the need fits: 16385 bytes take the buffer from 16384 to 32768. The block may
// move, which makes pointers obtained from at() stale.
void grow_buffer(size_t need) {
    size_t capacity = scanner.capacity ? scanner.capacity : initial_buffer;
    while (capacity < need) capacity *= 2;
    if (capacity == scanner.capacity) return;
    char *p = static_cast<char *>(realloc(scanner.buffer, capacity));
    if (!p) scanner_failure("out of dynamic memory in the script scanner");
    scanner.buffer = p;
    scanner.capacity = capacity;
}

// Reads the next line, at most chunk_limit characters, into the buffer.
void fill_buffer() {
    // With nothing unread, the buffer restarts at the front without copying. Otherwise the unread
    // tail is moved down, but only after more than 16384 used bytes, to keep such moves rare.
    // Tokens are addressed relative to position, so this may happen in the middle of one.
    if (scanner.position > initial_buffer / 2 && scanner.position == scanner.filled) {
        scanner.filled = scanner.position = 0;
    } else if (scanner.position > initial_buffer) {
        // The two ranges can overlap, which memcpy does not allow.
        memmove(scanner.buffer, scanner.buffer + scanner.position, scanner.filled - scanner.position);
        scanner.filled -= scanner.position;
        scanner.position = 0;
    }
    for (int n = 0; n < chunk_limit; n++) {
        int c = read_script_char();
        if (c < 0) {
            // Stops peek from asking again; the bytes already read remain to be scanned.
            scanner.input_ended = true;
            return;
        }
        if (scanner.filled + 1 > scanner.capacity) grow_buffer(scanner.filled + 1);
        scanner.buffer[scanner.filled++] = static_cast<char>(c);
        if (c == '\n') return;
    }
}

// The character `offset` places ahead, or -1 after the end of the text.
int peek(size_t offset) {
    while (scanner.filled - scanner.position <= offset && !scanner.input_ended) fill_buffer();
    if (scanner.filled - scanner.position <= offset) return -1;
    // Unsigned, so a byte of 0x80 or more is not mistaken for the -1 of the end.
    return static_cast<unsigned char>(scanner.buffer[scanner.position + offset]);
}

// Good only until the next peek, which may move or reallocate the buffer; so the length of a token
// is settled before its text is taken.
const char *at(size_t offset) { return scanner.buffer + scanner.position + offset; }

// Consumes the matched text, counting its line ends.
void consume(size_t length) {
    int last = 0;
    for (size_t i = 0; i < length; i++) {
        last = static_cast<unsigned char>(scanner.buffer[scanner.position + i]);
        if (last == '\r' || last == '\n') scanner_line_counter++;
    }
    scanner.position += length;
    // Only '\n' opens a line for the HTML comment test. Consuming a blank clears the flag, as does
    // any other character.
    scanner.at_line_start = last == '\n';
}

// These tests take the result of peek as it is: the -1 of the end belongs to no class.
bool is_digit(int c) { return c >= '0' && c <= '9'; }
bool is_letter(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_name_start(int c) { return is_letter(c) || c == '_' || c == '$'; }
bool is_name_char(int c) { return is_name_start(c) || is_digit(c); }
int hex_digit(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// In the order of the tokens from TOKEN_BREAK on, since scan_word adds the index to it: "case" is
// entry 1 and gives 259, TOKEN_CASE. A word added here needs its token at the same place.
const char *const keywords[] = {"break",    "case",   "catch",  "continue", "default", "delete", "do",
                                "else",     "finally", "for",   "function", "if",      "in",     "instanceof",
                                "new",      "return", "switch", "this",     "throw",   "typeof", "try",
                                "var",      "void",   "while",  "with"};
const char *const reserved_words[] = {
    "abstract", "boolean",  "byte",      "char",    "class",        "const",     "debugger", "double",
    "enum",     "export",   "extends",   "final",   "float",        "goto",      "implements", "import",
    "int",      "interface", "long",     "native",  "package",      "private",   "protected", "public",
    "short",    "static",   "super",     "synchronized", "throws",  "transient", "volatile"};

int scan_word(size_t length) {
    // Copied before consume, after which at(0) is the text behind the word.
    std::string word(at(0), length);
    consume(length);
    for (size_t i = 0; i < sizeof keywords / sizeof *keywords; i++)
        if (word == keywords[i]) {
            int code = TOKEN_BREAK + static_cast<int>(i);
            // "this" is a value, so a "/" after it divides; after the other keywords an operand
            // may follow.
            scanner.condition = code == TOKEN_THIS ? OPERATOR_EXPECTED : OPERAND_EXPECTED;
            return code;
        }
    for (const char *reserved : reserved_words)
        if (word == reserved) return RESERVED_WORD;
    scanner.condition = OPERATOR_EXPECTED;
    if (word == "null") return TOKEN_NULL;
    if (word == "true") return TOKEN_TRUE;
    if (word == "false") return TOKEN_FALSE;
    // The copy is handed to the name table, and the interned name becomes the token's value.
    token_value = intern_owned_name(js_copy_text(word.data(), word.size()), scanner.context->name_table);
    return IDENTIFIER;
}

// The length of an exponent at offset q, or 0 when no digit follows, so that "1e" stays the number
// 1 and a name. For "1e+5" with q = 1 the digit is found at 3 and the result is 3.
size_t exponent_length(size_t q) {
    int c = peek(q);
    if (c != 'e' && c != 'E') return 0;
    size_t i = q + 1;
    if (peek(i) == '+' || peek(i) == '-') i++;
    size_t digits = 0;
    while (is_digit(peek(i + digits))) digits++;
    return digits ? i + digits - q : 0;
}

// Number literals; 0 when none starts here.
int scan_number() {
    int c0 = peek(0);
    // The length of the match for each form; the longest decides how the digits are read. "012"
    // has 1 as a decimal and 3 as an octal, so it is read as octal and gives 10.
    size_t hex = 0, dec = 0, oct = 0, flt = 0;
    if (c0 == '0' && peek(1) == 'x') {
        hex = 2;
        while (hex_digit(peek(hex)) >= 0) hex++;
    }
    size_t int_part = 0;
    if (c0 == '0') {
        int_part = 1;
        size_t n = 1;
        while (is_digit(peek(n))) n++;
        dec = 1;
        if (n > 1) oct = n;
    } else if (c0 >= '1' && c0 <= '9') {
        int_part = 1;
        while (is_digit(peek(int_part))) int_part++;
        dec = int_part;
    }
    if (peek(int_part) == '.') {
        size_t n = int_part + 1;
        while (is_digit(peek(n))) n++;
        n += exponent_length(n);
        // A lone "." has n = 1 and is no number; ".5" and "1." both reach 2.
        if (n > 1) flt = n;
    } else if (int_part) {
        if (size_t e = exponent_length(int_part)) flt = int_part + e;
    }
    size_t best = std::max(std::max(hex, dec), std::max(oct, flt));
    if (!best) return 0;
    js_number *number = js_new(js_number);
    if (best == hex || best == dec || best == oct) {
        // Integers too large for 32 bits are numbers all the same.
        int base = best == hex ? 16 : best == dec ? 10 : 8;
        const char *digits = best == hex ? at(2) : at(0);
        size_t count = best == hex ? hex - 2 : best;
        double v = 0;
        for (size_t i = 0; i < count; i++) {
            int d = hex_digit(static_cast<unsigned char>(digits[i]));
            // hex_digit serves all three bases, so a digit too large for the base must be caught
            // here.
            if (d < 0 || d >= base) break;
            v = v * base + d;
        }
        // Kind 1 holds a 32-bit integer and kind 2 a double: 2147483647 is still an integer,
        // 2147483648 a real.
        if (v <= 2147483647.0) {
            number->kind = 1;
            number->integer = static_cast<int32_t>(v);
        } else {
            number->kind = 2;
            // Decimal digits are read again by strtod, which rounds once instead of at every step
            // of the loop.
            number->real = base == 10 ? strtod(std::string(digits, count).c_str(), nullptr) : v;
        }
    } else {
        // Anything with a point or an exponent is a real, even when its value is whole, as in
        // "1e3".
        number->kind = 2;
        number->real = strtod(std::string(at(0), flt).c_str(), nullptr);
    }
    // Must follow the conversions, which read the digits from the buffer through at().
    consume(best);
    token_value = pointer_word(number);
    scanner.condition = OPERATOR_EXPECTED;
    return NUMBER;
}

// The length of a quoted literal, quotes included; 0 when it does not end.
size_t quoted_length(int quote) {
    // Starts behind the opening quote. A backslash takes the next character with it, so the six
    // characters of 'a\'b' are one literal. Line ends do not stop the search.
    size_t i = 1;
    for (;;) {
        int c = peek(i);
        if (c < 0) return 0;
        if (c == quote) return i + 1;
        if (c == '\\') {
            if (peek(i + 1) < 0) return 0;
            i += 2;
        } else {
            i++;
        }
    }
}

bool regexp_element(size_t *i, bool first) {
    int c = peek(*i);
    if (c == '\\') {
        int d = peek(*i + 1);
        if (d < 0 || d == '\r' || d == '\n') return false;
        *i += 2;
        return true;
    }
    if (c < 0 || c == '/' || c == '\r' || c == '\n' || (first && c == '*')) return false;
    (*i)++;
    return true;
}

// The name characters after the closing slash belong to the token: /a\/b/g has length 7. An empty
// pattern, a line end or the end of the text gives 0, and the slash is then tried as an operator.
size_t regexp_length() {
    size_t i = 1;
    if (!regexp_element(&i, true)) return 0;
    while (regexp_element(&i, false)) {
    }
    if (peek(i) != '/') return 0;
    i++;
    while (is_name_char(peek(i))) i++;
    return i;
}

int literal_token(int code, size_t length, size_t skip_front, size_t skip_back) {
    // A string loses its quotes here, while a regular expression keeps its slashes and flags. The
    // copy is made before consume and is freed by unescape_script_text, which returns a new block.
    char *text = js_copy_text(at(skip_front), length - skip_front - skip_back);
    consume(length);
    token_value = pointer_word(unescape_script_text(text));
    scanner.condition = OPERATOR_EXPECTED;
    return code;
}

struct operator_token {
    const char *text;
    int code;
};

// An operator that begins another must come later, so ">>>=" stands before ">>>"; for the same
// reason scan_operator goes through the longer tables first.
const operator_token long_operators[] = {
    {">>>=", TOKEN_SHRSHR_ASSIGN}, {"===", TOKEN_STRICT_EQUAL}, {"!==", TOKEN_STRICT_NOT_EQUAL},
    {">>>", TOKEN_SHRSHRSHR},      {"<<=", TOKEN_SHL_ASSIGN},   {">>=", TOKEN_SHR_ASSIGN},
};
// These need no named codes, as two_char_token computes them: "<=" is 60 + 256 * 61 = 15676. With
// a second character of at least '&' the results lie far above the named tokens.
const char *const two_char_operators[] = {"++", "--", "!=", "%=", "&&", "&=", "*=", "+=", "-=",
                                          "/=", "<<", "<=", "==", ">=", ">>", "^=", "|=", "||"};
const char one_char_operators[] = "!%&()*+,-./:;<=>?[]^{|}~";

// At the end of the text peek gives -1, which equals no character, so an operator cut short does
// not match.
bool matches(const char *text) {
    for (size_t i = 0; text[i]; i++)
        if (peek(i) != static_cast<unsigned char>(text[i])) return false;
    return true;
}

// Returns 0, with nothing consumed, when no operator starts here.
int scan_operator() {
    for (const operator_token &op : long_operators)
        if (matches(op.text)) {
            consume(strlen(op.text));
            scanner.condition = OPERAND_EXPECTED;
            return op.code;
        }
    for (const char *op : two_char_operators)
        if (matches(op)) {
            consume(2);
            // After "++" or "--" a "/" is taken as division, as in "i++ / 2".
            bool incdec = (op[0] == '+' || op[0] == '-') && op[1] == op[0];
            scanner.condition = incdec ? OPERATOR_EXPECTED : OPERAND_EXPECTED;
            return two_char_token(op[0], op[1]);
        }
    int c = peek(0);
    // strchr also finds the closing zero of its string, so a zero byte must be kept out by c > 0.
    if (c > 0 && strchr(one_char_operators, c)) {
        consume(1);
        // A closing parenthesis or bracket ends a value, so "/" then divides; after "}" it may
        // start a regular expression.
        scanner.condition = (c == ')' || c == ']') ? OPERATOR_EXPECTED : OPERAND_EXPECTED;
        return c;
    }
    return 0;
}

// An HTML comment opener at the start of a line: the blanks and the
// opener's whole line.
bool skip_html_comment_line() {
    size_t i = 0;
    while (peek(i) == ' ' || peek(i) == '\t') i++;
    if (!(peek(i) == '<' && peek(i + 1) == '!' && peek(i + 2) == '-' && peek(i + 3) == '-')) return false;
    i += 4;
    for (int c = peek(i); c >= 0 && c != '\r' && c != '\n'; c = peek(++i)) {
    }
    // The line end is left in place, so the counter still names the comment's own line when the
    // warning is shown.
    consume(i);
    show_script_warning("HTML comment begin in javascript ", scanner_line_counter, scanner.context);
    return true;
}

} // namespace

// Does not copy the text. A length of zero or less gives an empty text, on which the first token
// is the end.
void scanner_begin(script_context *context, const char *text, int length, int32_t line) {
    scanner.context = context;
    scanner.text = scanner.read_position = text;
    scanner.end = text + (length > 0 ? length : 0);
    scanner.filled = scanner.position = 0;
    scanner.input_ended = false;
    scanner.at_line_start = 1;
    scanner.first_line = line;
    scanner_line_counter = scanner_token_line = line;
}

const char *scanner_source_line(int32_t line, size_t *length) {
    if (!scanner.text || line < scanner.first_line) return nullptr;
    const char *p = scanner.text;
    int32_t n = scanner.first_line;
    for (; n < line && p < scanner.end; p++)
        if (*p == '\r' || *p == '\n') n++;
    // The text ran out before the line was reached.
    if (n < line) return nullptr;
    const char *end = p;
    while (end < scanner.end && *end != '\r' && *end != '\n') end++;
    *length = static_cast<size_t>(end - p);
    return p;
}

void scanner_end(void) {
    free(scanner.buffer);
    scanner.buffer = nullptr;
    scanner.capacity = scanner.filled = scanner.position = 0;
    scanner.input_ended = false;
    scanner.at_line_start = 1;
    // From here on scanner_source_line finds no text and read_script_char reports the end.
    scanner.text = scanner.read_position = scanner.end = nullptr;
    scanner.context = nullptr;
}

void scanner_reset_condition(void) { scanner.condition = OPERAND_EXPECTED; }

int read_script_char(void) {
    if (!scanner.read_position || scanner.read_position >= scanner.end) return -1;
    return static_cast<unsigned char>(*scanner.read_position++);
}

// Skips blanks and comments until a token is found, and returns 0 at the end of the text. The
// order of the tests matters: comments must be tried before "/" is taken as a regular expression
// or an operator.
int scan_script_token(void) {
    for (;;) {
        int c = peek(0);
        // Set again on each round, so blanks and comments before the token do not count towards
        // its line.
        scanner_token_line = scanner_line_counter;
        if (c < 0) return 0;
        // Tried before blanks are skipped, because consuming one would clear at_line_start; the
        // function looks past leading blanks itself.
        if (scanner.at_line_start && skip_html_comment_line()) continue;
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            consume(1);
            continue;
        }
        if (c == '/' && peek(1) == '*') {
            size_t i = 2;
            while (peek(i) >= 0 && !(peek(i) == '*' && peek(i + 1) == '/')) i++;
            // A comment without an end is not skipped: its "/" goes on to be taken as an operator.
            if (peek(i) >= 0) {
                consume(i + 2);
                continue;
            }
        }
        if (c == '/' && peek(1) == '/') {
            size_t i = 2;
            for (int d = peek(i); d >= 0 && d != '\r' && d != '\n'; d = peek(++i)) {
            }
            // Stops before the line end, which the blank branch then consumes, counting the line
            // and setting at_line_start.
            consume(i);
            continue;
        }
        if (is_name_start(c)) {
            size_t n = 1;
            while (is_name_char(peek(n))) n++;
            return scan_word(n);
        }
        if (is_digit(c) || c == '.') {
            // A "." without digits gives 0 and falls through to the operators.
            if (int token = scan_number()) return token;
        }
        if (c == '/' && scanner.condition == OPERAND_EXPECTED) {
            if (size_t n = regexp_length()) return literal_token(REGEXP, n, 0, 0);
        }
        if (c == '\'' || c == '"') {
            if (size_t n = quoted_length(c)) return literal_token(STRING, n, 1, 1);
        }
        if (int token = scan_operator()) return token;
        // Consumed whether or not a token is returned, so the loop moves forward.
        consume(1);
        if (scanner.condition == OPERAND_EXPECTED) return UNKNOWN_CHAR;
    }
}

// Either argument may be -1 for a missing character. '4' and '1' give 16 * 4 + 1 = 65.
int hex_pair_value(int first, int second) {
    int a = first < 0 ? -1 : hex_digit(first);
    int b = second < 0 ? -1 : hex_digit(second);
    if (a < 0 || b < 0) return -1;
    return 16 * a + b;
}

char *unescape_script_text(char *text) {
    size_t length = js_text_length(text);
    char *out = static_cast<char *>(js_mem_alloc(length + 1));
    size_t o = 0;
    for (size_t i = 0; i < length; i++) {
        char c = text[i];
        // A backslash that is the last character stands for itself.
        if (c != '\\' || i + 1 >= length) {
            out[o++] = c;
            continue;
        }
        char e = text[++i];
        switch (e) {
        case 'n': out[o++] = '\n'; break;
        case 'r': out[o++] = '\r'; break;
        case 't': out[o++] = '\t'; break;
        case 'b': out[o++] = '\b'; break;
        case 'f': out[o++] = '\f'; break;
        case 'v': out[o++] = '\v'; break;
        case '0':
        case '1':
        case '2':
        case '3':
        case '4':
        case '5':
        case '6':
        case '7': {
            // Up to three octal digits, at most \377.
            int v = e - '0';
            // \101 takes two more digits and gives 65; \477 takes one more, giving 39, and leaves
            // the last 7 as text.
            size_t most = e <= '3' ? 2 : 1;
            for (size_t n = 0; n < most && i + 1 < length && text[i + 1] >= '0' && text[i + 1] <= '7'; n++)
                v = v * 8 + (text[++i] - '0');
            out[o++] = static_cast<char>(v);
            break;
        }
        case 'u': {
            int v = 0;
            bool ok = i + 4 < length;
            for (size_t n = 1; ok && n <= 4; n++) {
                int d = hex_digit(static_cast<unsigned char>(text[i + n]));
                ok = d >= 0;
                v = v * 16 + d;
            }
            if (!ok) {
                out[o++] = 'u';
                break;
            }
            i += 4;
            // Kept as the page's text keeps characters, in UTF-8.
            if (!v) {
                // The loop below stops at a zero byte and would write nothing for this character.
                out[o++] = 0;
                break;
            }
            for (const char *u = utf8_encode(static_cast<uint32_t>(v)); *u; u++) out[o++] = *u;
            break;
        }
        case 'x': {
            int first = i + 1 < length ? static_cast<unsigned char>(text[i + 1]) : -1;
            int second = i + 2 < length ? static_cast<unsigned char>(text[i + 2]) : -1;
            int v = hex_pair_value(first, second);
            if (v < 0) {
                out[o++] = 'x';
            } else {
                // Values from 0x80 up take two bytes: \xe9 becomes C3 A9.
                o += static_cast<size_t>(put_unit(out + o, static_cast<uint32_t>(v)));
                i += 2;
            }
            break;
        }
        default: out[o++] = e;
        }
    }
    out[o] = 0;
    // Stored explicitly, since the text may hold zero bytes and can be shorter than its block.
    js_set_text_length(out, o);
    // Counted once here, so no use of the literal counts it again.
    text_units(out);
    js_mem_free(text);
    return out;
}
