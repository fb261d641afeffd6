// Scripts' view of the browser.  Nothing about a browser object is kept on
// this side: every read asks the browser for the ids and values of the
// moment and builds new script objects from them, so a script always sees
// the document as it is now.
#include "script/builtin_browser.h"

#include <cstdio>
#include <cstdlib>
#include <iterator>

#include "core/options.h"
#include "script/builtin_browser_upcalls.h"
#include "script/builtin_timers.h"
#include "script/interpreter.h"
#include "script/name_spaces.h"
#include "script/parse_nodes.h"
#include "script/script_text.h"
#include "script/script_values.h"

// Browser answers of "none" come as null pointers.
static void free_if_any(void *block) {
    // Callers hand over whatever an upcall gave them, null included, so the test sits here once.
    // It is for blocks of the mem_ heap; engine texts go back through js_mem_free instead.
    if (block) mem_free(block);
}

// ---- methods ----

static frame_data *owner_of(builtin_call *call) { return call->context->owner; }

// Takes the next argument off the call and converts it, so two calls in a row read two successive
// arguments, as prompt relies on. The text is an engine block: the caller frees it with
// js_mem_free or hands it on.
static char *argument_text(builtin_call *call) {
    return value_to_string(take_argument(&call->arguments), call->context);
}

// Raises the interpreter's interrupt flag. Methods whose effect waits for the browser's main loop
// use it together with a schedule_upcall_ request; the ones answered on the spot leave the flag
// alone.
static void suspend(void) { script_interrupt = 1; }

// Written text goes to the page's parser in the page's code page; what the
// page lacks goes as character references, which the parser reads back.
// Every byte goes, NULs too: the parser meets them as it meets them in a
// page's own source.
static void write_to_page(builtin_call *call, const char *line_end) {
    char *text;
    // Without a first argument nothing is written, not even the line end of case 31.
    if (!first_argument_text(call, &text)) return;
    frame_data *frame = owner_of(call);
    size_t length;
    // The length travels beside the text from here on, because a NUL inside it would cut short
    // anything that measured with strlen.
    char *page_text = page_text_from_engine(text, js_text_length(text), frame_code_page(frame),
                                            unmapped_units::references, &length);
    js_mem_free(text);
    if (*line_end) {
        // Two bytes more than the text: one for the line end, one for the closing NUL. For "abc"
        // the length is 3, the block becomes 5 bytes, the line end lands at index 3, the NUL at 4,
        // and 4 bytes go to the parser.
        page_text = static_cast<char *>(mem_realloc(page_text, static_cast<long>(length + 2)));
        page_text[length++] = *line_end;
        page_text[length] = 0;
    }
    js_upcall_document_write(frame, page_text, static_cast<int>(length));
    mem_free(page_text);
}

// An engine text for an upcall that reads the page's code page (an URL), as
// a new engine block again.
static char *page_form(char *text, script_context *context) {
    // Consumes the text it is given, and null stays null. The way is engine block, page text on
    // the mem_ heap, engine block again, so both intermediate blocks are freed here, each by its
    // own heap's function.
    if (!text) return nullptr;
    size_t length;
    char *page_text = page_text_from_engine(text, js_text_length(text), frame_code_page(context->owner),
                                            unmapped_units::question_mark, &length);
    js_mem_free(text);
    char *copy = js_copy_text(page_text, length);
    mem_free(page_text);
    return copy;
}

// A request that moves through the history by steps carries no URL.
static void history_go(builtin_call *call) {
    // One argument serves two meanings: a number of steps or a URL. The text decides, not the type
    // of the value, so the string "-2" moves two pages back just as the number does.
    char *text = argument_text(call);
    // The first character is stepped over unseen, which lets a sign through; an empty text stays
    // at its end. After it, digits and '-' may follow. "-2" runs to the end and counts as steps,
    // while "page.html" stops at 'a' and counts as a URL.
    const char *p = text[0] ? text + 1 : text;
    while (*p && ((*p >= '0' && *p <= '9') || *p == '-')) p++;
    // Something other than digits is left, so the whole text goes as the URL with a step count of
    // 0. page_form takes the text over, hence no js_mem_free on this path.
    if (*p) {
        suspend();
        schedule_upcall_history(call->context, page_form(text, call->context), 0);
        return;
    }
    long steps = atol(text);
    js_mem_free(text);
    // Zero steps, which is also what atol makes of an empty text, ask for nothing: no request is
    // queued and the script runs on without a pause.
    if (steps != 0) {
        suspend();
        schedule_upcall_history(call->context, nullptr, static_cast<int>(steps));
    }
}

// The element or form the method belongs to, and its document, as the
// object built on read left them in the method variable.
static int32_t element_of(builtin_call *call) { return call->function ? call->function->object_id : 0; }
// The second word of a method variable holds the document or window id for the methods that use
// this. Others keep something else there, such as a toString kind or a collection's address, so it
// must not be read for those.
static int32_t document_of(builtin_call *call) {
    return call->function ? static_cast<int32_t>(call->function->second) : 0;
}

// Runs a method by the number that the member tables below gave it. True means the number was
// recognised, even when a missing argument made the call do nothing; false leaves it to the
// caller, as for 209 (toString) or 36 (setTimeout).
bool run_browser_method(int number, builtin_call *call) {
    script_context *context = call->context;
    switch (number) {
    case 26: {
        char *text;
        if (!first_argument_text(call, &text)) return true;
        // The request takes the text over, so it is not freed here. Suspending goes with queueing:
        // a queued request without it would let the script run past the dialog.
        schedule_upcall_alert(context, text);
        suspend();
        return true;
    }
    case 27: js_upcall_document_clear(owner_of(call)); return true;
    case 28: js_upcall_document_close(owner_of(call)); return true;
    case 29: js_upcall_document_open(owner_of(call)); return true;
    case 207: return true;
    case 30: write_to_page(call, ""); return true;
    case 31: write_to_page(call, "\r"); return true;
    case 32: {
        char *text;
        if (!first_argument_text(call, &text)) return true;
        schedule_upcall_confirm(context, text);
        suspend();
        return true;
    }
    case 33:
        schedule_upcall_close_window(context);
        suspend();
        return true;
    case 34:
        // Flag 1 sets this apart from location.replace in case 231, which passes 0 and also the id
        // of the object it was called on.
        schedule_upcall_goto_url(context, page_form(argument_text(call), context), 1);
        suspend();
        return true;
    case 35: {
        char *message;
        if (!first_argument_text(call, &message)) return true;
        char *default_text = argument_text(call);
        // A default that reads as "undefined" is swapped for an empty text, so the prompt does not
        // open with that word in its field. The replacement is an engine block too, since the
        // request takes both texts in that form.
        if (!strcmp(default_text, "undefined")) {
            js_mem_free(default_text);
            default_text = js_copy_text("", 0);
        }
        schedule_upcall_prompt(context, message, default_text);
        suspend();
        return true;
    }
    case 38:
    case 39:
        // Back and forward are history steps of -1 and 1 with no URL, the same request that
        // history_go makes for a number.
        schedule_upcall_history(context, nullptr, number == 38 ? -1 : 1);
        suspend();
        return true;
    case 40: history_go(call); return true;
    // Focus, blur, click, submit and reset call the browser directly and do not suspend. The ids
    // come from the method variable, so a method still acts on its element after the script has
    // stored the object elsewhere.
    case 205: js_upcall_focus(owner_of(call), document_of(call), element_of(call)); return true;
    case 206: js_upcall_blur(owner_of(call), document_of(call), element_of(call)); return true;
    case 208: js_upcall_click(owner_of(call), document_of(call), element_of(call)); return true;
    case 230: set_result(call, JS_BOOL, 0); return true;
    case 231:
        schedule_upcall_goto_url(context, page_form(argument_text(call), context), 0, element_of(call));
        suspend();
        return true;
    case 232: js_upcall_submit(owner_of(call), document_of(call), element_of(call)); return true;
    case 233: js_upcall_reset(owner_of(call), document_of(call), element_of(call)); return true;
    default: return false;
    }
}

// ---- objects made on read ----

static addrspace *open_object_space(script_context *context, int32_t bound, int32_t handler) {
    // Starts a new object and makes its space the current scope. What the add_ functions create
    // from here on lands in it, until build_object closes it with end_new_object; a builder must
    // therefore call this before adding members.
    addrspace *space = begin_new_object(context);
    space->bound_object = bound;
    space->handler = handler;
    return space;
}

// Creates a method variable and stores the id where element_of finds it at the call; second is
// what document_of reads back.
static js_variable *add_method(const char *name, int number, int32_t id, intptr_t second, script_context *context) {
    js_variable *v = add_builtin_member(name, number, second, context);
    v->object_id = id;
    return v;
}

// The kind goes into the method's second word and tells toString what sort of object it belongs
// to. A toString that also needs a document id must keep that elsewhere, as build_link does.
static void add_to_string(int kind, script_context *context) { add_builtin_member("toString", 209, kind, context); }

// Call this after the elements are added to the open space. The length is stored in the member
// itself, so it is the count at the moment of the read; join, reverse and sort carry the address
// of the space and so find the elements they work on.
static void add_collection_members(addrspace *space, int32_t count, int kind, script_context *context) {
    add_property_member("length", 1, 0, count, context);
    add_builtin_member("join", 200, pointer_word(space), context);
    add_builtin_member("reverse", 201, pointer_word(space), context);
    add_builtin_member("sort", 202, pointer_word(space), context);
    add_to_string(kind, context);
}

// Array elements are members named by their decimal index, so element 12 is the member "12". The
// longest int takes 11 characters and a NUL, which fits the buffer.
static js_variable *add_element(int index, int number, int32_t id, intptr_t second, script_context *context) {
    char name[18];
    snprintf(name, sizeof name, "%d", index);
    return add_property_member(name, number, id, second, context);
}

// The number is what ties a name to its behaviour. Properties and methods are numbered separately:
// 31 is writeln as a method and href as a property, so a number means nothing without knowing
// which of the two it belongs to.
struct member_row {
    const char *name;
    int number;
};

// Gives the rows of a table the same id and second word. Properties become members that ask the
// browser when read, methods become callable ones; the flag must fit the table, because the two
// numberings overlap.
static void add_members(const member_row *rows, size_t count, bool builtin, int32_t id, intptr_t second,
                        script_context *context) {
    for (size_t i = 0; i < count; i++)
        if (builtin)
            add_method(rows[i].name, rows[i].number, id, second, context);
        else
            add_property_member(rows[i].name, rows[i].number, id, second, context);
}
// Takes the row count from the array's type, so a table can grow without a count to keep in step.
// It does not work on a pointer, which is why control_shape stores its counts.
template <size_t N>
static void add_members(const member_row (&rows)[N], bool builtin, int32_t id, intptr_t second,
                        script_context *context) {
    add_members(rows, N, builtin, id, second, context);
}

// Reports an id whose type has no place in the list. Callers skip that entry and go on, so this
// has to be called before the element is added.
static void impossible_element(script_context *context) {
    script_fatal("Impossible object type in element list!\n", context);
}

// The number of the element that stands for an object of that id type.
static int element_number_of_type(int type) {
    // Indexed by the low byte of the id. Id 775 is 3 * 256 + 7, so its type is 7 and its element
    // number 44, a text field. A window id such as 3 * 256 + 2 gives 81; a document id, type 1,
    // gives -1 and stands for no element.
    static const int numbers[17] = {-1, -1, 81, 36, 38, 53, 71, 44, 45, 46, 47, 48, 49, 50, 51, 52, 85};
    return type >= 2 && type <= 16 ? numbers[type] : -1;
}

// The address parts get the id of the window they describe. When one is read,
// read_browser_property uses that id to find the frame and to check that the script may see it.
static void build_location(js_variable *variable, script_context *context) {
    int32_t id = variable->object_id;
    open_object_space(context, id, static_cast<int32_t>(variable->second));
    add_method("toString", 209, id, 4, context);
    static const member_row parts[] = {{"hash", 28},     {"host", 29}, {"hostname", 30}, {"href", 31},
                                       {"pathname", 32}, {"port", 33}, {"protocol", 34}, {"search", 35}};
    add_members(parts, false, id, 0, context);
    // Case 231 passes this method's object id to the URL request, so replace acts on the window
    // the location belongs to, which may be another than the script's own.
    add_method("replace", 231, id, static_cast<int32_t>(variable->second), context);
}

// Members carry the form's id and its document. Reading "elements" therefore asks for the controls
// again through build_elements, and a kept form object shows controls added since.
static void build_form(js_variable *variable, script_context *context) {
    int32_t id = variable->object_id;
    intptr_t doc = variable->second;
    open_object_space(context, id, static_cast<int32_t>(doc));
    static const member_row properties[] = {{"action", 39}, {"elements", 40}, {"encoding", 41},
                                            {"method", 42}, {"name", 95},     {"target", 43}};
    add_members(properties, false, id, doc, context);
    static const member_row methods[] = {{"submit", 232}, {"reset", 233}};
    add_members(methods, true, id, doc, context);
}

// Describes a form control by its tables, so that nine kinds of control share one builder. The
// number is the one an element of that kind gets from element_number_of_type; a kind without
// methods has a null table and a count of 0.
struct control_shape {
    int number;
    const member_row *properties;
    size_t property_count;
    const member_row *methods;
    size_t method_count;
    const char *type_text;
    int kind;
};

// For the text controls "value" is number 57, the current contents, and "defaultValue" is 59. The
// other tables below give "value" the number 59, so there it reads and writes the default value.
static const member_row text_properties[] = {{"defaultValue", 59}, {"name", 56},       {"value", 57},
                                             {"onkeydown", 91},    {"onkeypress", 92}, {"onkeyup", 93}};
static const member_row text_methods[] = {{"focus", 205}, {"blur", 206}, {"select", 207}};
static const member_row button_properties[] = {
    {"name", 56}, {"value", 59}, {"onkeydown", 91}, {"onkeypress", 92}, {"onkeyup", 93}};
static const member_row click_method[] = {{"click", 208}};
static const member_row hidden_properties[] = {{"name", 56}, {"value", 59}};
static const member_row checkbox_properties[] = {{"checked", 54},   {"defaultChecked", 55}, {"name", 56},
                                                 {"value", 59},     {"onkeydown", 91},      {"onkeypress", 92},
                                                 {"onkeyup", 93}};
static const member_row radio_properties[] = {{"checked", 54}, {"defaultChecked", 55}, {"length", 58},
                                              {"name", 56},    {"value", 59},          {"onkeydown", 91},
                                              {"onkeypress", 92}, {"onkeyup", 93}};
// A select's length and name have numbers of their own, 60 and 61, apart from the radio button's
// 58 and the common 56. The length is read by a different upcall, while 61 shares its reader with
// 56 but has no writer.
static const member_row select_properties[] = {{"length", 60},        {"name", 61},      {"options", 62},
                                               {"index", 64},         {"selectedIndex", 65}, {"onkeydown", 91},
                                               {"onkeypress", 92},    {"onkeyup", 93}};

// Expands to a table and its row count, the two adjacent fields of control_shape, so that they
// cannot disagree. It needs a real array; rows without methods spell out nullptr and 0.
#define ROWS(a) a, std::size(a)
static const control_shape control_shapes[] = {
    {44, ROWS(text_properties), ROWS(text_methods), "text", 13},
    {45, ROWS(text_properties), ROWS(text_methods), "password", 14},
    {46, ROWS(text_properties), ROWS(text_methods), "textarray", 15},
    {47, ROWS(checkbox_properties), ROWS(click_method), "checkbox", 19},
    {48, ROWS(radio_properties), ROWS(click_method), "radio", 20},
    {49, ROWS(select_properties), nullptr, 0, "select", 21},
    {50, ROWS(button_properties), ROWS(click_method), "submit", 16},
    {51, ROWS(button_properties), ROWS(click_method), "reset", 17},
    {52, ROWS(hidden_properties), nullptr, 0, "hidden", 18},
};
#undef ROWS

// The space is bound to nothing; id and document sit on the members instead, so each one can be
// read or called by itself.
static void build_control(const control_shape &shape, js_variable *variable, script_context *context) {
    int32_t id = variable->object_id;
    intptr_t doc = variable->second;
    open_object_space(context, 0, 0);
    add_members(shape.properties, shape.property_count, false, id, doc, context);
    // The type is a plain string of the new object, not a browser member, since it cannot change.
    // It needs an engine copy because the variable must own its text, while the table's text is a
    // constant.
    js_variable *type = create_var_by_name("type", context->name_table, context->current_scope, context);
    type->tag = JS_STRING;
    type->value = pointer_word(js_copy_text(shape.type_text, strlen(shape.type_text)));
    add_members(shape.methods, shape.method_count, true, id, doc, context);
    add_to_string(shape.kind, context);
}

static void build_image(js_variable *variable, script_context *context) {
    open_object_space(context, 0, 0);
    static const member_row members[] = {{"src", 72},  {"alt", 84},  {"border", 73}, {"complete", 74},
                                         {"height", 75}, {"hspace", 76}, {"lowsrc", 77}, {"name", 78},
                                         {"vspace", 79}, {"width", 80}};
    add_members(members, false, variable->object_id, variable->second, context);
    add_to_string(10, context);
}

// An option has no id of its own. Its members carry the select's id and, in the third word, the
// option's index, which read_option uses to pick the record.
static void build_option(js_variable *variable, script_context *context) {
    open_object_space(context, 0, 0);
    static const member_row members[] = {{"defaultSelected", 63}, {"selected", 68}, {"text", 66}, {"value", 67}};
    for (const member_row &row : members)
        add_property_member(row.name, row.number, variable->object_id, variable->second, context)->third =
            variable->third;
    add_to_string(21, context);
}

// A window is its own handler: the space is bound to the id on both sides, and its methods take
// both words from there. Registering the id makes the context know this window as one the script
// holds an object for.
static void build_frame_window(js_variable *variable, script_context *context) {
    int32_t id = variable->object_id;
    intptr_t handler = variable->second;
    addrspace *space = open_object_space(context, id, id);
    register_document_object(context, id);
    static const member_row members[] = {{"location", 11}, {"frames", 82}, {"parent", 83},
                                         {"self", 83},     {"top", 83},    {"window", 83}};
    add_members(members, false, id, handler, context);
    static const member_row methods[] = {{"alert", 26},       {"close", 33},     {"confirm", 32},
                                         {"open", 34},        {"prompt", 35},    {"setTimeout", 36},
                                         {"clearTimeout", 37}};
    add_members(methods, true, space->bound_object, space->handler, context);
    add_to_string(24, context);
}

// parent and top: a window with the frame's scalar members and no methods,
// whose self and window give this same object back.
static void build_relative_window(js_variable *variable, bool top, script_context *context) {
    int32_t id = top ? js_upcall_get_frame_top(context->owner, variable->object_id)
                     : js_upcall_get_parent(context->owner, variable->object_id);
    // -1 means the browser names no such window, and the object then stands for the window it was
    // asked of. A page in the outermost window thus gets itself as its parent.
    if (id == -1) id = variable->object_id;
    addrspace *space = open_object_space(context, id, id);
    register_document_object(context, id);
    // top.location is the whole window's, even where the page above is
    // another site's: it then reads as nothing, but a URL given to it
    // still replaces the whole window.
    int32_t window_top = top ? js_upcall_get_window_top_id(context->owner) : -1;
    add_property_member("location", 11, window_top != -1 ? window_top : id, 0, context);
    add_property_member("defaultStatus", 19, id, 0, context);
    add_property_member("frames", 20, id, id, context);
    add_property_member("length", 21, id, 0, context);
    add_property_member("name", 22, id, 0, context);
    add_property_member("status", 25, id, 0, context);
    // The third word holds the address of this very object. Number 89 returns it as it is, so
    // window.self yields the same object, while parent (88) and top (87) are built anew when read.
    add_property_member("parent", 88, id, id, context)->third = pointer_word(space);
    add_property_member("self", 89, id, id, context)->third = pointer_word(space);
    add_property_member("top", 87, id, id, context);
    add_property_member("window", 89, id, id, context)->third = pointer_word(space);
}

// A link reads as its address.
static void build_link(js_variable *variable, script_context *context) {
    open_object_space(context, 0, 0);
    add_property_member("href", 94, variable->object_id, variable->second, context);
    add_property_member("target", 37, variable->object_id, variable->second, context);
    // The second word is taken by the kind that makes toString return the address, so the document
    // id moves to the third.
    add_method("toString", 209, variable->object_id, TOSTRING_LINK, context)->third = variable->second;
}

// An anchor carries just its name and a toString of kind 0; the name is asked of the browser when
// read.
static void build_anchor(js_variable *variable, script_context *context) {
    open_object_space(context, 0, 0);
    add_property_member("name", 96, variable->object_id, variable->second, context);
    add_to_string(0, context);
}

// Stands for elements of type 16, which have no entry in control_shapes and so no name or value
// here, just a click.
static void build_button(js_variable *variable, script_context *context) {
    open_object_space(context, 0, 0);
    add_method("click", 208, variable->object_id, variable->second, context);
    add_to_string(10, context);
}

// The collections whose elements are all of one kind.
static void build_id_collection(js_variable *variable, script_context *context) {
    frame_data *frame = context->owner;
    int32_t id = variable->object_id;
    intptr_t handler = variable->second;
    int count = 0;
    int32_t *ids = nullptr;
    int32_t bound = id, space_handler = static_cast<int32_t>(handler);
    int element = 0, kind = 0;
    intptr_t second = handler;
    bool element_second_is_id = false;
    // Each case sets what differs: the upcall for the ids, the number the elements get, and what
    // their second word holds. Forms and images pass the id of the object they were asked of,
    // links and anchors the handler they inherited.
    switch (variable->value) {
    case 10:
        ids = js_upcall_get_links(frame, id, &count);
        bound = 0;
        element = 36;
        kind = 6;
        break;
    case 7:
        ids = js_upcall_get_forms(frame, id, &count);
        element = 38;
        kind = 7;
        second = id;
        break;
    case 3:
        ids = js_upcall_get_anchors(frame, id, &count);
        element = 53;
        kind = 8;
        break;
    case 70:
        ids = js_upcall_get_images(frame, id, &count);
        element = 71;
        kind = 23;
        second = id;
        break;
    default:  // 20, 82: the frames of a window
        ids = js_upcall_get_subframes(frame, id, &count);
        element = 81;
        kind = 25;
        // A frame handles its own requests, so its second word is its own id. For subframes 258
        // and 514 the elements get the pairs 258, 258 and 514, 514.
        element_second_is_id = true;
        break;
    }
    // Without a list the count is not relied on; the result is an empty array of length 0, not an
    // error.
    if (!ids) count = 0;
    addrspace *space = open_object_space(context, bound, space_handler);
    for (int i = 0; i < count; i++) add_element(i, element, ids[i], element_second_is_id ? ids[i] : second, context);
    free_if_any(ids);
    add_collection_members(space, count, kind, context);
}

// Each record owns its text and value, and either may be null, so these go before the array that
// holds them.
static void free_option_records(select_option_info *records, int count) {
    if (!records) return;
    for (int i = count - 1; i >= 0; i--) {
        free_if_any(records[i].text);
        free_if_any(records[i].value);
    }
    free_if_any(records);
}

static void build_options(js_variable *variable, script_context *context) {
    int count = 0;
    select_option_info *records =
        js_upcall_get_select_options(context->owner, static_cast<int32_t>(variable->second), variable->object_id, &count);
    if (!records) count = 0;
    // Just the number of options matters here, so the records go at once. Texts and flags are
    // fetched again when a member of an option is read.
    free_option_records(records, count);
    addrspace *space = open_object_space(context, variable->object_id, static_cast<int32_t>(variable->second));
    // The elements share the select's id and differ in their third word alone, the index that
    // build_option passes on to the members.
    for (int i = 0; i < count; i++) add_element(i, 86, variable->object_id, variable->second, context)->third = i;
    add_collection_members(space, count, 7, context);
}

static void build_elements(js_variable *variable, script_context *context) {
    int count = 0;
    int32_t *ids =
        js_upcall_get_form_elements(context->owner, static_cast<int32_t>(variable->second), variable->object_id, &count);
    if (!ids) count = 0;
    addrspace *space = open_object_space(context, 0, 0);
    for (int i = 0; i < count; i++) {
        int type = jsint_type_of_id(ids[i]);
        int number = element_number_of_type(type);
        // Links, forms and anchors have element numbers but are no form controls, so they are
        // turned away here, though build_all accepts them.
        if (number < 0 || type == 3 || type == 4 || type == 5) {
            impossible_element(context);
            // The index is not reused and the length still counts the entry. Ids of types 7, 3 and
            // 10 give members "0" and "2" with a length of 3, which keeps the other indices in the
            // browser's order.
            continue;
        }
        add_element(i, number, ids[i], type == 2 ? ids[i] : variable->second, context);
    }
    free_if_any(ids);
    add_collection_members(space, count, 11, context);
}

static void build_all(js_variable *variable, script_context *context) {
    int words = 0;
    intptr_t *records = js_upcall_get_all(context->owner, static_cast<int32_t>(variable->second), &words);
    if (!records) words = 0;
    // The upcall counts words, three to a record: window, id and name. 12 words make 4 records; an
    // incomplete one at the end would be left out by the division.
    int count = words / 3;
    addrspace *space = open_object_space(context, 0, 0);
    for (int k = 0; k < count; k++) {
        int32_t window = static_cast<int32_t>(records[3 * k]);
        int32_t id = static_cast<int32_t>(records[3 * k + 1]);
        char *name = word_pointer<char>(records[3 * k + 2]);
        int type = jsint_type_of_id(id);
        int number = element_number_of_type(type);
        if (number < 0) {
            // The name belongs to the record even when the element is skipped, so it is freed on
            // this path too.
            free_if_any(name);
            impossible_element(context);
            continue;
        }
        // A frame is its own handler, as in build_id_collection; other elements use the window
        // that their record names.
        intptr_t second = type == 2 ? id : window;
        add_element(k, number, id, second, context);
        // A named element is entered twice, by index and by name, with the same number and ids.
        // Reading all[0] and all.logo therefore builds two separate objects for one element.
        if (name) {
            add_property_member(name, number, id, second, context);
            free_if_any(name);
        }
    }
    free_if_any(records);
    add_collection_members(space, count, 11, context);
}

// Builds the object the member stands for, when it stands for one.
static bool build_object(js_variable *variable, int32_t *tag, intptr_t *value, script_context *context) {
    // The number picks the builder. Collections are marked as arrays, the rest as objects. When no
    // builder fits, false comes back before a space was opened, and tag and value are untouched.
    int number = static_cast<int>(variable->value);
    addrspace *before = context->current_scope;
    bool array = true;
    switch (number) {
    case 3:
    case 7:
    case 10:
    case 20:
    case 70:
    case 82: build_id_collection(variable, context); break;
    case 40: build_elements(variable, context); break;
    case 62: build_options(variable, context); break;
    case 90: build_all(variable, context); break;
    default: {
        array = false;
        const control_shape *control = nullptr;
        for (const control_shape &shape : control_shapes)
            if (shape.number == number) control = &shape;
        if (control) build_control(*control, variable, context);
        else if (number == 11) build_location(variable, context);
        else if (number == 36) build_link(variable, context);
        else if (number == 53) build_anchor(variable, context);
        else if (number == 38) build_form(variable, context);
        else if (number == 71) build_image(variable, context);
        else if (number == 81) build_frame_window(variable, context);
        else if (number == 83 || number == 88) build_relative_window(variable, false, context);
        else if (number == 87) build_relative_window(variable, true, context);
        else if (number == 85) build_button(variable, context);
        else if (number == 86) build_option(variable, context);
        else return false;
    }
    }
    // The builder leaves its new space as the current scope, which is how the object gets back
    // here without each builder returning it. It must be fetched before end_new_object closes it.
    addrspace *made = context->current_scope;
    end_new_object(made, context);
    // Closing must lead back to the scope the read began in. If it does not, the scope is put back
    // by hand, or the script's next variables would be created in the wrong object.
    if (context->current_scope != before) {
        script_fatal("Object space left open\n", context);
        context->current_scope = before;
    }
    *tag = array ? JS_ARRAY : JS_OBJECT;
    *value = pointer_word(made);
    return true;
}

// ---- scalar reads ----

// A text of the browser in that code page (-1: UTF-8, as the texts of the
// terminal's side come) becomes the string read.
static void string_result(char *text, int code_page, int32_t *tag, intptr_t *value) {
    *tag = JS_STRING;
    *value = 0;
    // No text still yields a string, with a null word for the empty one. A text that is there is
    // consumed, so pass a copy of anything that must outlive the call.
    if (!text) return;
    *value = pointer_word(engine_text_from_page(text, strlen(text), code_page));
    mem_free(text);
}

// The members whose texts the terminal shows or the user types: the browser
// hands them over in UTF-8, all others in the page's code page.
static bool is_terminal_text(int number) {
    return number == 13 || number == 19 || number == 25 || number == 57 || number == 59;
}

// Reads and writes both choose the code page here, so a text written to a member comes back as it
// was. 57 (a field's contents) gives -1 for UTF-8, 72 (an image's address) the page's own.
static int code_page_of_member(int number, frame_data *frame) {
    return is_terminal_text(number) ? -1 : frame_code_page(frame);
}

// Must list the same numbers as read_frame_text. One listed here but missing there would read as
// an empty string instead of passing on to the later readers.
static bool is_frame_text(int number) {
    return number == 5 || number == 12 || number == 13 || (number >= 15 && number <= 19) || number == 22 ||
           number == 25 || (number >= 28 && number <= 35);
}

static char *read_frame_text(int number, frame_data *frame) {
    switch (number) {
    case 5: return js_upcall_get_cookies(frame);
    case 12: return js_upcall_get_referrer(frame);
    case 13: return js_upcall_get_title(frame);
    case 15: return js_upcall_get_appcodename();
    case 16: return js_upcall_get_appname();
    case 17: return js_upcall_get_appversion();
    case 18: return js_upcall_get_useragent(frame);
    case 19: return js_upcall_get_default_status(frame);
    case 22: return js_upcall_get_window_name(frame);
    case 25: return js_upcall_get_status(frame);
    case 28: return js_upcall_get_location_hash(frame);
    case 29: return js_upcall_get_location_host(frame);
    case 30: return js_upcall_get_location_hostname(frame);
    case 31: return js_upcall_get_location(frame);
    case 32: return js_upcall_get_location_pathname(frame);
    case 33: return js_upcall_get_location_port(frame);
    case 34: return js_upcall_get_location_protocol(frame);
    case 35: return js_upcall_get_location_search(frame);
    default: return nullptr;
    }
}

using object_text_read = char *(*)(frame_data *, int32_t, int32_t);
using object_int_read = int (*)(frame_data *, int32_t, int32_t);

// Returns the function rather than the text, so the caller passes frame, handler and id in one
// place. Null means the number is no text of an object, and the caller tries the next kind.
static object_text_read object_text_reader(int number) {
    switch (number) {
    case 37: return js_upcall_get_link_target;
    case 94: return js_upcall_get_link_href;
    case 39: return js_upcall_get_form_action;
    case 41: return js_upcall_get_form_encoding;
    case 42: return js_upcall_get_form_method;
    case 43: return js_upcall_get_form_target;
    case 95: return js_upcall_get_form_name;
    case 96: return js_upcall_get_anchor_name;
    case 56:
    case 61: return js_upcall_get_form_element_name;
    case 57: return js_upcall_get_form_element_value;
    case 59: return js_upcall_get_form_element_default_value;
    case 72: return js_upcall_get_image_src;
    case 78: return js_upcall_get_image_name;
    case 84: return js_upcall_get_image_alt;
    default: return nullptr;
    }
}

// The same scheme for members that are whole numbers. Of these, 58, 60 and 65 use -1 for a control
// that cannot be found, which read_browser_property turns into a script error.
static object_int_read object_int_reader(int number) {
    switch (number) {
    case 58: return js_upcall_get_radio_length;
    case 60: return js_upcall_get_select_length;
    case 65: return js_upcall_get_select_index;
    case 73: return js_upcall_get_image_border;
    case 74: return js_upcall_image_complete;
    case 75: return js_upcall_get_image_height;
    case 76: return js_upcall_get_image_hspace;
    case 79: return js_upcall_get_image_vspace;
    case 80: return js_upcall_get_image_width;
    default: return nullptr;
    }
}

// An option's member, read from the select each time.  An option kept past
// the select's shrinking reads as undefined.
static void read_option(js_variable *variable, int32_t *tag, intptr_t *value, script_context *context) {
    int count = 0;
    select_option_info *records =
        js_upcall_get_select_options(context->owner, static_cast<int32_t>(variable->second), variable->object_id, &count);
    if (!records) count = 0;
    intptr_t index = variable->third;
    // The index was fixed when the option object was made, but the select may have fewer options
    // now. Past the end, tag and value stay as the caller set them: index 2 finds nothing once two
    // options remain.
    if (index >= 0 && index < count) {
        const select_option_info &record = records[index];
        switch (variable->value) {
        case 63: *tag = JS_BOOL; *value = record.default_selected; break;
        case 68: *tag = JS_BOOL; *value = record.selected; break;
        case 66:
            // string_result frees what it gets, and the record's own text is freed below with the
            // records, so it must be given a copy.
            string_result(record.text ? copy_text(record.text) : nullptr, frame_code_page(context->owner), tag, value);
            break;
        default:
            string_result(record.value ? copy_text(record.value) : nullptr, frame_code_page(context->owner), tag,
                          value);
            break;
        }
    }
    free_option_records(records, count);
}

// Tries the kinds of member in turn: objects built on read, the stored object of 89, texts, whole
// numbers, then flags and options. The first that knows the number answers; false tells the caller
// that none did.
bool read_browser_property(js_variable *variable, int32_t *tag, intptr_t *value, script_context *context) {
    frame_data *frame = context->owner;
    int number = static_cast<int>(variable->value);
    int32_t id = variable->object_id;
    int32_t handler = static_cast<int32_t>(variable->second);
    if (build_object(variable, tag, value, context)) return true;
    if (number == 89) {
        *tag = JS_OBJECT;
        *value = variable->third;
        return true;
    }
    if (number == 8) {
        string_result(js_upcall_document_last_modified(frame, id), -1, tag, value);
        return true;
    }
    if (is_frame_text(number)) {
        // A document's title and a window's address are those of the
        // frame the object stands for, when the script may see it.
        frame_data *of = frame;
        if (number == 13 || (number >= 28 && number <= 35)) of = jsint_frame_seen_by(frame, id);
        // A frame the script may not see gives null, and the member then reads as an empty string
        // rather than raising an error.
        string_result(of ? read_frame_text(number, of) : nullptr, code_page_of_member(number, frame), tag, value);
        return true;
    }
    if (object_text_read read = object_text_reader(number)) {
        string_result(read(frame, handler, id), code_page_of_member(number, frame), tag, value);
        return true;
    }
    if (object_int_read read = object_int_reader(number)) {
        int n = read(frame, handler, id);
        *tag = JS_INT;
        *value = n;
        // Limited to radio buttons and selects; for the image members a -1 is passed to the script
        // as an ordinary number.
        if (n == -1 && number == 58) runtime_error_abort("Invalid radio ", context);
        if (n == -1 && (number == 60 || number == 65)) runtime_error_abort("Invalid select ", context);
        return true;
    }
    switch (number) {
    case 54:
    case 55:
        *tag = JS_BOOL;
        *value = number == 54 ? js_upcall_get_checkbox_radio_checked(frame, handler, id)
                              : js_upcall_get_checkbox_radio_default_checked(frame, handler, id);
        return true;
    case 63:
    case 66:
    case 67:
    case 68: read_option(variable, tag, value, context); return true;
    case 69:
        *tag = JS_INT;
        *value = js_upcall_get_history_length(frame);
        return true;
    default: return false;
    }
}

void bind_handler_object(script_context *context, int32_t element_id) {
    // The old object is released before the new id is looked at, so a call with id 0 or an unknown
    // type leaves no earlier element bound.
    release_handler_object(context);
    int number = element_number_of_type(jsint_type_of_id(element_id));
    if (!element_id || number < 0) return;
    addrspace *global = context->current_scope;
    while (global->parent) global = global->parent;
    // A made-up property variable, so that the builder used for ordinary reads can make the
    // handler's object too. Zeroing it clears the third word; the script's own document serves as
    // the handler.
    js_variable element{};
    element.tag = JS_PROPERTY;
    element.value = number;
    element.object_id = element_id;
    element.second = context->document_id;
    addrspace *saved = context->current_scope;
    // The object is built with the global scope as the current one, not inside whatever function
    // scope is active, and the former scope is put back before the result is looked at.
    context->current_scope = global;
    int32_t tag = JS_UNDEFINED;
    intptr_t value = 0;
    bool made = build_object(&element, &tag, &value, context);
    context->current_scope = saved;
    if (!made || (tag != JS_OBJECT && tag != JS_ARRAY) || !value) return;
    addrspace *object = word_pointer<addrspace>(value);
    // Making the object this_object does not by itself count as a reference. This variable is
    // entered as a referrer in the object's parent list and kept in handler_object, where the next
    // release finds it.
    js_variable *held = js_new(js_variable);
    held->tag = tag == JS_ARRAY ? JS_ARRAY : JS_OBJECT_HELD;
    held->value = value;
    parlist_add(held, parlist_holder(object, context));
    context->handler_object = held;
    global->this_object = object;
}

// ---- writes ----

// A private copy of the assigned value, which the conversion may consume.
static js_value *copy_assigned(int32_t tag, intptr_t word, bool debug_unknown, script_context *context,
                               js_variable **protected_holder) {
    *protected_holder = nullptr;
    // Numbers, flags and functions are complete in their word and copied as they are. Floats and
    // strings are pointers to heap data, so these are duplicated; otherwise freeing the copy would
    // free the script's own value.
    switch (tag) {
    case JS_UNDEFINED:
    case JS_INT:
    case JS_NULL:
    case JS_BOOL:
    case JS_FUNCTION:
    case JS_BUILTIN: return new_value(tag, word);
    case JS_FLOAT: return new_value(tag, pointer_word(new_double(*word_pointer<double>(word))));
    case JS_STRING:
    case JS_STRING2: return new_value(tag, pointer_word(js_duplicate_text(word_pointer<char>(word))));
    case JS_OBJECT:
    case JS_OBJECT_HELD:
    case JS_ARRAY: {
        js_variable *holder = lookup_var(parlist_name_key, word_pointer<addrspace>(word), context);
        if (!holder || holder->tag != JS_PARLIST) {
            script_fatal("Parentlist corrupted!\n", context);
            return new_value(JS_UNDEFINED, 0);
        }
        // An object is shared, not copied. The placeholder counts as one more referrer, so
        // consuming the value cannot destroy the object under the script. A caller that gets a
        // holder back must take the placeholder out again after the conversion.
        parlist_add(&placeholder_referrer, holder);
        *protected_holder = holder;
        return new_value(tag, word);
    }
    default:
        // The flag chooses between the two ways of reporting an unknown type. If the report
        // returns, the conversion goes on with undefined.
        if (debug_unknown)
            script_fatal("Unknown type for assign to intern. var.!\n", context);
        else
            runtime_error_abort("Unknown type for assign to intern. var.!\n", context);
        return new_value(JS_UNDEFINED, 0);
    }
}

static char *assigned_text_in(int32_t tag, intptr_t word, script_context *context, int code_page) {
    js_variable *holder;
    js_value *copy = copy_assigned(tag, word, true, context, &holder);
    char *text = value_to_string(copy, context);
    // The placeholder goes after the conversion, not before, because until then it may be what
    // keeps the object alive. The conversion has already consumed the copy, so there is nothing
    // else to free.
    if (holder) delete_from_parlist(&placeholder_referrer, holder);
    if (!text) return nullptr;
    char *plain = page_text_from_engine(text, js_text_length(text), code_page, unmapped_units::question_mark);
    js_mem_free(text);
    return plain;
}

// Gives a new text in the page's code page, with question marks for what the page lacks, or null
// when the value converts to none. The caller frees it with mem_free.
char *assigned_value_to_text(int32_t tag, intptr_t word, script_context *context) {
    return assigned_text_in(tag, word, context, frame_code_page(context->owner));
}

int32_t assigned_value_to_int(int32_t tag, intptr_t word, script_context *context) {
    js_variable *holder;
    js_value *copy = copy_assigned(tag, word, false, context, &holder);
    int32_t n = value_to_int(copy, context);
    if (holder) delete_from_parlist(&placeholder_referrer, holder);
    return n;
}

double assigned_value_to_number(int32_t tag, intptr_t word, script_context *context) {
    js_variable *holder;
    js_value *copy = copy_assigned(tag, word, false, context, &holder);
    double n = value_to_float(copy, context);
    if (holder) delete_from_parlist(&placeholder_referrer, holder);
    return n;
}

// Gives exactly 1 or 0, so the upcalls for the checked state can be passed the result as it is.
int assigned_value_to_bool(int32_t tag, intptr_t word, script_context *context) {
    js_variable *holder;
    js_value *copy = copy_assigned(tag, word, true, context, &holder);
    int b = value_to_bool(copy, context) ? 1 : 0;
    if (holder) delete_from_parlist(&placeholder_referrer, holder);
    return b;
}

// The script waits for the browser's answer with undefined on its stack.
static void leave_undefined_on_stack(script_context *context) {
    // Replaces the top value rather than adding one, so the depth of the stack stays the same. An
    // empty stack is left empty.
    if (js_value *top = pop_value(context)) {
        free_value(top, context);
        push_value(new_value(JS_UNDEFINED, 0), context);
    }
}

static void set_cookie(int32_t tag, intptr_t word, script_context *context) {
    char *text = assigned_value_to_text(tag, word, context);
    jsint_store_script_cookie(context->owner, text);
    free_if_any(text);
}

// The text of a key handler: a function given by name becomes a call of it
// with the key event.
static char *key_handler_text(int32_t tag, intptr_t word, script_context *context) {
    // The handler is kept by the browser as source text, so a function has to be turned into text
    // that calls it. Assigning the function onKey stores "onKey(event)".
    if (tag == JS_FUNCTION) {
        const intercode_node *definition = word_pointer<intercode_node>(word);
        const intercode_node *name_node = definition ? static_cast<const intercode_node *>(definition->op1) : nullptr;
        if (definition && definition->opcode == 95 && name_node && name_node->opcode == 89) {
            const char *name = name_of_key(static_cast<int32_t>(reinterpret_cast<intptr_t>(name_node->op1)), context);
            // Without a name in the table the text becomes "unknown(event)". A function whose
            // nodes do not match the test above takes the general conversion below.
            char *text = copy_text(name ? name : "unknown");
            return concat_text(&text, "(event)");
        }
    }
    return assigned_value_to_text(tag, word, context);
}

static void refuse(const char *message, script_context *context) {
    // With enable_all_conversions set, the assignment is dropped without a word and the script
    // goes on; otherwise it ends in a runtime error.
    if (!enable_all_conversions) runtime_error_abort(message, context);
}

using object_text_write = void (*)(frame_data *, int32_t, int32_t, char *);

// Fewer numbers than object_text_reader knows: a form's method, encoding and target can be read,
// but an assignment to them finds no writer and ends in refuse.
static object_text_write object_text_writer(int number) {
    switch (number) {
    case 39: return js_upcall_set_form_action;
    case 56: return js_upcall_set_form_element_name;
    case 57: return js_upcall_set_form_element_value;
    case 59: return js_upcall_set_form_element_default_value;
    case 78: return js_upcall_set_image_name;
    case 84: return js_upcall_set_image_alt;
    default: return nullptr;
    }
}

// Every upcall that takes a text is given one, even for a value that
// converts to none.
static char *text_for_upcall(int32_t tag, intptr_t word, script_context *context, int number) {
    char *text = assigned_text_in(tag, word, context, code_page_of_member(number, context->owner));
    return text ? text : copy_text("");
}

// Assigns to a browser member by its number. Texts with a plain writer come first; the switch
// holds those that need another type, a queued request or a refusal.
void set_var_value(js_variable *variable, int32_t tag, intptr_t word, script_context *context) {
    frame_data *frame = context->owner;
    int number = static_cast<int>(variable->value);
    int32_t id = variable->object_id;
    int32_t handler = static_cast<int32_t>(variable->second);
    if (object_text_write write = object_text_writer(number)) {
        write(frame, handler, id, text_for_upcall(tag, word, context, number));
        return;
    }
    switch (number) {
    case 0: return;
    // Goes through a double because array lengths reach 4294967295, above what int32_t can hold.
    // assign_array_length then has the unrounded number to judge.
    case 1: assign_array_length(variable, assigned_value_to_number(tag, word, context), context); return;
    // Number 2 lives in the variable itself and involves no browser; the converted value replaces
    // its second word.
    case 2: variable->second = assigned_value_to_int(tag, word, context); return;
    case 5: set_cookie(tag, word, context); return;
    case 11:
    case 31: {
        char *text = assigned_value_to_text(tag, word, context);
        // The request wants an engine block, while the converted text is on the mem_ heap, so it
        // is copied and the first one freed. The id names the window whose address was assigned,
        // as with replace in case 231.
        schedule_upcall_goto_url(context, text ? js_copy_text(text, strlen(text)) : nullptr, 0, id);
        free_if_any(text);
        script_interrupt = 1;
        leave_undefined_on_stack(context);
        return;
    }
    case 13: js_upcall_set_title(frame, text_for_upcall(tag, word, context, number)); return;
    case 19: js_upcall_set_default_status(frame, text_for_upcall(tag, word, context, number)); return;
    case 25: js_upcall_set_status(frame, text_for_upcall(tag, word, context, number)); return;
    case 54: js_upcall_set_checkbox_radio_checked(frame, handler, id, assigned_value_to_bool(tag, word, context)); return;
    case 55:
        js_upcall_set_checkbox_radio_default_checked(frame, handler, id, assigned_value_to_bool(tag, word, context));
        return;
    case 72:
        if (context->eval_called) {
            // Inside eval no request is queued. The value is converted and the result dropped, so
            // the image keeps its source.
            assigned_value_to_bool(tag, word, context);
            return;
        }
        // Besides the text the request gets the variable, which holds the image's id and document.
        // Unlike a new address in case 11, this does not raise script_interrupt here.
        schedule_upcall_set_image_src(context, assigned_value_to_text(tag, word, context), variable);
        leave_undefined_on_stack(context);
        return;
    case 65: js_upcall_set_select_index(frame, handler, id, assigned_value_to_int(tag, word, context)); return;
    case 91:
    case 92:
    case 93:
        // The three key events share one upcall, and the member number tells it which one is set:
        // 91 key down, 92 key press, 93 key up.
        js_upcall_set_form_element_event_handler(frame, handler, id, number, key_handler_text(tag, word, context));
        return;
    case 203: refuse("You're trying to assign internal properties!!\n", context); return;
    default: refuse("set_var_value doesn't work yet\n", context); return;
    }
}
