/*
 * Turns an activated link or form control into the URL to load, with any POST body carried inside
 * that URL. For a form, the current field states are collected into a list, sorted into form
 * order, converted to the sending code page and encoded as a query, a urlencoded body or a
 * multipart body. The list and the encoded body are temporary, and only the finished URL passes to
 * the caller. The globals for the click position must be set before an image control or a
 * server-side map link is activated.
 */
#include "session/form_submit.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/charset_tables.h"
#include "core/charsets.h"
#include "core/event_loop.h"
#include "core/options.h"
#include "core/ui_texts.h"
#include "format/formatted_document.h"
#include "html/forms.h"
#include "net/content_types.h"
#include "net/url.h"
#include "session/frames.h"
#include "session/session.h"
#include "session/view_draw.h"
#include "session/view_state.h"
#include "session/session_hooks.h"
#include "terminal/dialog.h"
#include "terminal/message_box.h"
#include "terminal/terminal.h"

// Nonzero lets link_url put the click position into a link that ends in "?0,0".
int click_map_flag = 0;
int click_x = 1, click_y = 1;

namespace {

// Takes ownership of value, which free_submitted_values later frees, but copies name. A suffix is
// joined to the name, so "go" with ".x" is sent as "go.x".
void add_value(list_head *list, const form_field *c, const char *name, const char *suffix, char *value) {
    submitted_value *v = mem_calloc_record(submitted_value);
    v->type = c->type;
    v->name = copy_text(name);
    if (suffix) concat_text(&v->name, suffix);
    v->value = value;
    // The form number is added to the control's own number, so within one form this key rises with
    // the control number.
    v->position = c->form_number + field_control_number(c);
    add_to_list(*list, v);
}

char *number_text(int n) {
    char *s = new_growing_string();
    int l = 0;
    append_number(&s, &l, n);
    return s;
}

// Line feeds become CR LF, as a text area's lines travel.
char *crlf_text(const char *text) {
    char *s = new_growing_string();
    int l = 0;
    for (const char *p = text; *p; p++) {
        if (*p == '\n') append_char(&s, &l, '\r');
        append_char(&s, &l, static_cast<unsigned char>(*p));
    }
    return s;
}

// Requires a real entry after a, not the list head, because the head has no position to compare;
// both loops of the sort check for that first.
void swap_with_next(submitted_value *a) {
    submitted_value *b = a->next;
    del_from_list(a);
    list_insert_after(a, b);
}

// Neighbour exchanges forwards then backwards keep equal positions in order.
void sort_by_position(list_head *list) {
    // Passes repeat until one makes no exchange. An empty list or a single entry ends both inner
    // loops at once.
    for (int changed = 1; changed;) {
        changed = 0;
        for (submitted_value *v = static_cast<submitted_value *>(list->next);
             static_cast<void *>(v) != list && static_cast<void *>(v->next) != list;) {
            // After an exchange v stays on the same entry, which has moved one place on, so a
            // large position is carried along: 3, 1, 2 becomes 1, 2, 3 in one forward pass.
            if (v->next->position < v->position) {
                swap_with_next(v);
                changed = 1;
            } else {
                v = v->next;
            }
        }
        for (submitted_value *v = static_cast<submitted_value *>(list->prev);
             static_cast<void *>(v) != list && static_cast<void *>(v->prev) != list;) {
            if (v->position < v->prev->position) {
                swap_with_next(v->prev);
                changed = 1;
            } else {
                v = v->prev;
            }
        }
    }
}

// These values were entered by the user and are read in the typed code page; the rest come from
// the document and are read in the page's.
int is_typed_text(int type) { return type == field_text || type == field_password || type == field_textarea; }

// A value in the code page the form is sent in; what that page lacks goes
// as "&#N;".
char *sent_value(const submitted_value *v, const form_charsets &cs) {
    return recode_with_references(v->value, is_typed_text(v->type) ? cs.typed : cs.page, cs.sent);
}

// On this system only '/' separates directories; a backslash is part of a
// file's name.
const char *file_name_part(const char *name) {
    const char *last = name;
    // A name ending in '/' gives an empty part, and one without a '/' is returned whole.
    for (const char *p = name; *p; p++)
        if (*p == '/') last = p + 1;
    return last;
}

// The file's name inside the quotes of its part header: a '"' would end the
// quoted text early, so it is sent as %22, as browsers do. -1 for a name
// with a line break, which would end the header line itself.
int append_quoted_file_name(const char *name, char **s, int *l) {
    if (strpbrk(name, "\r\n")) return -1;
    for (const char *p = name; *p; p++) {
        if (*p == '"') append_text(s, l, "%22");
        else append_char(s, l, *p);
    }
    return 0;
}

// A relative name is the one the user of the terminal meant: it is taken in
// that terminal's own working directory, not in the program's.
char *upload_path(session *ses, const char *name) {
    terminal *term = ses ? ses->term : nullptr;
    // With no terminal or no known working directory, a relative name stays as it is and is then
    // resolved by fopen.
    if (name[0] == '/' || !term || !term->cwd[0]) return copy_text(name);
    char *path = copy_text(term->cwd);
    size_t n = strlen(path);
    // The test above ensures the directory is not empty, so n - 1 is a valid index. "/home" and
    // "a.txt" give "/home/a.txt", and "/" gives "/a.txt".
    if (path[n - 1] != '/') concat_text(&path, "/");
    concat_text(&path, name);
    return path;
}

// Supplies the charset named for uploaded text files: the assumed code page in graphics mode, the
// terminal profile's otherwise, or -1 when there is none.
int session_codepage(session *ses) {
    if (graphics_mode) return ses ? ses->html.assume_codepage : -1;
    return ses && ses->term && ses->term->profile ? ses->term->profile->charset : -1;
}

// The code page of typed text in either display mode; -1 makes build_submit_url fall back on the
// document's.
int terminal_profile_codepage(session *ses) {
    return ses && ses->term && ses->term->profile ? ses->term->profile->charset : -1;
}

void file_error_box(session *ses, const char *file, int error) {
    if (!ses || !ses->term) return;
    char *shown = copy_text(file);
    // A file name may hold control characters, which must not reach the terminal through the
    // message.
    strip_control_chars(shown);
    char *reason = copy_text(strerror(error));
    // The message uses shown and reason after this function returns, so both are handed over as
    // blocks the box owns instead of being freed here.
    message_box(ses->term, owned_blocks_make(shown, reason, nullptr), text_ref(T_ERROR_WHILE_POSTING_FORM), 0x81,
                text_ref(T_COULD_NOT_GET_FILE), " ", shown, ": ", reason, nullptr, nullptr, 1, text_ref(T_CANCEL),
                nullptr, 3);
}

// 0, or the error number that stopped reading.
int append_file(const char *name, char **s, int *l) {
    // Anonymous mode must not read local files, so the upload is refused before the file is
    // opened.
    if (anonymous) return EPERM;
    FILE *file = fopen(name, "rb");
    if (!file) return errno ? errno : EIO;
    char piece[1024];
    for (;;) {
        size_t n = fread(piece, 1, sizeof piece, file);
        if (n) append_bytes(s, l, piece, static_cast<int>(n));
        // A short read means end of file or an error, and ferror below tells them apart.
        if (n < sizeof piece) break;
    }
    // The error is taken before fclose, which may change errno. EIO stands in for an errno of 0,
    // since 0 would be returned as success.
    int error = ferror(file) ? (errno ? errno : EIO) : 0;
    fclose(file);
    return error;
}

// The boundary can be chosen only when the whole body is known, so its place is filled with 'x'
// and remembered. Offsets are kept instead of pointers because the text may move as it grows.
void append_placeholder(char **s, int *l, int **offsets, int *count) {
    // The array grows in steps of 64, when count is 0, 64, 128 and so on, so there is always room
    // for the next offset.
    if (!(*count % 64)) {
        size_t bytes = static_cast<size_t>(*count + 64) * sizeof(int);
        *offsets = static_cast<int *>(*offsets ? mem_realloc(*offsets, bytes) : mem_alloc(bytes));
    }
    (*offsets)[(*count)++] = *l;
    for (int i = 0; i < form_boundary_length; i++) append_char(s, l, 'x');
}

// Counts the boundary up from its last character; 0 when it runs out.
int count_boundary_up(char *b) {
    for (int i = form_boundary_length - 1; i >= 0; i--) {
        // A '-' sorts below '0', so a carry that runs past the digits turns the nearest dash into
        // a digit: "-09" becomes "-10", and "-99" becomes "000".
        if (b[i] < '0') {
            b[i] = '0';
            return 1;
        }
        if (b[i] == '9') {
            b[i] = '0';
            continue;
        }
        b[i]++;
        return 1;
    }
    return 0;
}

}  // namespace

// The first name in the list that is a known code page wins, and unknown names are passed over.
// The result is -1 for NULL or when no name is known, and the caller then sends in the document's
// code page.
int accept_charset_code_page(const char *list) {
    if (!list) return -1;
    for (const char *p = list; *p;) {
        size_t n = std::strcspn(p, " \t\r\n,");
        // A length of 0 means p is on a separator, which must be stepped over by hand or the loop
        // would not advance.
        if (n) {
            int cp = find_codepage_bytes(p, n);
            if (cp >= 0) return cp;
            p += n;
        } else {
            p++;
        }
    }
    return -1;
}

// Explicit ranges keep the answer independent of the locale and leave every byte from 0x80 up to
// be escaped.
int is_form_safe_char(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' || c == '.' ||
           c == '_';
}

// Encodes byte by byte, after any recoding: "a b&c" becomes "a+b%26c". The bytes are read as
// unsigned so that high ones print as exactly two hex digits, which the four-byte buffer requires.
void append_form_escaped(const char *text, char **s, int *l) {
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p; p++) {
        if (*p == ' ') {
            append_char(s, l, '+');
        } else if (is_form_safe_char(*p)) {
            append_char(s, l, *p);
        } else {
            char hex[4];
            snprintf(hex, sizeof hex, "%%%02X", *p);
            append_text(s, l, hex);
        }
    }
}

// Initialises the list itself, so it must not be given one that already holds entries; the caller
// frees the result with free_submitted_values.
void collect_submitted_values(frame_data *frame, const form_field *submitting, list_head *list) {
    init_list(*list);
    formatted_document *d = frame->document;
    form_field *c;
    foreach (form_field, c, d->form_fields) {
        if (c->form_number != submitting->form_number) continue;
        int t = c->type;
        // Of several buttons in a form, only the one that was activated may send its value.
        if ((t == field_submit || t == field_image || t == field_reset || t == field_button) && c != submitting)
            continue;
        if (!c->name || !*c->name) continue;
        // A disabled control is shown but never sent, whatever its state.
        if (c->read_only == 2) continue;
        // Without a view state there are no field states to look up, so the list stays empty.
        if (!frame->vs) continue;
        form_field_state *s = lookup_field_state(frame, c);
        // An unchecked box or radio button sends nothing at all, not an empty value.
        if ((t == field_checkbox || t == field_radio) && !s->state) continue;
        if (t == field_button || (t == field_select && !c->option_count)) continue;
        switch (t) {
            case field_text:
            case field_password:
            case field_file:
                add_value(list, c, c->name, nullptr, copy_text(s->value ? s->value : ""));
                break;
            case field_textarea:
                add_value(list, c, c->name, nullptr, crlf_text(s->value ? s->value : ""));
                break;
            case field_checkbox:
            case field_radio:
            case field_submit:
            case field_hidden:
                add_value(list, c, c->name, nullptr, copy_text(c->default_value));
                break;
            case field_select:
                // The state is synchronised first because the value sent is read from it just
                // below.
                sync_select_state(c, s);
                add_value(list, c, c->name, nullptr, copy_text(s->value ? s->value : ""));
                break;
            case field_image:
                // An image control adds up to three entries with the same position: its own value
                // if not empty, then the two click coordinates.
                if (c->default_value && *c->default_value)
                    add_value(list, c, c->name, nullptr, copy_text(c->default_value));
                add_value(list, c, c->name, ".y", number_text(click_y));
                add_value(list, c, c->name, ".x", number_text(click_x));
                break;
            default:
                internal_error("bad form control type");
        }
    }
    sort_by_position(list);
}

void free_submitted_values(list_head *list) {
    // Each entry is unlinked before it is freed, so the head's next pointer never refers to freed
    // memory.
    while (!list_empty(*list)) {
        submitted_value *v = static_cast<submitted_value *>(list->next);
        del_from_list(v);
        mem_free(v->name);
        mem_free(v->value);
        mem_free(v);
    }
}

// An empty list gives an empty text, not NULL, so a GET form without values still leads to a URL.
// Two entries give, for example, "a=1&b=x+y".
void encode_urlencoded(list_head *list, char **text, int *length, const form_charsets &cs) {
    char *s = new_growing_string();
    int l = 0;
    submitted_value *v;
    foreach (submitted_value, v, *list) {
        // The first entry is recognised by comparing it with the head's next pointer, so '&'
        // appears only between pairs.
        if (static_cast<void *>(v) != list->next) append_char(&s, &l, '&');
        char *name = recode_with_references(v->name, cs.page, cs.sent);
        append_form_escaped(name, &s, &l);
        mem_free(name);
        append_char(&s, &l, '=');
        char *t = sent_value(v, cs);
        append_form_escaped(t, &s, &l);
        mem_free(t);
    }
    *text = s;
    *length = l;
}

// Builds the body with placeholders, then picks a boundary that does not occur in it and writes
// that over them. The outputs are set to NULL and 0 first, and an unusable file leaves them so
// after an error box, which makes build_submit_url give up the submission.
void encode_multipart(session *ses, list_head *list, char **text, int *length, char *boundary,
                      const form_charsets &cs) {
    char *s = new_growing_string();
    int l = 0;
    int *offsets = nullptr;
    int count = 0;
    *text = nullptr;
    *length = 0;
    submitted_value *v;
    foreach (submitted_value, v, *list) {
        append_text(&s, &l, "--");
        append_placeholder(&s, &l, &offsets, &count);
        append_text(&s, &l, "\r\nContent-Disposition: form-data; name=\"");
        char *name = recode_with_references(v->name, cs.page, cs.sent);
        append_text(&s, &l, name);
        mem_free(name);
        append_char(&s, &l, '"');
        if (v->type == field_file) {
            append_text(&s, &l, "; filename=\"");
            if (append_quoted_file_name(file_name_part(v->value), &s, &l)) {
                mem_free(s);
                mem_free(offsets);
                file_error_box(ses, v->value, EINVAL);
                return;
            }
            append_char(&s, &l, '"');
            // A file control left empty still sends its part, with an empty file name and no
            // content.
            if (*v->value) {
                if (char *type = content_type_by_extension(v->value)) {
                    append_text(&s, &l, "\r\nContent-Type: ");
                    append_text(&s, &l, type);
                    const char *mime = codepage_mime_name(session_codepage(ses));
                    // A charset is added only for text types, and only when the code page has a
                    // MIME name.
                    if (strlen(type) > 3 && !compare_prefix_nocase(type, "text") && mime) {
                        append_text(&s, &l, "; charset=");
                        append_text(&s, &l, mime);
                    }
                    mem_free(type);
                }
            }
        }
        // The first line break ends the last header line and the second makes the blank line
        // before the content.
        append_text(&s, &l, "\r\n\r\n");
        if (v->type == field_file) {
            if (*v->value) {
                char *path = upload_path(ses, v->value);
                int error = append_file(path, &s, &l);
                mem_free(path);
                if (error) {
                    mem_free(s);
                    mem_free(offsets);
                    file_error_box(ses, v->value, error);
                    return;
                }
            }
        } else {
            char *t = sent_value(v, cs);
            append_text(&s, &l, t);
            mem_free(t);
        }
        append_text(&s, &l, "\r\n");
    }
    // The closing delimiter has two more dashes after the boundary, so it needs a placeholder as
    // well.
    append_text(&s, &l, "--");
    append_placeholder(&s, &l, &offsets, &count);
    append_text(&s, &l, "--\r\n");

    char b[form_boundary_length];
    // The first candidate is 27 dashes followed by zeros. Candidates hold only dashes and digits,
    // so the 'x' placeholders can never match one.
    memset(b, '-', 27);
    memset(b + 27, '0', form_boundary_length - 27);
    for (int i = 0; i + form_boundary_length <= l;) {
        if (memcmp(s + i, b, form_boundary_length)) {
            i++;
            continue;
        }
        if (!count_boundary_up(b)) internal_error("Counld not assing boundary");
        // The new candidate may occur in the part already searched, so the search starts again
        // from the beginning.
        i = 0;
    }
    for (int i = 0; i < count; i++) memcpy(s + offsets[i], b, form_boundary_length);
    // The boundary has no terminating zero, so it must be used with its fixed length.
    memcpy(boundary, b, form_boundary_length);
    mem_free(offsets);
    *text = s;
    *length = l;
}

// An image control submits a form too, so it counts as well as a submit button.
int form_has_submit(formatted_document *document, const form_field *control) {
    form_field *c;
    foreach (form_field, c, document->form_fields)
        if (c->form_number == control->form_number && (c->type == field_submit || c->type == field_image)) return 1;
    return 0;
}

void reset_form_fields(frame_data *frame, int form_number) {
    if (!frame->document || !frame->vs) return;
    form_field *c;
    foreach (form_field, c, frame->document->form_fields)
        if (c->form_number == form_number) reset_field_state(c, lookup_field_state(frame, c));
}

// Returns a new URL, or NULL when there is nowhere to go: no control, a reset, no action or
// document, or a file that could not be sent.
char *build_submit_url(session *ses, frame_data *frame, const form_field *control, int *script_flag) {
    if (!control) return nullptr;
    // A reset restores the fields of its form and loads nothing. It returns before script_flag is
    // written, so the caller's value stays.
    if (control->type == field_reset) {
        reset_form_fields(frame, control->form_number);
        if (graphics_mode) redraw_frame(frame);
        return nullptr;
    }
    if (script_flag) *script_flag = 0;
    // The onsubmit script is queued, not awaited: the URL is still built below, and script_flag
    // tells the caller that a script is pending.
    if (field_onsubmit(control) && *field_onsubmit(control)) {
        script_hooks.script_enqueue(frame, field_onsubmit(control), static_cast<int>(strlen(field_onsubmit(control))), -1,
                                    control->form_number, control->form_number, nullptr);
        if (script_flag) *script_flag = 1;
    }
    if (!field_action(control) || !frame->document) return nullptr;

    list_head values;
    collect_submitted_values(frame, control, &values);
    form_charsets cs;
    cs.page = frame->document->code_page;
    cs.typed = terminal_profile_codepage(ses);
    if (cs.typed < 0) cs.typed = cs.page;
    cs.sent = accept_charset_code_page(field_accept_charset(control));
    if (cs.sent < 0) cs.sent = cs.page;
    char *body = nullptr;
    int length = 0;
    char boundary[form_boundary_length];
    if (control->method == form_get || control->method == form_post)
        encode_urlencoded(&values, &body, &length, cs);
    else
        encode_multipart(ses, &values, &body, &length, boundary, cs);
    free_submitted_values(&values);
    // Only a failed multipart encoding leaves this NULL, and the user has already been told why.
    if (!body) return nullptr;

    // A script action is returned as it stands, without the form's values.
    if (!compare_prefix_nocase(field_action(control), "javascript:")) {
        mem_free(body);
        return copy_text(field_action(control));
    }
    char *url = new_growing_string();
    int l = 0;
    if (control->method != form_get) {
        // Every body byte takes two hex digits in the URL. The length is widened before doubling
        // so that the product cannot overflow an int.
        if (static_cast<size_t>(length) * 2 + strlen(field_action(control)) + 2 > growing_string_limit)
            block_too_large(__FILE__, __LINE__);
        append_text(&url, &l, field_action(control));
        append_char(&url, &l, static_cast<unsigned char>(post_marker));
        if (control->method == form_post) {
            append_text(&url, &l, "application/x-www-form-urlencoded\n");
        } else {
            append_text(&url, &l, "multipart/form-data; boundary=");
            append_bytes(&url, &l, boundary, form_boundary_length);
            append_char(&url, &l, '\n');
        }
        static const char digits[] = "0123456789abcdef";
        // An uploaded file may contain zero bytes, which would cut the URL short, so the body
        // travels as hex: '=' (0x3D) becomes "3d".
        for (int i = 0; i < length; i++) {
            unsigned char b = static_cast<unsigned char>(body[i]);
            append_char(&url, &l, static_cast<unsigned char>(digits[b >> 4]));
            append_char(&url, &l, static_cast<unsigned char>(digits[b & 15]));
        }
    } else {
        char *action = copy_text(field_action(control));
        // The query has to stand before the fragment, so the fragment is taken off and put back
        // last: "/s?x=1#top" with "q=a" gives "/s?x=1&q=a#top".
        char *fragment = take_url_fragment(action);
        append_text(&url, &l, action);
        const char *data = get_url_data(action);
        // An action that already has a query is extended with '&'; otherwise '?' starts one.
        append_char(&url, &l, strchr(data ? data : action, '?') ? '&' : '?');
        append_bytes(&url, &l, body, length);
        if (fragment) {
            append_char(&url, &l, '#');
            append_text(&url, &l, fragment);
            mem_free(fragment);
        }
        mem_free(action);
    }
    mem_free(body);
    return url;
}

char *link_url(session *ses, frame_data *frame, document_link *link, int *script_flag) {
    // Cleared here because build_submit_url does not write the flag for a reset or a missing
    // control.
    if (script_flag) *script_flag = 0;
    if (link->kind == link_hyperlink) {
        if (link->url) {
            size_t n = strlen(link->url);
            // The length test keeps the pointer inside the text. Dropping the last three
            // characters keeps the '?', so a click at 12, 34 turns "map?0,0" into "map?12,34".
            if (click_map_flag && n > 3 && !strcmp(link->url + n - 4, "?0,0")) {
                char *s = new_growing_string();
                int l = 0;
                append_bytes(&s, &l, link->url, static_cast<int>(n - 3));
                append_number(&s, &l, click_x);
                append_char(&s, &l, ',');
                append_number(&s, &l, click_y);
                return s;
            }
            return copy_text(link->url);
        }
        // A link with no target of its own leads to its image when images are not being displayed.
        if (link->image_url && (!graphics_mode || !(ses && ses->html.display_images)))
            return copy_text(link->image_url);
        return nullptr;
    }
    if (link->kind == link_button || link->kind == link_field)
        return build_submit_url(ses, frame, link->form_field, script_flag);
    return nullptr;
}
