// The global conversion functions, Math, Math.random's generator, toString
// by kind, eval and md5.
#include <md5.h>

#include <cmath>
#include <cstdlib>

#include "core/options.h"
#include "script/browser_upcalls.h"
#include "script/builtin_functions.h"
#include "script/builtin_objects.h"
#include "script/interpreter.h"
#include "script/name_spaces.h"
#include "script/script_run.h"
#include "script/script_values.h"

// ---- parseInt, parseFloat, escape, unescape, isNaN, getElementById ----

// The words that scripts give for numbers in these two functions.
static char *substitute_words(char *text, script_context *context) {
    const char *replacement = nullptr;
    if (!strcmp(text, "undefined")) {
        if (!enable_all_conversions)
            runtime_error_abort("Parsing undefined value!\n", context);
        else
            replacement = "0";
    } else if (!strcmp(text, "null") || !strcmp(text, "false")) {
        replacement = "0";
    } else if (!strcmp(text, "true")) {
        replacement = "1";
    }
    if (!replacement) return text;
    js_mem_free(text);
    return js_copy_text(replacement, strlen(replacement));
}

void builtin_parse_int(builtin_call *call) {
    script_context *context = call->context;
    char *text = substitute_words(value_to_string(take_argument(&call->arguments), context), context);
    js_value *radix_value = take_argument(&call->arguments);
    if (radix_value->tag == JS_UNDEFINED) radix_value->tag = JS_NULL;
    int32_t radix = value_to_int(radix_value, context);
    long n = 0;
    if (radix == 0 || (radix >= 2 && radix <= 36)) n = strtol(text, nullptr, radix);
    if (n > INT32_MAX) n = INT32_MAX;
    if (n < INT32_MIN) n = INT32_MIN;
    js_mem_free(text);
    set_int_result(call, static_cast<int32_t>(n));
}

void builtin_parse_float(builtin_call *call) {
    script_context *context = call->context;
    char *text = substitute_words(value_to_string(take_argument(&call->arguments), context), context);
    double d = atof(text);
    if (std::isnan(d)) d = js_nan;
    js_mem_free(text);
    set_float_result(call, clamp_to_sentinels(d));
}

void builtin_escape(builtin_call *call) {
    static const char hex[] = "0123456789abcdef";
    char *text = value_to_string(take_argument(&call->arguments), call->context);
    size_t length = strlen(text);
    if (length > (2147483646u - js_block_header - 1) / 3) too_large_block(__FILE__, __LINE__);
    char *out = static_cast<char *>(js_mem_alloc(3 * length + 1));
    char *p = out;
    for (const unsigned char *s = reinterpret_cast<unsigned char *>(text); *s; s++) {
        if (*s >= 'A' && *s <= 'z') {
            *p++ = static_cast<char>(*s);
        } else {
            *p++ = '%';
            *p++ = hex[*s >> 4];
            *p++ = hex[*s & 15];
        }
    }
    *p = 0;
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
    char *text = value_to_string(take_argument(&call->arguments), context);
    char *out = static_cast<char *>(js_mem_alloc(strlen(text) + 1));
    char *p = out;
    for (const char *s = text; *s;) {
        if (*s != '%') {
            *p++ = *s++;
            continue;
        }
        s++;
        int high = hex_digit(*s);
        if (high < 0) {
            show_script_warning("Invalid escaped sequence", current_source_line(context), context);
            *p++ = ' ';
            // The bad digit and the byte after it go, but never the end.
            if (*s) s++;
            if (*s) s++;
            continue;
        }
        s++;
        int low = hex_digit(*s);
        if (low < 0) {
            show_script_warning("Invalid escaped sequence", current_source_line(context), context);
            low = 0;
        }
        if (*s) s++;
        *p++ = static_cast<char>(high * 16 + low);
    }
    *p = 0;
    js_mem_free(text);
    set_string_result(call, out);
}

void builtin_is_nan(builtin_call *call) {
    double d = value_to_float(take_argument(&call->arguments), call->context);
    set_result(call, JS_BOOL, d == js_nan);
}

void builtin_get_element_by_id(builtin_call *call) {
    script_context *context = call->context;
    char *name = value_to_string(take_argument(&call->arguments), context);
    js_variable *v = find_var_by_name(name, context->name_table, context->current_scope, context);
    js_mem_free(name);
    set_result(call, JS_VARREF, pointer_word(v));
}

// ---- Math ----

// Either an integer or the float itself, beyond the integers' reach.
static void set_integral_result(builtin_call *call, double x, double integral) {
    if (x == js_nan) {
        set_float_result(call, js_nan);
    } else if (x <= -2147483646.0 || x >= 2147483646.0) {
        set_float_result(call, x);
    } else {
        set_int_result(call, static_cast<int32_t>(integral));
    }
}

static double math_abs(double x) {
    if (x == js_nan) return js_nan;
    if (x == js_max_number || x == -js_max_number) return js_max_number;
    if (x == js_pos_infinity || x == js_neg_infinity) return js_pos_infinity;
    return clamp_to_sentinels(fabs(x));
}

static double math_ceil(double x) {
    if (x == js_max_number || x == -js_max_number || x == js_nan || x == js_pos_infinity || x == js_neg_infinity ||
        x <= -2147483646.0 || x >= 2147483646.0)
        return x;
    return clamp_to_sentinels(ceil(x));
}

void builtin_math(int number, builtin_call *call) {
    script_context *context = call->context;
    double x = 0, y = 0;
    if (number == 8 || number == 13 || number == 14 || number == 15) {
        x = value_to_float(take_argument(&call->arguments), context);
        y = value_to_float(take_argument(&call->arguments), context);
    } else if (number != 16) {
        x = value_to_float(take_argument(&call->arguments), context);
    }
    double r = 0;
    switch (number) {
    case 4: r = math_abs(x); break;
    case 5: r = x > 1 || x < -1 ? js_nan : acos(x); break;
    case 6: r = x > 1 || x < -1 ? js_nan : asin(x); break;
    case 7: r = atan(x); break;
    case 8: r = atan2(x, y); break;
    case 9: r = math_ceil(x); break;
    case 10: r = cos(x); break;
    case 11: r = x < 0 ? js_nan : clamp_to_sentinels(log(x)); break;
    case 12: r = x > 705.1775427073959 ? js_pos_infinity : clamp_to_sentinels(exp(x)); break;
    case 13: r = x > y ? x : y; break;
    case 14: r = x < y ? x : y; break;
    case 15: r = pow(x, y); break;
    case 16: r = static_cast<double>(next_random()) / 4294967295.0; break;
    case 17: {
        double rounded = x >= 0 ? std::trunc(x + 0.5) : -std::trunc(-x + 0.5);
        set_integral_result(call, x, rounded);
        return;
    }
    case 18: r = sin(x); break;
    case 19: r = x < 0 ? js_nan : sqrt(x); break;
    case 20: r = tan(x); break;
    case 210: set_integral_result(call, x, floor(x)); return;
    default: internal_error("Internal: Strange internal function number!!\n");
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

void builtin_to_string(builtin_call *call) {
    intptr_t kind = call->function ? call->function->second : 0;
    if (kind < 0 || kind > 25) internal_error("Strange type of object asked for toString method!\n");
    if (kind == 4) {
        if (char *url = js_upcall_get_location(call->context->owner)) {
            set_text_result(call, url);
            mem_free(url);
        }
        return;
    }
    set_text_result(call, fixed_object_text(kind));
}

void builtin_eval(builtin_call *call) {
    call->context->eval_called = 1;
    set_string_result(call, value_to_string(take_argument(&call->arguments), call->context));
}

void builtin_md5(builtin_call *call) {
    char *text = value_to_string(take_argument(&call->arguments), call->context);
    char *digest = static_cast<char *>(js_mem_alloc(33));
    MD5Data(reinterpret_cast<const uint8_t *>(text), strlen(text), digest);
    js_mem_free(text);
    set_string_result(call, digest);
}
