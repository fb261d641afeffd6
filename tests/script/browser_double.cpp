// The browser side of scripts' objects as a recording test double: each
// call is written to the log, and answers come from what the test set up.
// Weak, so that the browser's real side takes over wherever it is linked.
#include "tests/script/browser_double.h"

#include "core/zivra.h"

// Stands in for the browser when scripts' objects are tested: every upcall adds one entry to the
// call log and, where it returns something, fetches the answer prepared under the same name. The
// one global record below is shared by all functions, so a test fills the answers first, runs its
// script and then reads the log. Texts and arrays go out as new allocations, and texts passed in
// by setters are freed here, so both directions follow the heap ownership of the script side.
// Setters change nothing in the prepared answers: a getter called after a setter still gives what
// the test stored.
browser_double browser;

// Looks up with find, since operator[] would insert an empty text and turn "not set" into "set". A
// missing entry gives null, while an entry holding an empty text gives a copy of that empty text,
// so a test can produce both cases.
static char *answer_text(const char *name) {
    auto it = browser.texts.find(name);
    return it == browser.texts.end() ? nullptr : copy_text(it->second.c_str());
}

// A stored -1 and a missing entry look the same to the caller. An image width that no test has set
// therefore reads as -1 in the script.
static int answer_number(const char *name) {
    auto it = browser.numbers.find(name);
    return it == browser.numbers.end() ? -1 : it->second;
}

// The count is written on every path, also when null is returned, so callers can loop over it
// without looking at the pointer first. A missing list and an empty list both give null with count
// 0.
static int32_t *answer_ids(const char *name, int *count) {
    *count = 0;
    auto it = browser.ids.find(name);
    if (it == browser.ids.end() || it->second.empty()) return nullptr;
    // Allocated anew for each call, so the caller's array does not point into the vector, which
    // the test may change or clear meanwhile.
    int32_t *ids = mem_alloc_array(int32_t, it->second.size());
    for (size_t i = 0; i < it->second.size(); i++) ids[i] = it->second[i];
    *count = static_cast<int>(it->second.size());
    return ids;
}

// Takes over the text: it is freed here and the caller must not touch it afterwards. Null is
// logged as "(none)", which keeps it apart from an empty text, logged as nothing at all.
static std::string taken_text(char *text) {
    std::string s = text ? text : "(none)";
    // Must come after the copy into the string above, which reads the same memory.
    if (text) mem_free(text);
    return s;
}

// Builds the whole option list anew for each call. Besides the array, each record carries two
// texts of its own, so whoever releases the result has two copies per option to free as well.
static select_option_info *answer_options(int *count) {
    *count = static_cast<int>(browser.options.size());
    // With no options the result is null and the count 0, without an empty allocation that someone
    // would have to free.
    if (!*count) return nullptr;
    select_option_info *records = mem_alloc_array(select_option_info, browser.options.size());
    for (size_t i = 0; i < browser.options.size(); i++) {
        const browser_double::option &o = browser.options[i];
        // The values are matched by position, so their order has to follow the fields of
        // select_option_info. An option {1, 1, "Two", "2"} becomes a record with both flags 1,
        // text "Two" and value "2".
        records[i] = {o.default_selected, o.selected, copy_text(o.text.c_str()), copy_text(o.value.c_str())};
    }
    return records;
}

// Flattens the objects into one array of words, three for each object. The count is in words and
// not in objects: three objects give 9, from which the script side arrives at a
// document.all.length of 3.
static intptr_t *answer_all(int *count) {
    *count = static_cast<int>(browser.all.size() * 3);
    if (!*count) return nullptr;
    intptr_t *words = mem_alloc_array(intptr_t, browser.all.size() * 3);
    for (size_t i = 0; i < browser.all.size(); i++) {
        const browser_double::named &n = browser.all[i];
        // Object i takes the words 3i to 3i+2, so object 1 has its window in word 3, its id in
        // word 4 and its name in word 5. The reader relies on this order.
        words[3 * i] = n.window;
        words[3 * i + 1] = n.id;
        // The name travels as a pointer inside an integer word, and 0 says there is none. The copy
        // behind it is a separate allocation, released apart from the array.
        words[3 * i + 2] = n.name.empty() ? 0 : reinterpret_cast<intptr_t>(copy_text(n.name.c_str()));
    }
    return words;
}

// The linker chooses for each function separately: an ordinary definition elsewhere replaces the
// weak one without a duplicate symbol error, while functions without such a rival stay with the
// double.
#define WEAK __attribute__((weak))

// Takes exactly length bytes, so the text needs no terminating zero and may contain zero bytes.
// The length must not be negative, as the cast would turn it into a huge size. The text stays the
// caller's and is not freed, unlike the texts given to the setters.
WEAK void js_upcall_document_write(frame_data *, const char *text, int length) {
    browser.calls.push_back(std::string("document_write(") + std::string(text, static_cast<size_t>(length)) + ")");
}
// A call without loggable arguments still gets its parentheses, since tests compare whole entries
// such as "document_clear()".
WEAK void js_upcall_document_clear(frame_data *) {
    browser.calls.push_back(std::string("document_clear(") + "" + ")");
}
// The key of the answer is the logged name without the js_upcall_ prefix; the two literals must
// stay the same for a test to find its way from one to the other. The entry is logged first, so a
// call leaves its trace even when no answer is set.
WEAK char *js_upcall_get_title(frame_data *) {
    browser.calls.push_back(std::string("get_title(") + "" + ")");
    return answer_text("get_title");
}
// Frees the title while building the entry. Assigning 'T' to document.title gives "set_title(T)".
WEAK void js_upcall_set_title(frame_data *, char *title) {
    browser.calls.push_back(std::string("set_title(") + taken_text(title) + ")");
}
// The document id goes into the log but does not select the answer: every document gets the same
// text.
WEAK char *js_upcall_document_last_modified(frame_data *, int32_t document_id) {
    browser.calls.push_back(std::string("document_last_modified(") + std::to_string(document_id) + ")");
    return answer_text("document_last_modified");
}
WEAK char *js_upcall_get_useragent(frame_data *) {
    browser.calls.push_back(std::string("get_useragent(") + "" + ")");
    return answer_text("get_useragent");
}
// Has no frame parameter, so the answer cannot depend on the frame that asks.
WEAK char *js_upcall_get_appname(void) {
    browser.calls.push_back(std::string("get_appname(") + "" + ")");
    return answer_text("get_appname");
}
WEAK char *js_upcall_get_appcodename(void) {
    browser.calls.push_back(std::string("get_appcodename(") + "" + ")");
    return answer_text("get_appcodename");
}
WEAK char *js_upcall_get_appversion(void) {
    browser.calls.push_back(std::string("get_appversion(") + "" + ")");
    return answer_text("get_appversion");
}
// Left unset, this gives null, which a script reading document.referer sees as undefined.
WEAK char *js_upcall_get_referrer(frame_data *) {
    browser.calls.push_back(std::string("get_referrer(") + "" + ")");
    return answer_text("get_referrer");
}
WEAK char *js_upcall_get_window_name(frame_data *) {
    browser.calls.push_back(std::string("get_window_name(") + "" + ")");
    return answer_text("get_window_name");
}
WEAK char *js_upcall_get_cookies(frame_data *) {
    browser.calls.push_back(std::string("get_cookies(") + "" + ")");
    return answer_text("get_cookies");
}
// No cookie text is passed, just the flag, so the log shows "set_cookies(0)" and a test has to
// look for the text in the context's pending_cookie. The logged name drops the jsint_ prefix just
// as the others drop js_upcall_.
WEAK void jsint_set_cookies(frame_data *, int final) {
    browser.calls.push_back(std::string("set_cookies(") + std::to_string(final) + ")");
}
// The parts of the location are independent answers and are not cut out of one address. A test
// that sets the hash gets null for host, port and the rest until it sets them too.
WEAK char *js_upcall_get_location_hash(frame_data *) {
    browser.calls.push_back(std::string("get_location_hash(") + "" + ")");
    return answer_text("get_location_hash");
}
WEAK char *js_upcall_get_location_host(frame_data *) {
    browser.calls.push_back(std::string("get_location_host(") + "" + ")");
    return answer_text("get_location_host");
}
WEAK char *js_upcall_get_location_hostname(frame_data *) {
    browser.calls.push_back(std::string("get_location_hostname(") + "" + ")");
    return answer_text("get_location_hostname");
}
WEAK char *js_upcall_get_location_pathname(frame_data *) {
    browser.calls.push_back(std::string("get_location_pathname(") + "" + ")");
    return answer_text("get_location_pathname");
}
WEAK char *js_upcall_get_location_port(frame_data *) {
    browser.calls.push_back(std::string("get_location_port(") + "" + ")");
    return answer_text("get_location_port");
}
WEAK char *js_upcall_get_location_protocol(frame_data *) {
    browser.calls.push_back(std::string("get_location_protocol(") + "" + ")");
    return answer_text("get_location_protocol");
}
WEAK char *js_upcall_get_location_search(frame_data *) {
    browser.calls.push_back(std::string("get_location_search(") + "" + ")");
    return answer_text("get_location_search");
}
WEAK char *js_upcall_get_status(frame_data *) {
    browser.calls.push_back(std::string("get_status(") + "" + ")");
    return answer_text("get_status");
}
// Logs and frees the text but does not store it, so a later get_status still answers with what the
// test prepared.
WEAK void js_upcall_set_status(frame_data *, char *text) {
    browser.calls.push_back(std::string("set_status(") + taken_text(text) + ")");
}
WEAK char *js_upcall_get_default_status(frame_data *) {
    browser.calls.push_back(std::string("get_default_status(") + "" + ")");
    return answer_text("get_default_status");
}
WEAK void js_upcall_set_default_status(frame_data *, char *text) {
    browser.calls.push_back(std::string("set_default_status(") + taken_text(text) + ")");
}
// Without a prepared number the length is -1 and not 0; a test that cares about the history has to
// set it.
WEAK int js_upcall_get_history_length(frame_data *) {
    browser.calls.push_back(std::string("get_history_length(") + "" + ")");
    return answer_number("get_history_length");
}
// The count is an output and so is left out of the entry. With no list set the script sees a
// length of 0.
WEAK int32_t *js_upcall_get_links(frame_data *, int32_t document_id, int *count) {
    browser.calls.push_back(std::string("get_links(") + std::to_string(document_id) + ")");
    return answer_ids("get_links", count);
}
// Ids are logged in parameter order, joined by a comma without a space. Expected entries in tests
// must be spelled the same way.
WEAK char *js_upcall_get_link_target(frame_data *, int32_t document_id, int32_t link_id) {
    browser.calls.push_back(std::string("get_link_target(") + std::to_string(document_id) + "," + std::to_string(link_id) + ")");
    return answer_text("get_link_target");
}
WEAK int32_t *js_upcall_get_forms(frame_data *, int32_t document_id, int *count) {
    browser.calls.push_back(std::string("get_forms(") + std::to_string(document_id) + ")");
    return answer_ids("get_forms", count);
}
// One answer serves all forms; which form was asked shows in the log alone, as in
// "get_form_action(1,260)" for form 260 of document 1.
WEAK char *js_upcall_get_form_action(frame_data *, int32_t document_id, int32_t form_id) {
    browser.calls.push_back(std::string("get_form_action(") + std::to_string(document_id) + "," + std::to_string(form_id) + ")");
    return answer_text("get_form_action");
}
// The text is neither quoted nor escaped, so a comma inside it looks like another argument in the
// entry. '/x' set on form 260 gives "set_form_action(1,260,/x)".
WEAK void js_upcall_set_form_action(frame_data *, int32_t document_id, int32_t form_id, char *text) {
    browser.calls.push_back(std::string("set_form_action(") + std::to_string(document_id) + "," + std::to_string(form_id) + "," + taken_text(text) + ")");
}
WEAK char *js_upcall_get_form_encoding(frame_data *, int32_t document_id, int32_t form_id) {
    browser.calls.push_back(std::string("get_form_encoding(") + std::to_string(document_id) + "," + std::to_string(form_id) + ")");
    return answer_text("get_form_encoding");
}
WEAK char *js_upcall_get_form_method(frame_data *, int32_t document_id, int32_t form_id) {
    browser.calls.push_back(std::string("get_form_method(") + std::to_string(document_id) + "," + std::to_string(form_id) + ")");
    return answer_text("get_form_method");
}
WEAK char *js_upcall_get_form_target(frame_data *, int32_t document_id, int32_t form_id) {
    browser.calls.push_back(std::string("get_form_target(") + std::to_string(document_id) + "," + std::to_string(form_id) + ")");
    return answer_text("get_form_target");
}
// The same element list comes back for whatever form is asked. Its order decides what a script
// finds at elements[0], elements[1] and so on.
WEAK int32_t *js_upcall_get_form_elements(frame_data *, int32_t document_id, int32_t form_id, int *count) {
    browser.calls.push_back(std::string("get_form_elements(") + std::to_string(document_id) + "," + std::to_string(form_id) + ")");
    return answer_ids("get_form_elements", count);
}
WEAK int32_t *js_upcall_get_anchors(frame_data *, int32_t document_id, int *count) {
    browser.calls.push_back(std::string("get_anchors(") + std::to_string(document_id) + ")");
    return answer_ids("get_anchors", count);
}
// Passes the number on as it is, without reducing it to 0 or 1. An unset answer is therefore -1,
// which a script reads as true; a test wanting an unchecked box must store 0.
WEAK int js_upcall_get_checkbox_radio_checked(frame_data *, int32_t document_id, int32_t id) {
    browser.calls.push_back(std::string("get_checkbox_radio_checked(") + std::to_string(document_id) + "," + std::to_string(id) + ")");
    return answer_number("get_checkbox_radio_checked");
}
WEAK void js_upcall_set_checkbox_radio_checked(frame_data *, int32_t document_id, int32_t id, int value) {
    browser.calls.push_back(std::string("set_checkbox_radio_checked(") + std::to_string(document_id) + "," + std::to_string(id) + "," + std::to_string(value) + ")");
}
WEAK int js_upcall_get_checkbox_radio_default_checked(frame_data *, int32_t document_id, int32_t id) {
    browser.calls.push_back(std::string("get_checkbox_radio_default_checked(") + std::to_string(document_id) + "," + std::to_string(id) + ")");
    return answer_number("get_checkbox_radio_default_checked");
}
// The value is logged as the script side has converted it: assigning 'y' to defaultChecked arrives
// here as 1.
WEAK void js_upcall_set_checkbox_radio_default_checked(frame_data *, int32_t document_id, int32_t id, int value) {
    browser.calls.push_back(std::string("set_checkbox_radio_default_checked(") + std::to_string(document_id) + "," + std::to_string(id) + "," + std::to_string(value) + ")");
}
WEAK char *js_upcall_get_form_element_name(frame_data *, int32_t document_id, int32_t id) {
    browser.calls.push_back(std::string("get_form_element_name(") + std::to_string(document_id) + "," + std::to_string(id) + ")");
    return answer_text("get_form_element_name");
}
WEAK void js_upcall_set_form_element_name(frame_data *, int32_t document_id, int32_t id, char *text) {
    browser.calls.push_back(std::string("set_form_element_name(") + std::to_string(document_id) + "," + std::to_string(id) + "," + taken_text(text) + ")");
}
// Uses another key than the current value, so a test can give the two different texts and see
// which one a script really read.
WEAK char *js_upcall_get_form_element_default_value(frame_data *, int32_t document_id, int32_t id) {
    browser.calls.push_back(std::string("get_form_element_default_value(") + std::to_string(document_id) + "," + std::to_string(id) + ")");
    return answer_text("get_form_element_default_value");
}
WEAK void js_upcall_set_form_element_default_value(frame_data *, int32_t document_id, int32_t id, char *text) {
    browser.calls.push_back(std::string("set_form_element_default_value(") + std::to_string(document_id) + "," + std::to_string(id) + "," + taken_text(text) + ")");
}
// The property is logged as its number and the code as plain text, which is freed here. A handler
// assigned as a function arrives as a call to it: press on onkeyup is logged as "93,press(event)"
// after the two ids.
WEAK void js_upcall_set_form_element_event_handler(frame_data *, int32_t document_id, int32_t id, int property, char *code) {
    browser.calls.push_back(std::string("set_form_element_event_handler(") + std::to_string(document_id) + "," + std::to_string(id) + "," + std::to_string(property) + "," + taken_text(code) + ")");
}
WEAK char *js_upcall_get_form_element_value(frame_data *, int32_t document_id, int32_t id) {
    browser.calls.push_back(std::string("get_form_element_value(") + std::to_string(document_id) + "," + std::to_string(id) + ")");
    return answer_text("get_form_element_value");
}
// The value always arrives as text, so assigning the number 5 ends the entry with ",5)".
WEAK void js_upcall_set_form_element_value(frame_data *, int32_t document_id, int32_t id, char *text) {
    browser.calls.push_back(std::string("set_form_element_value(") + std::to_string(document_id) + "," + std::to_string(id) + "," + taken_text(text) + ")");
}
// Just leaves a trace; no event handler of the element is run from here.
WEAK void js_upcall_click(frame_data *, int32_t document_id, int32_t id) {
    browser.calls.push_back(std::string("click(") + std::to_string(document_id) + "," + std::to_string(id) + ")");
}
WEAK void js_upcall_focus(frame_data *, int32_t document_id, int32_t id) {
    browser.calls.push_back(std::string("focus(") + std::to_string(document_id) + "," + std::to_string(id) + ")");
}
WEAK void js_upcall_blur(frame_data *, int32_t document_id, int32_t id) {
    browser.calls.push_back(std::string("blur(") + std::to_string(document_id) + "," + std::to_string(id) + ")");
}
WEAK void js_upcall_submit(frame_data *, int32_t document_id, int32_t form_id) {
    browser.calls.push_back(std::string("submit(") + std::to_string(document_id) + "," + std::to_string(form_id) + ")");
}
// Logs a script's reset of a form. It has nothing to do with browser.reset(), which empties the
// log and all answers.
WEAK void js_upcall_reset(frame_data *, int32_t document_id, int32_t form_id) {
    browser.calls.push_back(std::string("reset(") + std::to_string(document_id) + "," + std::to_string(form_id) + ")");
}
WEAK int js_upcall_get_radio_length(frame_data *, int32_t document_id, int32_t id) {
    browser.calls.push_back(std::string("get_radio_length(") + std::to_string(document_id) + "," + std::to_string(id) + ")");
    return answer_number("get_radio_length");
}
// Comes from the numbers and not from the size of the option list. A test that uses both has to
// keep them in step itself.
WEAK int js_upcall_get_select_length(frame_data *, int32_t document_id, int32_t id) {
    browser.calls.push_back(std::string("get_select_length(") + std::to_string(document_id) + "," + std::to_string(id) + ")");
    return answer_number("get_select_length");
}
// All selects share the one option list; the ids matter to the log alone.
WEAK select_option_info *js_upcall_get_select_options(frame_data *, int32_t document_id, int32_t id, int *count) {
    browser.calls.push_back(std::string("get_select_options(") + std::to_string(document_id) + "," + std::to_string(id) + ")");
    return answer_options(count);
}
WEAK int js_upcall_get_select_index(frame_data *, int32_t document_id, int32_t id) {
    browser.calls.push_back(std::string("get_select_index(") + std::to_string(document_id) + "," + std::to_string(id) + ")");
    return answer_number("get_select_index");
}
WEAK int32_t *js_upcall_get_images(frame_data *, int32_t document_id, int *count) {
    browser.calls.push_back(std::string("get_images(") + std::to_string(document_id) + ")");
    return answer_ids("get_images", count);
}
WEAK char *js_upcall_get_image_src(frame_data *, int32_t document_id, int32_t id) {
    browser.calls.push_back(std::string("get_image_src(") + std::to_string(document_id) + "," + std::to_string(id) + ")");
    return answer_text("get_image_src");
}
WEAK int js_upcall_get_image_border(frame_data *, int32_t document_id, int32_t id) {
    browser.calls.push_back(std::string("get_image_border(") + std::to_string(document_id) + "," + std::to_string(id) + ")");
    return answer_number("get_image_border");
}
// The function has no get_ in its name, so neither the log entry nor the key of the answer has
// one.
WEAK int js_upcall_image_complete(frame_data *, int32_t document_id, int32_t id) {
    browser.calls.push_back(std::string("image_complete(") + std::to_string(document_id) + "," + std::to_string(id) + ")");
    return answer_number("image_complete");
}
WEAK int js_upcall_get_image_height(frame_data *, int32_t document_id, int32_t id) {
    browser.calls.push_back(std::string("get_image_height(") + std::to_string(document_id) + "," + std::to_string(id) + ")");
    return answer_number("get_image_height");
}
WEAK int js_upcall_get_image_hspace(frame_data *, int32_t document_id, int32_t id) {
    browser.calls.push_back(std::string("get_image_hspace(") + std::to_string(document_id) + "," + std::to_string(id) + ")");
    return answer_number("get_image_hspace");
}
WEAK char *js_upcall_get_image_name(frame_data *, int32_t document_id, int32_t id) {
    browser.calls.push_back(std::string("get_image_name(") + std::to_string(document_id) + "," + std::to_string(id) + ")");
    return answer_text("get_image_name");
}
// Document, image and text are logged in that order, and the text is freed on the way. The answer
// for get_image_name stays as it was.
WEAK void js_upcall_set_image_name(frame_data *, int32_t document_id, int32_t id, char *text) {
    browser.calls.push_back(std::string("set_image_name(") + std::to_string(document_id) + "," + std::to_string(id) + "," + taken_text(text) + ")");
}
WEAK char *js_upcall_get_image_alt(frame_data *, int32_t document_id, int32_t id) {
    browser.calls.push_back(std::string("get_image_alt(") + std::to_string(document_id) + "," + std::to_string(id) + ")");
    return answer_text("get_image_alt");
}
WEAK void js_upcall_set_image_alt(frame_data *, int32_t document_id, int32_t id, char *text) {
    browser.calls.push_back(std::string("set_image_alt(") + std::to_string(document_id) + "," + std::to_string(id) + "," + taken_text(text) + ")");
}
WEAK int js_upcall_get_image_vspace(frame_data *, int32_t document_id, int32_t id) {
    browser.calls.push_back(std::string("get_image_vspace(") + std::to_string(document_id) + "," + std::to_string(id) + ")");
    return answer_number("get_image_vspace");
}
WEAK int js_upcall_get_image_width(frame_data *, int32_t document_id, int32_t id) {
    browser.calls.push_back(std::string("get_image_width(") + std::to_string(document_id) + "," + std::to_string(id) + ")");
    return answer_number("get_image_width");
}
// The id here is a window's and not a document's, so the numbers in the log differ from those of
// the calls for forms and images: the subframe with window id 770 is asked for as 770.
WEAK int32_t *js_upcall_get_subframes(frame_data *, int32_t window_id, int *count) {
    browser.calls.push_back(std::string("get_subframes(") + std::to_string(window_id) + ")");
    return answer_ids("get_subframes", count);
}
// An unset parent gives -1, which is no window id; the script side then uses the window's own id.
WEAK int32_t js_upcall_get_parent(frame_data *, int32_t window_id) {
    browser.calls.push_back(std::string("get_parent(") + std::to_string(window_id) + ")");
    return answer_number("get_parent");
}
WEAK int32_t js_upcall_get_frame_top(frame_data *, int32_t window_id) {
    browser.calls.push_back(std::string("get_frame_top(") + std::to_string(window_id) + ")");
    return answer_number("get_frame_top");
}
// The caller receives the count in words, three for each object, together with an array whose name
// words may point to further allocations.
WEAK intptr_t *js_upcall_get_all(frame_data *, int32_t document_id, int *count) {
    browser.calls.push_back(std::string("get_all(") + std::to_string(document_id) + ")");
    return answer_all(count);
}
