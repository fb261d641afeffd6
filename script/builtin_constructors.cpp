// The constructors (Array and Object, Image, Boolean, Number, String) and
// Date with the members of its objects.
#include <ctime>
#include <iterator>

#include "script/builtin_functions.h"
#include "script/builtin_objects.h"
#include "script/interpreter.h"
#include "script/name_spaces.h"
#include "script/script_run.h"
#include "script/script_values.h"

static void load_reference(js_value *value, script_context *context) {
    if (value->tag == JS_VARREF || value->tag == JS_PROPERTY)
        deref_variable(word_pointer<js_variable>(value->word0), value, context);
}

void store_element_value(js_variable *element, js_value *value, script_context *context) {
    load_reference(value, context);
    element->object_id = 0;
    element->second = 0;
    element->tag = value->tag;
    switch (value->tag) {
    case JS_UNDEFINED:
    case JS_INT:
    case JS_FLOAT:
    case JS_NULL:
    case JS_BOOL:
    case JS_STRING:
    case JS_FUNCTION:
    case JS_STRING2: element->value = value->word0; break;
    case JS_OBJECT:
    case JS_OBJECT_HELD:
    case JS_ARRAY: {
        if (value->tag == JS_OBJECT) element->tag = JS_OBJECT_HELD;
        element->value = value->word0;
        addrspace *object = word_pointer<addrspace>(value->word0);
        js_variable *holder = lookup_var(parlist_name_key, object, context);
        if (holder->tag != JS_PARLIST) script_fatal("Parent list corrupted!\n", context);
        parlist_add(element, holder);
        break;
    }
    default:
        element->tag = JS_UNDEFINED;
        script_fatal("Internal: Strange array-element assignment!\n", context);
    }
    js_mem_free(value);
}

js_variable *array_element(addrspace *array, int32_t index, script_context *context) {
    char digits[16];
    int_to_decimal(digits, index);
    return find_var_by_name(digits, context->name_table, array, context);
}

static void store_new_element(addrspace *array, int32_t index, js_value *value, script_context *context) {
    char digits[16];
    int_to_decimal(digits, index);
    store_element_value(create_var_by_name(digits, context->name_table, array, context), value, context);
}

void add_array_members(addrspace *array, int32_t length, bool with_shift, script_context *context) {
    intptr_t self = pointer_word(array);
    add_property_member("length", 1, 0, length, context);
    add_builtin_member("join", 200, self, context);
    add_builtin_member("reverse", 201, self, context);
    add_builtin_member("sort", 202, self, context);
    if (with_shift) {
        add_builtin_member("shift", 43, self, context);
        add_builtin_member("unshift", 44, self, context);
    }
    add_builtin_member("toString", 209, TOSTRING_OBJECT, context);
}

void builtin_array(builtin_call *call) {
    script_context *context = call->context;
    js_value *first = take_first_list_item(&call->arguments);
    js_value *second = take_first_list_item(&call->arguments);
    addrspace *array = begin_new_object(context);
    int32_t length = 0;
    if (first && !second) {
        load_reference(first, context);
        if (first->tag == JS_INT) {
            length = value_int(first);
            if (length < 0) runtime_error_abort("Invalid length of array!\n", context);
            js_mem_free(first);
        } else {
            store_new_element(array, 0, first, context);
            length = 1;
        }
    } else if (first) {
        store_new_element(array, 0, first, context);
        store_new_element(array, 1, second, context);
        length = 2;
        while (js_value *next = take_first_list_item(&call->arguments)) store_new_element(array, length++, next, context);
    }
    add_array_members(array, length, true, context);
    end_new_object(array, context);
    set_result(call, JS_ARRAY, pointer_word(array));
}

// A plain object: no elements, no length, only what the script gives it.
void builtin_object(builtin_call *call) {
    script_context *context = call->context;
    addrspace *object = begin_new_object(context);
    add_builtin_member("toString", 209, TOSTRING_OBJECT, context);
    end_new_object(object, context);
    set_result(call, JS_OBJECT, pointer_word(object));
}

void builtin_image(builtin_call *call) {
    addrspace *object = begin_new_object(call->context);
    end_new_object(object, call->context);
    set_result(call, JS_OBJECT, pointer_word(object));
}

void builtin_boolean(builtin_call *call) {
    js_value *v = take_first_list_item(&call->arguments);
    set_result(call, JS_BOOL, v ? value_to_bool(v, call->context) : 0);
}

void builtin_number(builtin_call *call) {
    js_value *v = take_first_list_item(&call->arguments);
    if (!v)
        set_int_result(call, 0);
    else
        set_float_result(call, value_to_float(v, call->context));
}

void builtin_string(builtin_call *call) {
    js_value *v = take_first_list_item(&call->arguments);
    if (!v)
        set_text_result(call, "");
    else
        set_string_result(call, value_to_string(v, call->context));
}

// ---- Date ----

static struct tm local_now(void) {
    time_t now = time(nullptr);
    struct tm t {};
    localtime_r(&now, &t);
    return t;
}

static const char *const day_first_formats[] = {
    "%d %h, %Y %R:%S~", "%d %h, %y %R:%S~", "%d %h, %Y %R~", "%d %h, %y %R~",
    "%d %h, %Y %H~",    "%d %h, %y %H~",    "%d %h, %Y~",    "%d %h, %y~",
};
static const char *const month_first_formats[] = {
    "%h %d, %Y, %R:%S~", "%h %d, %y, %R:%S~", "%h %d, %Y, %R~", "%h %d, %y, %R~", "%h %d, %Y, %H~",
    "%h %d, %y, %H~",    "%h %d, %Y~",        "%h %d, %y~",     "%h/%d/%y~",      "%h/%d/%Y~",
};

// Reads a date text into the broken-down time, starting from now; the
// text is released.
static void parse_date_text(char *text, struct tm *t, script_context *context) {
    size_t length = strlen(text);
    char *buffer = static_cast<char *>(js_mem_alloc(length + 2));
    memcpy(buffer, text, length);
    buffer[length] = '~';
    buffer[length + 1] = 0;
    *t = local_now();
    bool day_first = static_cast<signed char>(text[0]) <= '9';
    const char *const *formats = day_first ? day_first_formats : month_first_formats;
    size_t count = day_first ? std::size(day_first_formats) : std::size(month_first_formats);
    bool matched = false;
    for (size_t i = 0; i < count && !matched; i++) matched = strptime(buffer, formats[i], t) != nullptr;
    if (!matched) show_script_warning("Set strange time!", current_source_line(context), context);
    js_mem_free(buffer);
    js_mem_free(text);
}

static int32_t seconds_of(struct tm *t) {
    t->tm_isdst = -1;
    time_t seconds = mktime(t);
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(seconds)));
}

void builtin_date(builtin_call *call) {
    script_context *context = call->context;
    addrspace *date = begin_new_object(context);
    struct tm t = local_now();
    js_value *first = take_first_list_item(&call->arguments);
    if (first) load_reference(first, context);
    if (!first || first->tag == JS_UNDEFINED) {
        if (first) free_value(first, context);
    } else if (first->tag == JS_STRING) {
        parse_date_text(value_text(first), &t, context);
        js_mem_free(first);
    } else {
        int32_t n = value_to_int(first, context);
        js_value *month = take_first_list_item(&call->arguments);
        if (!month) {
            time_t seconds = n;
            localtime_r(&seconds, &t);
        } else {
            t.tm_year = n;
            t.tm_mon = value_to_int(month, context);
            if (js_value *day = take_first_list_item(&call->arguments))
                t.tm_mday = value_to_int(day, context);
            else
                runtime_error_abort("Missing day!", context);
            int *later[] = {&t.tm_hour, &t.tm_min, &t.tm_sec};
            for (int *field : later)
                if (js_value *v = take_first_list_item(&call->arguments)) *field = value_to_int(v, context);
        }
    }
    struct tm copy = t;
    // The time field counts seconds since 1970, as getTime is read.
    int32_t time_field = seconds_of(&copy);
    add_builtin_member("parse", 212, 0, context);
    struct field {
        const char *set_name, *get_name;
        int set_number;
        int32_t value;
    };
    const field fields[] = {
        {"setDate", "getDate", 213, t.tm_mday},    {"setHours", "getHours", 215, t.tm_hour},
        {"setMinutes", "getMinutes", 217, t.tm_min}, {"setMonth", "getMonth", 219, t.tm_mon},
        {"setSeconds", "getSeconds", 221, t.tm_sec}, {"setTime", "getTime", 223, time_field},
        {"setYear", "getYear", 225, t.tm_year},
    };
    for (const field &f : fields) {
        js_variable *setter = add_builtin_member(f.set_name, f.set_number, f.value, context);
        add_builtin_member(f.get_name, f.set_number + 1, pointer_word(&setter->second), context);
    }
    add_builtin_member("toGMTString", 227, pointer_word(date), context);
    add_builtin_member("toLocaleString", 228, pointer_word(date), context);
    add_builtin_member("UTC", 229, pointer_word(date), context);
    end_new_object(date, context);
    set_result(call, JS_OBJECT, pointer_word(date));
}

static const char *const setter_errors[] = {
    "setDate function requires argument!",    "setHours function requires argument!",
    "setMinutes function requires argument!", "setMonth function requires argument!",
    "setSeconds function requires argument!", "setTime function requires argument!",
    "setYear function requires argument!",
};

static int32_t read_field(js_variable *getter) { return static_cast<int32_t>(*word_pointer<intptr_t>(getter->second)); }

// The Date object's time field, through its getTime member.
static int32_t date_time_field(addrspace *date, script_context *context) {
    js_variable *getter = find_var_by_name("getTime", context->name_table, date, context);
    if (getter->tag == JS_BUILTIN && getter->value == 224) return read_field(getter);
    return var_to_int(getter, context);
}

static void format_date(builtin_call *call, bool gmt) {
    script_context *context = call->context;
    time_t seconds = date_time_field(word_pointer<addrspace>(call->function->second), context);
    struct tm t {};
    char *text = static_cast<char *>(js_mem_alloc(100));
    text[0] = 0;
    if (gmt ? gmtime_r(&seconds, &t) : localtime_r(&seconds, &t))
        if (!strftime(text, 100, gmt ? "%a, %d %b %Y %T %Z" : "%D %T", &t)) text[0] = 0;
    set_string_result(call, text);
}

void builtin_date_member(int number, builtin_call *call) {
    script_context *context = call->context;
    js_variable *member = call->function;
    if (number == 212) {
        struct tm t {};
        parse_date_text(value_to_string(take_argument(&call->arguments), context), &t, context);
        t.tm_isdst = -1;
        time_t seconds = mktime(&t);
        set_int_result(call, seconds == static_cast<time_t>(-1) ? -1 : static_cast<int32_t>(static_cast<uint32_t>(seconds)));
        return;
    }
    if (number >= 213 && number <= 225 && number % 2 == 1) {
        js_value *v = take_first_list_item(&call->arguments);
        if (!v)
            runtime_error_abort(setter_errors[(number - 213) / 2], context);
        else
            member->second = value_to_int(v, context);
        return;
    }
    if (number == 226) {
        int64_t year = read_field(member);
        if (year <= 1900) year += (1900 - year) / 1900 * 1900 + 1900;
        set_int_result(call, static_cast<int32_t>(year));
        return;
    }
    if (number >= 214 && number <= 224) {
        set_int_result(call, read_field(member));
        return;
    }
    if (number == 227 || number == 228) format_date(call, number == 227);
    // UTC (229) does nothing.
}
