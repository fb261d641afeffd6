// The constructors (Array and Object, Image, Boolean, Number, String) and
// Date with the members of its objects.
#include <cmath>
#include <ctime>
#include <iterator>

#include "script/builtin_functions.h"
#include "script/builtin_objects.h"
#include "script/interpreter.h"
#include "script/name_spaces.h"
#include "script/opcode_steps.h"
#include "script/script_run.h"
#include "script/script_values.h"

// Runs the constructors a script calls and answers the members of Date objects. A constructor that
// makes an object fills it between begin_new_object and end_new_object and then hands it over
// through set_result. Array elements are members of the array's own space under keys made from
// their index, and the length member points back to the array so that a shorter length can clear
// elements. A Date keeps its time in one cell inside its setTime member; builtin_date_member
// splits that time into local fields, changes or reads one, and writes back through the same cell.
// Arguments can be references to variables, so they are loaded in place before their tag decides
// anything.
static void load_reference(js_value *value, script_context *context) {
    if (value->tag == JS_VARREF || value->tag == JS_PROPERTY)
        deref_variable(word_pointer<js_variable>(value->word0), value, context);
}

// Moves a value into an element and consumes the value cell. What the element held before is
// overwritten without being released, so pass a fresh or already cleared variable.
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
    // The word moves over as it is. For a string this hands the text to the element, which is why
    // only the cell is freed at the end and not the text.
    case JS_STRING2: element->value = value->word0; break;
    case JS_OBJECT:
    case JS_OBJECT_HELD:
    case JS_ARRAY: {
        // Objects are stored in variables under the held tag; builtin_eval turns it back into
        // JS_OBJECT when it passes a value on as a result.
        if (value->tag == JS_OBJECT) element->tag = JS_OBJECT_HELD;
        element->value = value->word0;
        addrspace *object = word_pointer<addrspace>(value->word0);
        // The object carries a list of the variables that refer to it. The element has to be
        // entered there, or the object would not know of this holder.
        js_variable *holder = lookup_var(parlist_name_key, object, context);
        if (holder->tag != JS_PARLIST) {
            script_fatal("Parent list corrupted!\n", context);
            element->tag = JS_UNDEFINED;
            element->value = 0;
            break;
        }
        parlist_add(element, holder);
        break;
    }
    default:
        element->tag = JS_UNDEFINED;
        script_fatal("Internal: Strange array-element assignment!\n", context);
    }
    js_mem_free(value);
}

// Uses the same key as store_new_element, so an index and its decimal member name must keep going
// through element_name_key to meet in one variable.
js_variable *array_element(addrspace *array, int32_t index, script_context *context) {
    return lookup_var_in_space(element_name_key(index, context), array, context);
}

static void store_new_element(addrspace *array, int32_t index, js_value *value, script_context *context) {
    store_element_value(create_var(element_name_key(index, context), array, context), value, context);
}

// The adders are given no target object, so this belongs between begin_new_object and
// end_new_object of the array, as builtin_array does it. The methods instead carry the array's
// address as their own word.
void add_array_members(addrspace *array, int32_t length, bool with_shift, script_context *context) {
    intptr_t self = pointer_word(array);
    array->packs_elements = 1;
    // The length knows its array, to let go of the elements a shorter
    // length leaves out.
    add_property_member("length", 1, 0, length, context)->third = self;
    add_builtin_member("join", 200, self, context);
    add_builtin_member("reverse", 201, self, context);
    add_builtin_member("sort", 202, self, context);
    if (with_shift) {
        add_builtin_member("shift", 43, self, context);
        add_builtin_member("unshift", 44, self, context);
    }
    // An array's own text is its elements joined with commas.
    add_builtin_member("toString", 200, self, context);
}

// No argument gives an empty array, a single integer gives a length, and anything else gives the
// elements. Array(7) has length 7 and no stored elements, Array("7") has length 1 and one element,
// and Array(7, 8) has two.
void builtin_array(builtin_call *call) {
    script_context *context = call->context;
    js_value *first = take_first_list_item(&call->arguments);
    js_value *second = take_first_list_item(&call->arguments);
    addrspace *array = begin_new_object(context);
    int32_t length = 0;
    if (first && !second) {
        load_reference(first, context);
        // Only the integer tag counts as a length. A single number held as a float becomes element
        // 0 instead.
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

// Sets the length and clears the elements it leaves out. The length member keeps the count in
// second and the array's address in third, as add_array_members stored them.
void assign_array_length(js_variable *length, double given, script_context *context) {
    uint32_t n = to_uint32(given);
    // The round trip rejects whatever is not a whole number from 0 to 4294967295: 2.5 comes back
    // as 2, -1 as 4294967295, and NaN equals nothing. The old length then stays.
    if (static_cast<double>(n) != given) {
        raise_script_error("Invalid length of array!\n", context);
        return;
    }
    uint32_t old = static_cast<uint32_t>(length->second);
    length->second = static_cast<intptr_t>(n);
    addrspace *array = word_pointer<addrspace>(length->third);
    // Growing creates no elements, so there is nothing more to do.
    if (!array || n >= old) return;
    intptr_t position = 0;
    // Walks the members that exist instead of counting from n to the old length, which could be
    // billions of steps for a sparse array. Going from 5 to 2 clears elements 2, 3 and 4, while
    // names such as "join" are no index and stay.
    for (js_variable *v = nullptr; (v = next_space_variable(array, &position, v, context));) {
        std::string_view name = name_view_of_key(v->key, context);
        uint32_t index;
        if (v->tag != JS_UNDEFINED && array_index_of(name.data(), name.size(), &index) && index >= n)
            clear_variable(v, context);
    }
}

// A plain object: no elements, no length, only what the script gives it.
void builtin_object(builtin_call *call) {
    script_context *context = call->context;
    addrspace *object = begin_new_object(context);
    end_new_object(object, context);
    set_result(call, JS_OBJECT, pointer_word(object));
}

// The arguments are not read; the result is an empty object, just as from builtin_object.
void builtin_image(builtin_call *call) {
    addrspace *object = begin_new_object(call->context);
    end_new_object(object, call->context);
    set_result(call, JS_OBJECT, pointer_word(object));
}

// Without an argument the result is false.
void builtin_boolean(builtin_call *call) {
    js_value *v = take_first_list_item(&call->arguments);
    set_result(call, JS_BOOL, v ? value_to_bool(v, call->context) : 0);
}

// Without an argument the result is the integer 0; otherwise it is a float even for whole numbers,
// so Number("5") is a float 5.
void builtin_number(builtin_call *call) {
    js_value *v = take_first_list_item(&call->arguments);
    if (!v)
        set_int_result(call, 0);
    else
        set_float_result(call, value_to_float(v, call->context));
}

void builtin_string(builtin_call *call) {
    script_context *context = call->context;
    js_value *v = take_first_list_item(&call->arguments);
    // The empty case also allocates, so the code below owns a text of its own whichever way it was
    // made.
    char *text = v ? value_to_string(v, context) : js_copy_text("", 0);
    const intercode_node *node = context->current_node;
    // Only a call made from a node with opcode 103 goes on to build an object; any other call, or
    // no current node, gives the plain text.
    if (!node || node->opcode != 103) {
        set_string_result(call, text);
        return;
    }
    // new String makes an object of its own that holds the text as its
    // valueOf; its methods and length are those of the text.
    addrspace *object = begin_new_object(context);
    js_variable *value_of = create_var_by_name("valueOf", context->name_table, object, context);
    value_of->tag = JS_STRING;
    // The member takes over the text, so it must not be freed here.
    value_of->value = pointer_word(text);
    end_new_object(object, context);
    set_result(call, JS_OBJECT, pointer_word(object));
}

// ---- Date ----

static struct tm local_now(void) {
    time_t now = time(nullptr);
    struct tm t {};
    localtime_r(&now, &t);
    return t;
}

// Tried from the most detailed form to the barest. The final ~ matches the mark parse_date_text
// puts after the text, so a form has to use up the whole text: strptime alone would accept a
// matching beginning and ignore the rest.
static const char *const day_first_formats[] = {
    "%d %h, %Y %R:%S~", "%d %h, %y %R:%S~", "%d %h, %Y %R~", "%d %h, %y %R~",
    "%d %h, %Y %H~",    "%d %h, %y %H~",    "%d %h, %Y~",    "%d %h, %y~",
};
// The slash forms also rely on the ~ mark: for "Mar/5/1998" the %y form reads 19, meets 9 where it
// needs ~, and fails, so the %Y form gets its turn.
static const char *const month_first_formats[] = {
    "%h %d, %Y, %R:%S~", "%h %d, %y, %R:%S~", "%h %d, %Y, %R~", "%h %d, %y, %R~", "%h %d, %Y, %H~",
    "%h %d, %y, %H~",    "%h %d, %Y~",        "%h %d, %y~",     "%h/%d/%y~",      "%h/%d/%Y~",
};

// Reads a date text into the broken-down time, starting from now; the
// text is released.  False when no form of date matches.
static bool parse_date_text(char *text, struct tm *t, script_context *context) {
    size_t length = strlen(text);
    // Two bytes more than the text: the ~ mark and the closing zero.
    char *buffer = static_cast<char *>(js_mem_alloc(length + 2));
    memcpy(buffer, text, length);
    buffer[length] = '~';
    buffer[length + 1] = 0;
    *t = local_now();
    // Digits sort at or below '9' and letters above it. The signed comparison also sends an empty
    // text and bytes from 0x80 up to the day-first list.
    bool day_first = static_cast<signed char>(text[0]) <= '9';
    const char *const *formats = day_first ? day_first_formats : month_first_formats;
    size_t count = day_first ? std::size(day_first_formats) : std::size(month_first_formats);
    bool matched = false;
    // Fields that the matching form does not name keep the present clock: "5 Mar, 1998" is that
    // day at the current hour, minute and second.
    for (size_t i = 0; i < count && !matched; i++) matched = strptime(buffer, formats[i], t) != nullptr;
    if (!matched) show_script_warning("Set strange time!", current_source_line(context), context);
    js_mem_free(buffer);
    js_mem_free(text);
    return matched;
}

// A Date keeps one time: milliseconds since 1970 UTC, in the member
// setTime; every other member reads and changes it through a pointer to
// that cell, by the local time zone.
static_assert(sizeof(intptr_t) >= sizeof(int64_t), "a time cell holds 64 bits");

static int64_t now_ms(void) {
    struct timespec ts {};
    clock_gettime(CLOCK_REALTIME, &ts);
    return int64_t{ts.tv_sec} * 1000 + ts.tv_nsec / 1000000;
}

// Rounds down, also below zero, for a positive b. For -1500 and 1000 the plain quotient is -1 with
// remainder -500, so the result is -2.
static int64_t floor_div(int64_t a, int64_t b) { return a / b - (a % b < 0 ? 1 : 0); }

static struct tm local_fields(int64_t ms, int *millis) {
    time_t seconds = static_cast<time_t>(floor_div(ms, 1000));
    // Because the seconds were rounded down, this is 0 to 999 even before 1970: -1500 ms is second
    // -2 plus 500 ms.
    if (millis) *millis = static_cast<int>(ms - int64_t{seconds} * 1000);
    struct tm t {};
    localtime_r(&seconds, &t);
    return t;
}

// The local fields, normalised whatever their range (day 32 is the next
// month's first), as milliseconds.
static int64_t local_ms(struct tm *t, int millis) {
    // Lets mktime work out summer time for the new date. A flag kept from a January date would put
    // a July one an hour off.
    t->tm_isdst = -1;
    return int64_t{mktime(t)} * 1000 + millis;
}

// Two-digit years belong to the 1900s.
static int full_year(int32_t year) { return year >= 0 && year <= 99 ? 1900 + year : year; }

// Reads the fields as UTC, with months from 0 and out-of-range fields carried over by timegm. Year
// 98, month 0, day 1 at midnight gives 883612800000.
static int64_t utc_ms(int year, int month, int day, int hours, int minutes, int seconds) {
    struct tm t {};
    t.tm_year = full_year(year) - 1900;
    t.tm_mon = month;
    t.tm_mday = day;
    t.tm_hour = hours;
    t.tm_min = minutes;
    t.tm_sec = seconds;
    return int64_t{timegm(&t)} * 1000;
}

static void set_ms_result(builtin_call *call, int64_t ms) {
    double d = static_cast<double>(ms);
    // An integer result reaches only about 24.8 days either side of 1970, so present-day times
    // come out as floats.
    if (d >= INT32_MIN && d <= INT32_MAX)
        set_int_result(call, static_cast<int32_t>(ms));
    else
        set_float_result(call, d);
}

// setTime holds the time; the other members point at it.
static int64_t *time_cell_of(js_variable *member) {
    // Member number 223 is setTime, whose second is the time itself; in the others second is the
    // address of that word. Do not call this for parse (212) or UTC (229), whose second is no time
    // cell.
    if (member->value == 223) return reinterpret_cast<int64_t *>(&member->second);
    return reinterpret_cast<int64_t *>(member->second);
}

// The member must be one that leads to the time cell, as time_cell_of requires.
double date_value_of(js_variable *member) { return static_cast<double>(*time_cell_of(member)); }

void builtin_date(builtin_call *call) {
    script_context *context = call->context;
    addrspace *date = begin_new_object(context);
    int64_t ms = now_ms();
    js_value *first = take_first_list_item(&call->arguments);
    if (first) load_reference(first, context);
    // An undefined argument counts as none, so the time read from the clock above stands.
    if (!first || first->tag == JS_UNDEFINED) {
        if (first) free_value(first, context);
    } else if (first->tag == JS_STRING) {
        struct tm t {};
        parse_date_text(value_text(first), &t, context);
        // Only the value cell is left to free, since parse_date_text has released the text.
        js_mem_free(first);
        ms = local_ms(&t, 0);
    } else {
        // A second argument decides the meaning of the first: alone it is a time, followed by
        // another it is a year.
        js_value *month = take_first_list_item(&call->arguments);
        if (!month) {
            // One number is the time itself, in milliseconds.
            double given = value_to_float(first, context);
            // NaN and the infinities become 0, the start of 1970, because converting them to an
            // integer is undefined.
            ms = std::isfinite(given) ? static_cast<int64_t>(given) : 0;
        } else {
            struct tm t {};
            t.tm_year = full_year(value_to_int(first, context)) - 1900;
            t.tm_mon = value_to_int(month, context);
            t.tm_mday = 1;
            if (js_value *day = take_first_list_item(&call->arguments))
                t.tm_mday = value_to_int(day, context);
            else
                runtime_error_abort("Missing day!", context);
            // Hours, minutes and seconds are optional and stay 0 when left out, so (98, 0, 5, 10)
            // is 5 January 1998, 10:00:00 local time. Further arguments are not read.
            int *later[] = {&t.tm_hour, &t.tm_min, &t.tm_sec};
            for (int *field : later)
                if (js_value *v = take_first_list_item(&call->arguments)) *field = value_to_int(v, context);
            ms = local_ms(&t, 0);
        }
    }
    // Has to be added first, since the members below need the address of its second word.
    js_variable *cell = add_builtin_member("setTime", 223, static_cast<intptr_t>(ms), context);
    // The address points into the setTime variable itself, so that variable must neither move nor
    // go while the other members are in use.
    intptr_t shared = pointer_word(&cell->second);
    add_builtin_member("getTime", 224, shared, context);
    add_builtin_member("valueOf", 224, shared, context);
    // Takes no time cell, so builtin_date_member must deal with 212 before it calls time_cell_of.
    add_builtin_member("parse", 212, 0, context);
    // Only the setter's number is listed; the getter's is one higher. The setters must stay odd,
    // because builtin_date_member tells them apart that way.
    static const struct {
        const char *set_name, *get_name;
        int set_number;
    } fields[] = {
        {"setDate", "getDate", 213},       {"setHours", "getHours", 215},     {"setMinutes", "getMinutes", 217},
        {"setMonth", "getMonth", 219},     {"setSeconds", "getSeconds", 221}, {"setYear", "getYear", 225},
    };
    for (const auto &f : fields) {
        add_builtin_member(f.set_name, f.set_number, shared, context);
        add_builtin_member(f.get_name, f.set_number + 1, shared, context);
    }
    add_builtin_member("getDay", 46, shared, context);
    add_builtin_member("getTimezoneOffset", 48, shared, context);
    add_builtin_member("toGMTString", 227, shared, context);
    add_builtin_member("toLocaleString", 228, shared, context);
    add_builtin_member("UTC", 229, pointer_word(date), context);
    end_new_object(date, context);
    set_result(call, JS_OBJECT, pointer_word(date));
}

// Ordered by setter number from 213 in steps of two: setMonth is 219, so (219 - 213) / 2 = 3 picks
// the fourth text. A new setter must keep this order.
static const char *const setter_errors[] = {
    "setDate function requires argument!",    "setHours function requires argument!",
    "setMinutes function requires argument!", "setMonth function requires argument!",
    "setSeconds function requires argument!", "setTime function requires argument!",
    "setYear function requires argument!",
};

static void format_date(builtin_call *call, bool gmt) {
    // Rounding down puts -1 ms in the last second of 1969 instead of the first of 1970.
    time_t seconds = static_cast<time_t>(floor_div(*time_cell_of(call->function), 1000));
    struct tm t {};
    char *text = static_cast<char *>(js_mem_alloc(100));
    // Starts as an empty text, which is the result if the time cannot be split into fields. It is
    // emptied again when strftime returns 0, as the buffer's contents are then unspecified.
    text[0] = 0;
    if (gmt ? gmtime_r(&seconds, &t) : localtime_r(&seconds, &t))
        if (!strftime(text, 100, gmt ? "%a, %d %b %Y %T %Z" : "%D %T", &t)) text[0] = 0;
    set_string_result(call, text);
}

// Takes over the text and reads it as local time. NaN stands both for a text that matches no form
// and for the -1 by which mktime reports failure.
double date_text_ms(char *text, script_context *context) {
    struct tm t {};
    if (!parse_date_text(text, &t, context)) return js_nan;
    t.tm_isdst = -1;
    time_t seconds = mktime(&t);
    return seconds == static_cast<time_t>(-1) ? js_nan : static_cast<double>(seconds) * 1000;
}

double date_utc_ms(js_value **arguments, script_context *context) {
    // Defaults for arguments left out: the start of 1970, with the month counted from 0 and the
    // day from 1.
    int fields[6] = {1970, 0, 1, 0, 0, 0};
    for (int &field : fields) {
        js_value *v = take_first_list_item(arguments);
        // The first missing argument ends the reading and the rest keep their defaults: (98, 1) is
        // 1 February 1998, or 886291200000.
        if (!v) break;
        field = value_to_int(v, context);
    }
    return static_cast<double>(utc_ms(fields[0], fields[1], fields[2], fields[3], fields[4], fields[5]));
}

// Serves both getters and setters of a Date by number. Setters change the shared cell and leave
// the call's result unset.
void builtin_date_member(int number, builtin_call *call) {
    script_context *context = call->context;
    js_variable *member = call->function;
    if (number == 212) {
        double ms = date_text_ms(value_to_string(take_argument(&call->arguments), context), context);
        // NaN has to be passed on as a float here, since set_ms_result takes an integer.
        if (std::isnan(ms))
            set_float_result(call, ms);
        else
            set_ms_result(call, static_cast<int64_t>(ms));
        return;
    }
    if (number == 229) return;  // a Date's own UTC member does nothing
    int64_t *cell = time_cell_of(member);
    int millis = 0;
    // The milliseconds are kept apart because struct tm has no place for them; a setter adds them
    // back, so setHours does not lose them.
    struct tm t = local_fields(*cell, &millis);
    if (number >= 213 && number <= 225 && number % 2 == 1) {
        js_value *v = take_first_list_item(&call->arguments);
        if (!v) {
            runtime_error_abort(setter_errors[(number - 213) / 2], context);
            return;
        }
        // setTime replaces the whole time, so the local fields play no part.
        if (number == 223) {
            double given = value_to_float(v, context);
            *cell = std::isfinite(given) ? static_cast<int64_t>(given) : 0;
            return;
        }
        int32_t n = value_to_int(v, context);
        switch (number) {
        case 213: t.tm_mday = n; break;
        case 215: t.tm_hour = n; break;
        case 217: t.tm_min = n; break;
        // The day is left alone and mktime carries any excess over: 31 January 1998 with month 1
        // becomes 31 February, which is 3 March.
        case 219: t.tm_mon = n; break;
        case 221: t.tm_sec = n; break;
        // Two-digit years are taken as 19xx, so 5 means 1905, while 2005 is stored as 105.
        case 225: t.tm_year = full_year(n) - 1900; break;
        default: break;
        }
        *cell = local_ms(&t, millis);
        return;
    }
    switch (number) {
    case 214: set_int_result(call, t.tm_mday); return;
    case 216: set_int_result(call, t.tm_hour); return;
    case 218: set_int_result(call, t.tm_min); return;
    // Months count from 0, so January is 0 and December 11.
    case 220: set_int_result(call, t.tm_mon); return;
    case 222: set_int_result(call, t.tm_sec); return;
    case 224: set_ms_result(call, *cell); return;
    // The year less 1900: 98 for 1998, 105 for 2005.
    case 226: set_int_result(call, t.tm_year); return;
    // Weekdays count from 0 for Sunday. There is no setter for this one, as the date determines
    // it.
    case 46: set_int_result(call, t.tm_wday); return;
    // Minutes west of Greenwich at the date's time, summer time counted.
    case 48: set_int_result(call, static_cast<int32_t>(-t.tm_gmtoff / 60)); return;
    case 227:
    case 228: format_date(call, number == 227); return;
    default: return;
    }
}
