/*
 * Builds the texts that describe the displayed page and the link under the cursor, and opens the
 * two information boxes. A text_builder gathers labels, page texts and URLs in one growing string,
 * which goes either to the caller, who must free it, or to a message box as an owned block.
 * described_link decides whether there is a link to speak of; link_status_text gives its short
 * form, and link_info_text uses that for form controls and adds handlers and image data for
 * hyperlinks. show_document_info appends the longer form to what the location, the document and
 * the cache entry supply.
 */
#include "session/link_info.h"

#include <cstdio>
#include <cstring>

#include "core/charsets.h"
#include "core/event_loop.h"
#include "core/translations.h"
#include "core/ui_texts.h"
#include "core/zivra.h"
#include "format/formatted_document.h"
#include "format/placed_object.h"
#include "html/forms.h"
#include "net/document_cache.h"
#include "net/http_response.h"
#include "net/url.h"
#include "html/event_handlers.h"
#include "session/form_submit.h"
#include "session/key_dispatch.h"
#include "session/session.h"
#include "session/view_state.h"
#include "terminal/dialog.h"
#include "terminal/message_box.h"
#include "terminal/terminal.h"

namespace {

// There is no destructor, so each use has to end with take_or_null or by giving s to an owner, as
// show_document_info does; otherwise the string leaks. s and l change together on each append, so
// a copy of s taken earlier may be stale. The add functions return the builder to let calls chain.
struct text_builder {
    char *s;
    int l;
    terminal *term;
    text_builder(terminal *t) : s(new_growing_string()), l(0), term(t) {}
    text_builder &add(const char *text) {
        append_text(&s, &l, text ? text : "");
        return *this;
    }
    text_builder &tr(int n) { return add(translate_text(text_ref(n), term)); }
    // The longest value, the smallest int64_t, takes 20 characters with its sign, so 32 bytes
    // suffice. The cast makes the argument match %lld whatever type the platform uses for int64_t.
    text_builder &number(int64_t n) {
        char buffer[32];
        snprintf(buffer, sizeof buffer, "%lld", static_cast<long long>(n));
        return add(buffer);
    }
    // Hands the text over; an empty one is no description.
    char *take_or_null() {
        // Either way the builder is finished: s now belongs to the caller or has been freed.
        if (l) return s;
        mem_free(s);
        return nullptr;
    }
};

// A compare result of zero means the prefix matches. Callers then read from url + 4, which is at
// worst the terminator, as for a bare "MAP@".
bool is_map_url(const char *url) { return strlen(url) > 3 && !compare_prefix_nocase(url, "MAP@"); }

// The link under the cursor, when there is one to describe.
document_link *described_link(frame_data *f) {
    if (!f || !f->vs || !f->document) return nullptr;
    formatted_document *d = f->document;
    int i = f->vs->cursor_link;
    // The index is checked at both ends because it can be negative when no link is selected. The
    // result points into the document's own array and lives no longer than the document.
    if (d->frameset || i < 0 || i >= d->link_count) return nullptr;
    return &d->links[i];
}

// A page text in the terminal's code page: converted and entities expanded.
void add_page_text(text_builder &b, formatted_document *d, const char *text, int expand) {
    xlat_table *table = xlat_table_for(d->code_page, d->options.terminal_code_page);
    char *converted =
        convert_text(table, text, static_cast<int>(strlen(text)), expand ? &d->options : nullptr);
    // Stripping has to follow the conversion, since an expanded numeric entity can itself produce
    // a control character.
    strip_control_chars(converted);
    b.add(converted);
    mem_free(converted);
}

// A URL in the status line is seen by whoever looks at the screen: never
// with a password.
void add_url(text_builder &b, const char *url) {
    char *shown = url_without_password(url);
    b.add(shown);
    mem_free(shown);
}

// A null listing adds nothing. A hyperlink without URL and image then leaves the builder empty,
// and link_status_text returns null for it.
void add_handlers(text_builder &b, const event_handlers *h) {
    char *listing = list_event_handlers(h);
    if (listing) {
        b.add(listing);
        mem_free(listing);
    }
}

// The description of a form control; empty when there is none.
void describe_control(text_builder &b, frame_data *f, document_link *link) {
    form_field *c = link->form_field;
    if (!c) return;
    formatted_document *d = f->document;
    // Buttons are described by what pressing them does, other controls by type and name. A
    // submitting button without an action address adds nothing, so its description ends up null.
    if (link->kind == link_button) {
        if (c->type == field_button) {
            b.tr(T_BUTTON);
            if (link->event_handlers) {
                char *listing = list_event_handlers(link->event_handlers);
                // The space is added only before a listing with content, so that a bare button
                // label has no trailing blank.
                if (listing && *listing) {
                    b.add(" ");
                    add_page_text(b, d, listing, 0);
                }
                if (listing) mem_free(listing);
            }
        } else if (c->type == field_reset) {
            b.tr(T_RESET_FORM);
        } else if (field_action(c)) {
            b.tr(c->method == form_get ? T_SUBMIT_FORM_TO : T_POST_FORM_TO).add(" ");
            add_url(b, field_action(c));
        }
        return;
    }
    int text = 0;
    switch (c->type) {
    case field_radio: text = T_RADIO_BUTTON; break;
    case field_checkbox: text = T_CHECKBOX; break;
    case field_select: text = T_SELECT_FIELD; break;
    case field_text: text = T_TEXT_FIELD; break;
    case field_textarea: text = T_TEXT_AREA; break;
    case field_file: text = T_FILE_UPLOAD; break;
    case field_password: text = T_PASSWORD_FIELD; break;
    // A type without a label leaves the builder untouched, which turns into a null description.
    default: return;
    }
    b.tr(text);
    if (c->name && *c->name) b.add(", ").tr(T_NAME_LC).add(" ").add(c->name);
    // Radio buttons of one group share a name, so only the value tells them apart; the same holds
    // for checkboxes with equal names.
    if ((c->type == field_checkbox || c->type == field_radio) && c->default_value && *c->default_value)
        b.add(", ").tr(T_VALUE).add(" ").add(c->default_value);
    // Without a submit button, Enter in the field is the way to send the form, so the text says so
    // and where it goes. For a field q in a form_get form the parts are T_TEXT_FIELD, the name q,
    // T_HIT_ENTER_TO, T_SUBMIT_TO and the address.
    if (link->kind == link_field && !form_has_submit(d, c) && field_action(c)) {
        b.add(", ").tr(T_HIT_ENTER_TO).add(" ").tr(c->method == form_get ? T_SUBMIT_TO : T_POST_TO).add(" ");
        add_url(b, field_action(c));
    }
}

void nowhere_box(session *ses, int title) {
    message_box(ses->term, nullptr, text_ref(title), 0, text_ref(T_YOU_ARE_NOWHERE), nullptr, 1, text_ref(T_OK),
                nullptr, BUTTON_ENTER | BUTTON_ESCAPE);
}

// The newest location is first in the list. The cast holds only as long as the list links are the
// first member of location.
location *current_location(session *ses) {
    return list_empty(ses->history) ? nullptr : reinterpret_cast<location *>(ses->history.next);
}

}  // namespace

// Returns the title followed by the page position, cut to width - 1. In braille mode the position
// comes first and nothing is cut. Null means there is no page; a page without title that fits its
// frame gives an empty string instead.
char *page_position_text(frame_data *f, int width) {
    if (!f || !f->vs || !f->document) return nullptr;
    formatted_document *d = f->document;
    int braille = f->session && f->session->term && terminal_is_braille(f->session->term);
    // Inside a frameset the page the user opened is the frameset: its title
    // names the page, and a frame's own title stands in only without one.
    frame_data *top = f->session ? f->session->top_frame : nullptr;
    formatted_document *top_document = top && top != f ? top->document : nullptr;
    const char *title = top_document && top_document->title && *top_document->title ? top_document->title
                        : d->title && *d->title                                    ? d->title
                                                                                   : nullptr;
    int w = width - 1, h = f->height, lines = d->height;
    char part[64] = "";
    if (lines > h) {
        // Half a frame is added so that the nearest page counts. With h = 24, lines = 100 and
        // scroll_y = 30, page is 42 / 24 + 1 = 2 and pages is 123 / 24 = 5. The tests of h prevent
        // a division by zero in a frame without height.
        int page = h ? (f->vs->scroll_y + h / 2) / h + 1 : 1;
        int pages = h ? (lines + h - 1) / h : 1;
        if (page > pages) page = pages;
        // Rounding alone can miss the last page: at the bottom of the same document scroll_y is 76
        // and 88 / 24 + 1 gives 4, though the end is visible. This makes it 5.
        if (f->vs->scroll_y + h >= lines) page = pages;
        snprintf(part, sizeof part, "%s(p%d of %d)%s", title && !braille ? " " : "", page, pages,
                 title && braille ? " " : "");
    }
    if (!title) return copy_text(part);
    char *s = new_growing_string();
    int l = 0;
    if (braille) {
        append_text(&s, &l, part);
        append_text(&s, &l, title);
        return s;
    }
    int part_length = static_cast<int>(strlen(part)), title_length = static_cast<int>(strlen(title));
    // The title gives way, never the position. At width 80, w is 79 and " (p2 of 5)" takes 10,
    // leaving 69 for the title; if the position alone is too wide, the title is dropped entirely.
    if (title_length + part_length > w) {
        title_length = w - part_length;
        if (title_length < 0) title_length = 0;
    }
    append_bytes(&s, &l, title, title_length);
    append_text(&s, &l, part);
    return s;
}

char *right_status_text(session *ses) {
    if (!ses->term) return nullptr;
    return page_position_text(active_frame(ses), ses->term->width);
}

char *link_status_text(frame_data *f, terminal *term) {
    document_link *link = described_link(f);
    if (!link) return nullptr;
    text_builder b(term);
    if (link->kind == link_hyperlink) {
        // An image that leads nowhere is named by its alt text, or else by its own address. The
        // alt text comes from the page and needs conversion to the terminal's code page.
        if (!link->url && link->image_url) {
            if (link->image_alt) add_page_text(b, f->document, link->image_alt, 1);
            else b.tr(T_IMAGE).add(" ").add(link->image_url);
        } else if (link->url && is_map_url(link->url)) {
            b.tr(T_USEMAP).add(" ").add(link->url + 4);
        } else if (link->url) {
            add_url(b, link->url);
        } else {
            add_handlers(b, link->event_handlers);
        }
    } else {
        describe_control(b, f, link);
    }
    char *s = b.take_or_null();
    // Field names, values and image addresses were added as they came, so the finished text is
    // stripped once more.
    if (s) strip_control_chars(s);
    return s;
}

char *current_link_title(session *ses) { return link_status_text(active_frame(ses), ses->term); }

// Form controls have no more to tell than their status text. For hyperlinks the address comes
// first, then handlers and image data, each added only if present; a link with none of them gives
// null.
char *link_info_text(frame_data *f, terminal *term) {
    document_link *link = described_link(f);
    if (!link) return nullptr;
    if (link->kind != link_hyperlink) return link_status_text(f, term);
    text_builder b(term);
    if (link->url && is_map_url(link->url)) b.tr(T_USEMAP).add(" ").add(link->url + 4);
    else if (link->url) add_url(b, link->url);
    char *listing = link->event_handlers ? list_event_handlers(link->event_handlers) : nullptr;
    if (listing && *listing) b.add("\n").tr(T_JAVASCRIPT).add(": ").add(listing);
    if (listing) mem_free(listing);
    if (link->image_url) {
        b.add("\n").tr(T_IMAGE).add(": src='").add(link->image_url).add("'");
        if (link->image_alt) {
            b.add(" alt='");
            add_page_text(b, f->document, link->image_alt, 1);
            b.add("'");
        }
        // The size is that of the placed object, so it needs graphics mode and an object recorded
        // for the link; 640 by 480 reads size='640x480'.
        if (graphics_mode && link->last_object)
            b.add(" size='").number(link->last_object->width).add("x").number(link->last_object->height).add("'");
    }
    char *s = b.take_or_null();
    if (s) strip_control_chars(s);
    return s;
}

void show_document_info(session *ses) {
    location *loc = current_location(ses);
    frame_data *f = active_frame(ses);
    if (!loc || !loc->url || !f || !f->vs || !f->document) {
        nowhere_box(ses, T_INFO);
        return;
    }
    formatted_document *d = f->document;
    text_builder b(ses->term);
    b.tr(T_URL).add(": ");
    char *shown = url_without_password(loc->url);
    // Whatever follows a byte 1 in the stored URL is not shown. Without such a byte, strcspn
    // returns the length and the write merely replaces the terminator.
    shown[strcspn(shown, "\x01")] = 0;
    b.add(shown);
    mem_free(shown);
    cached_document *entry = nullptr;
    // The lookup needs the complete stored URL, not the shortened text shown above.
    get_or_create_cached_document(loc->url, &entry);
    b.add("\n").tr(T_SIZE).add(": ").number(entry->length);
    if (entry->incomplete) b.add(" (").tr(T_INCOMPLETE).add(")");
    b.add("\n").tr(T_CODEPAGE).add(": ").add(codepage_display_name(d->code_page));
    if (d->code_page_status == 1) b.add(" (").tr(T_ASSUMED).add(")");
    else if (d->code_page_status == 2) b.add(" (").tr(T_IGNORING_SERVER_SETTING).add(")");
    const struct {
        const char *field;
        int label;
    } fields[] = {{"Content-Type", T_CONTENT_TYPE},
                  {"Server", T_SERVER},
                  {"Date", T_DATE},
                  // Only the reply's own field: the cache's time for
                  // revalidation may be the Date of an earlier reply.
                  {"Last-Modified", T_LAST_MODIFIED}};
    for (const auto &field : fields) {
        // An entry may have no header at all, and a field that is absent gets no line. A value
        // found is a new string, freed in each round.
        char *value = entry->header ? find_header_field(entry->header, field.field, nullptr) : nullptr;
        if (!value) continue;
        b.add("\n").tr(field.label).add(": ").add(value);
        mem_free(value);
    }
    if (entry->tls_cipher) b.add("\nSSL cipher: ").add(entry->tls_cipher);
    char *link = link_info_text(f, ses->term);
    if (link) {
        b.add("\n\n").tr(T_LINK).add(": ").add(link);
        mem_free(link);
    }
    // Page and server texts reach the screen; their control bytes stop here.
    for (char *p = b.s; *p; p++)
        if (static_cast<unsigned char>(*p) < 32 && *p != '\n') *p = ' ';
    // b.s is both the text shown and the block the box owns, so it must not be freed here.
    message_box(ses->term, owned_blocks_make(b.s, nullptr), text_ref(T_INFO), 0, b.s, nullptr, 1, text_ref(T_OK),
                nullptr, BUTTON_ENTER | BUTTON_ESCAPE);
}

void show_header_info(session *ses) {
    location *loc = current_location(ses);
    if (!loc || !loc->url) {
        nowhere_box(ses, T_HEADER_INFO);
        return;
    }
    cached_document *entry = nullptr;
    // A nonzero result means the page is not in the cache; no box opens then.
    if (find_cached_document(loc->url, &entry)) return;
    // The text is edited in place and stays with the box, so it has to be a copy and not the cache
    // entry's header.
    char *text = copy_text(entry->header ? entry->header : "");
    size_t n = strlen(text);
    if (n >= 2) {
        char *out = text;
        // Drops the CR of each CR LF pair by moving the rest down. out never overtakes p, and p[1]
        // is at worst the terminator. The newlines that end the header are then removed too.
        for (char *p = text; *p; p++)
            if (!(*p == '\r' && p[1] == '\n')) *out++ = *p;
        *out = 0;
        n = strlen(text);
        while (n && text[n - 1] == '\n') text[--n] = 0;
    }
    // What is left to replace are bytes such as tabs and a CR that no LF follows.
    for (char *p = text; *p; p++)
        if (static_cast<unsigned char>(*p) < 32 && *p != '\n') *p = ' ';
    message_box(ses->term, owned_blocks_make(text, nullptr), text_ref(T_HEADER_INFO), 0, text, nullptr, 1,
                text_ref(T_OK), nullptr, BUTTON_ENTER | BUTTON_ESCAPE);
}
