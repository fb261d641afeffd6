// The global conversion functions, Math, Math.random's generator, toString
// by kind, eval and md5.
#include <md5.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "core/options.h"
#include "script/browser_upcalls.h"
#include "script/builtin_browser_upcalls.h"
#include "script/builtin_functions.h"
#include "script/builtin_objects.h"
#include "script/interpreter.h"
#include "script/name_spaces.h"
#include "script/parse_nodes.h"
#include "script/script_parser.h"
#include "script/script_run.h"
#include "script/script_scanner.h"
#include "script/script_text.h"
#include "script/script_values.h"

// ---- parseInt, parseFloat, escape, unescape, isNaN, getElementById ----

static bool text_is(const char *text, const char *word) {
    return js_text_length(text) == strlen(word) && !strcmp(text, word);
}

// The words that scripts give for numbers in these two functions;
// undefined and null are no number (their texts parse as none).
static char *substitute_words(char *text, script_context *context) {
    const char *replacement = nullptr;
    if (text_is(text, "undefined")) {
        if (!enable_all_conversions) runtime_error_abort("Parsing undefined value!\n", context);
    } else if (text_is(text, "false")) {
        replacement = "0";
    } else if (text_is(text, "true")) {
        replacement = "1";
    }
    if (!replacement) return text;
    js_mem_free(text);
    return js_copy_text(replacement, strlen(replacement));
}

void builtin_parse_int(builtin_call *call) {
    script_context *context = call->context;
    char *text;
    if (!first_argument_text(call, &text)) return;
    text = substitute_words(text, context);
    js_value *radix_value = take_argument(&call->arguments);
    if (radix_value->tag == JS_UNDEFINED) radix_value->tag = JS_NULL;
    int32_t radix = value_to_int(radix_value, context);
    const char *p = text;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) p++;
    bool negative = *p == '-';
    if (*p == '-' || *p == '+') p++;
    bool hex_prefix = p[0] == '0' && (p[1] == 'x' || p[1] == 'X');
    // Without a radix a leading 0 still means octal here.
    if (radix == 0) radix = hex_prefix ? 16 : *p == '0' ? 8 : 10;
    if (radix == 16 && hex_prefix) p += 2;
    double n = 0;
    int digits = 0;
    for (; radix >= 2 && radix <= 36; p++, digits++) {
        int c = static_cast<unsigned char>(*p);
        int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'z' ? c - 'a' + 10 : c >= 'A' && c <= 'Z' ? c - 'A' + 10 : 99;
        if (d >= radix) break;
        n = n * radix + d;
    }
    js_mem_free(text);
    if (!digits) {
        set_float_result(call, js_nan);
        return;
    }
    double value = negative ? -n : n;
    if (value >= INT32_MIN && value <= INT32_MAX)
        set_int_result(call, static_cast<int32_t>(value));
    else
        set_float_result(call, value);
}

void builtin_parse_float(builtin_call *call) {
    script_context *context = call->context;
    char *text;
    if (!first_argument_text(call, &text)) return;
    text = substitute_words(text, context);
    // The longest decimal number at the start; strtod alone would also read
    // hexadecimal, "inf" and "nan".
    const char *p = text;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) p++;
    std::string number;
    size_t i = 0;
    if (p[i] == '+' || p[i] == '-') number += p[i++];
    double d = js_nan;
    if (!strncmp(p + i, "Infinity", 8)) {
        d = number == "-" ? js_neg_infinity : js_pos_infinity;
    } else {
        size_t digits = 0;
        while (p[i] >= '0' && p[i] <= '9') number += p[i++], digits++;
        if (p[i] == '.') {
            number += p[i++];
            while (p[i] >= '0' && p[i] <= '9') number += p[i++], digits++;
        }
        if (digits && (p[i] == 'e' || p[i] == 'E')) {
            size_t j = i + 1;
            if (p[j] == '+' || p[j] == '-') j++;
            if (p[j] >= '0' && p[j] <= '9') {
                while (p[j] >= '0' && p[j] <= '9') j++;
                number.append(p + i, j - i);
            }
        }
        if (digits) d = strtod(number.c_str(), nullptr);
    }
    js_mem_free(text);
    set_float_result(call, d);
}

void builtin_escape(builtin_call *call) {
    static const char hex[] = "0123456789ABCDEF";
    char *text;
    if (!first_argument_text(call, &text)) return;
    size_t length = js_text_length(text);
    // A character of up to three bytes becomes at most six: "%u" and four
    // digits.
    if (length > (2147483646u - js_block_header - 1) / 6) too_large_block(__FILE__, __LINE__);
    char *out = static_cast<char *>(js_mem_alloc(6 * length + 1));
    char *p = out;
    for (size_t at = 0; at < length;) {
        uint32_t c = unit_at(text, length, at, &at);
        // Letters and the underscore stay; the other signs between the
        // two alphabets are escaped like any punctuation.
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_') {
            *p++ = static_cast<char>(c);
        } else if (c < 256) {
            *p++ = '%';
            *p++ = hex[c >> 4];
            *p++ = hex[c & 15];
        } else {
            *p++ = '%';
            *p++ = 'u';
            for (int shift = 12; shift >= 0; shift -= 4) *p++ = hex[(c >> shift) & 15];
        }
    }
    *p = 0;
    js_set_text_length(out, static_cast<size_t>(p - out));
    js_mem_free(text);
    set_string_result(call, out);
}

static int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

void builtin_unescape(builtin_call *call) {
    script_context *context = call->context;
    char *text;
    if (!first_argument_text(call, &text)) return;
    size_t length = js_text_length(text);
    // No sequence gives more bytes than it takes: "%XX" at most two,
    // "%uXXXX" at most three.
    char *out = static_cast<char *>(js_mem_alloc(length + 1));
    char *p = out;
    const char *end = text + length;
    // A digit past the end reads as none.
    auto digit_at = [end](const char *at) { return at < end ? hex_digit(*at) : -1; };
    for (const char *s = text; s < end;) {
        if (*s != '%') {
            *p++ = *s++;
            continue;
        }
        s++;
        // "%u" and four digits: the character of that code, as escape
        // writes the characters beyond the 8-bit range.
        if (end - s >= 5 && *s == 'u' && digit_at(s + 1) >= 0 && digit_at(s + 2) >= 0 && digit_at(s + 3) >= 0 &&
            digit_at(s + 4) >= 0) {
            uint32_t unit = 0;
            for (int i = 1; i <= 4; i++) unit = unit * 16 + static_cast<uint32_t>(digit_at(s + i));
            p += put_unit(p, unit);
            s += 5;
            continue;
        }
        int high = digit_at(s);
        if (high < 0) {
            show_script_warning("Invalid escaped sequence", current_source_line(context), context);
            *p++ = ' ';
            // The bad digit and the byte after it go, but never the end.
            if (s < end) s++;
            if (s < end) s++;
            continue;
        }
        s++;
        int low = digit_at(s);
        if (low < 0) {
            show_script_warning("Invalid escaped sequence", current_source_line(context), context);
            low = 0;
        }
        if (s < end) s++;
        p += put_unit(p, static_cast<uint32_t>(high * 16 + low));
    }
    *p = 0;
    js_set_text_length(out, static_cast<size_t>(p - out));
    js_mem_free(text);
    set_string_result(call, out);
}

void builtin_is_nan(builtin_call *call) {
    double d = value_to_float(take_argument(&call->arguments), call->context);
    set_result(call, JS_BOOL, std::isnan(d));
}

void builtin_get_element_by_id(builtin_call *call) {
    script_context *context = call->context;
    char *name = value_to_string(take_argument(&call->arguments), context);
    js_variable *v = find_var_by_name({name, js_text_length(name)}, context->name_table, context->current_scope, context);
    js_mem_free(name);
    set_result(call, JS_VARREF, pointer_word(v));
}

// ---- Math ----

// Either an integer or, beyond the integers' reach, a whole float: the
// fraction goes there too (Math.floor(3000000000.5) is 3000000000).
static void set_integral_result(builtin_call *call, double x, double integral) {
    if (std::isnan(x)) {
        set_float_result(call, js_nan);
    } else if (x <= -2147483646.0 || x >= 2147483646.0) {
        set_float_result(call, integral);
    } else if (integral == 0 && (x < 0 || std::signbit(x))) {
        // Rounded up to zero from below, it stays negative zero.
        set_float_result(call, -0.0);
    } else {
        set_int_result(call, static_cast<int32_t>(integral));
    }
}

static double math_abs(double x) { return fabs(x); }

static double math_ceil(double x) { return ceil(x); }

void builtin_math(int number, builtin_call *call) {
    script_context *context = call->context;
    double x = 0, y = 0;
    if (number == 13 || number == 14) {
        // The larger or smaller of what is given: one number is its own.
        x = value_to_float(take_argument(&call->arguments), context);
        y = call->arguments ? value_to_float(take_argument(&call->arguments), context) : x;
    } else if (number == 8 || number == 15) {
        x = value_to_float(take_argument(&call->arguments), context);
        y = value_to_float(take_argument(&call->arguments), context);
    } else if (number != 16) {
        x = value_to_float(take_argument(&call->arguments), context);
    }
    double r = 0;
    switch (number) {
    case 4: r = math_abs(x); break;
    case 5: r = acos(x); break;
    case 6: r = asin(x); break;
    case 7: r = atan(x); break;
    case 8: r = atan2(x, y); break;
    case 9: r = math_ceil(x); break;
    case 10: r = cos(x); break;
    case 11: r = log(x); break;
    case 12: r = exp(x); break;
    case 13: r = std::isnan(x) || std::isnan(y) ? js_nan : x > y ? x : y; break;
    case 14: r = std::isnan(x) || std::isnan(y) ? js_nan : x < y ? x : y; break;
    case 15: r = pow(x, y); break;
    case 16: r = static_cast<double>(next_random()) / 4294967295.0; break;
    case 17: {
        // Halves go up, toward positive infinity; only whole numbers stay.
        double rounded = floor(x) == x ? x : floor(x + 0.5);
        set_integral_result(call, x, rounded);
        return;
    }
    case 18: r = sin(x); break;
    case 19: r = sqrt(x); break;
    case 20: r = tan(x); break;
    case 210: set_integral_result(call, x, floor(x)); return;
    default: script_fatal("Internal: Strange internal function number!!\n", call->context); return;
    }
    set_float_result(call, r);
}

// ---- the generator behind Math.random ----

static uint32_t random_s1, random_s2, random_s3;

void seed_random(uint32_t a, uint32_t b, uint32_t c) {
    random_s1 = a;
    random_s2 = b;
    random_s3 = c;
}

uint32_t next_random(void) {
    random_s1 *= 23675866u;
    random_s2 ^= random_s2 << 15;
    random_s2 ^= random_s2 >> 18;
    random_s3 ^= random_s3 << 13;
    random_s3 ^= random_s3 >> 17;
    random_s3 &= 0x8FFFFFFFu;
    return random_s1 + random_s2 + random_s3;
}

// ---- toString, eval, md5 ----

static const char *fixed_object_text(intptr_t kind) {
    switch (kind) {
    case 0: return "[object Object]";
    case 1: return "[object Document]";
    case 2: return "[object Math]";
    case 3: return "[object window]";
    case 5: return "[object navigator]";
    case 6:
    case 7:
    case 8:
    case 11: return "Objekt neceho";
    case 15: return "I don't know";
    case 24: return "[object window]";
    case 25: return "Objekt neceho";
    default: return "undefined";
    }
}

char *builtin_to_string_text(intptr_t kind, script_context *context) {
    if (kind < 0 || kind > 25) {
        script_fatal("Strange type of object asked for toString method!\n", context);
        return nullptr;
    }
    if (kind == 4) {
        char *url = js_upcall_get_location(context->owner);
        if (!url) return nullptr;
        char *text = engine_text_from_page(url, strlen(url), frame_code_page(context->owner));
        mem_free(url);
        return text;
    }
    const char *fixed = fixed_object_text(kind);
    return js_copy_text(fixed, strlen(fixed));
}

char *builtin_member_to_string(const js_variable *to_string, script_context *context) {
    if (!to_string) return builtin_to_string_text(0, context);
    char *url = nullptr;
    if (to_string->second == TOSTRING_LINK) {
        url = js_upcall_get_link_href(context->owner, static_cast<int32_t>(to_string->third), to_string->object_id);
    } else if (to_string->second == 4 && to_string->object_id) {
        // The location of a window the script names: that frame's address.
        frame_data *f = jsint_frame_seen_by(context->owner, to_string->object_id);
        url = f ? js_upcall_get_location(f) : nullptr;
    } else {
        return builtin_to_string_text(to_string->second, context);
    }
    if (!url) return nullptr;
    char *text = engine_text_from_page(url, strlen(url), frame_code_page(context->owner));
    mem_free(url);
    return text;
}

void builtin_to_string(builtin_call *call) {
    char *text = builtin_member_to_string(call->function, call->context);
    if (text) set_string_result(call, text);
}

// Whether the nodes from `newest` down to (not including) `oldest` hold a
// function, named or written as a value: a variable, an element or a timer
// may hold its definition node as long as the page lives.
static bool defines_function(const intercode_node *newest, const intercode_node *oldest) {
    for (const intercode_node *n = newest; n && n != oldest; n = n->chain)
        if (n->opcode == 95) return true;
    return false;
}

// The parse nodes of text that eval ran to its end go, unless it defined a
// function: kept until the page's scripts go, every eval of a loop would
// add its tree to the memory the scripts may use.
static void release_eval_nodes(intercode_node *oldest, script_context *context) {
    intercode_node *newest = context->node_chain;
    if (newest == oldest || defines_function(newest, oldest)) return;
    intercode_node *last = newest;
    while (last->chain != oldest) last = last->chain;
    last->chain = nullptr;
    context->node_chain = oldest;
    free_parse_nodes(newest);
}

// eval runs the text as a program where it is called and gives the value
// of its last statement; anything but a text is its own value.
void builtin_eval(builtin_call *call) {
    script_context *context = call->context;
    context->eval_called = 1;
    js_value *given = take_argument(&call->arguments);
    if (given->tag == JS_VARREF || given->tag == JS_PROPERTY)
        deref_variable(word_pointer<js_variable>(given->word0), given, context);
    if (given->tag != JS_STRING && given->tag != JS_STRING2) {
        int32_t tag = given->tag == JS_OBJECT_HELD ? JS_OBJECT : given->tag;
        set_result(call, tag, given->word0);
        js_mem_free(given);
        return;
    }
    char *text = value_to_string(given, context);
    intercode_node *older_nodes = context->node_chain;
    parse_context = context;
    parse_chain_head = last_parse_node = context->node_chain;
    scanner_begin(context, text, static_cast<int>(js_text_length(text)), context->line_count);
    parse_script();
    scanner_end();
    js_mem_free(text);
    intercode_node *program = parse_result;
    bool failed = context->aborted;
    if (!failed) context->node_chain = parse_chain_head;
    parse_context = nullptr;
    parse_chain_head = last_parse_node = nullptr;
    if (failed) {
        // The syntax error took the run's trees with it: nothing more runs.
        script_interrupt = 1;
        context->completion_requested = 1;
        return;
    }
    if (!program) return;
    js_value *result = run_program_now(program, context);
    if (result && !context->aborted && !script_interrupt) release_eval_nodes(older_nodes, context);
    if (!result) return;
    set_result(call, result->tag == JS_OBJECT_HELD ? JS_OBJECT : result->tag, result->word0);
    js_mem_free(result);
}

void builtin_md5(builtin_call *call) {
    char *text = value_to_string(take_argument(&call->arguments), call->context);
    char *digest = static_cast<char *>(js_mem_alloc(33));
    MD5Data(reinterpret_cast<const uint8_t *>(text), js_text_length(text), digest);
    js_mem_free(text);
    set_string_result(call, digest);
}
