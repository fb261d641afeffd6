// The two lines that frame a session window and the load-error box.
#include "session/status_line.h"

#include <cstdio>
#include <cstring>

#include "core/event_loop.h"
#include "core/options.h"
#include "core/translations.h"
#include "core/ui_texts.h"
#include "display/display_driver.h"
#include "display/display_helpers.h"
#include "display/text_styles.h"
#include "format/formatted_document.h"
#include "net/object_request.h"
#include "net/scheduler.h"
#include "net/url.h"
#include "session/frames.h"
#include "session/session.h"
#include "session/state_text.h"
#include "session/subresources.h"
#include "session/view_calls.h"
#include "terminal/dialog_colors.h"
#include "terminal/message_box.h"
#include "terminal/run_program.h"
#include "terminal/screen_output.h"
#include "terminal/terminal.h"

void size_text(char **s, int *l, int64_t bytes) {
    int64_t value = bytes;
    int decimal = -1;
    const char *unit = "";
    if (bytes >= 1000000000) {
        value = bytes / 1000000000;
        decimal = static_cast<int>((bytes / 100000000) % 10);
        unit = "G";
    } else if (bytes >= 1000000) {
        value = bytes / 1000000;
        decimal = static_cast<int>((bytes / 100000) % 10);
        unit = "M";
    } else if (bytes >= 1000) {
        value = bytes / 1000;
        decimal = static_cast<int>((bytes / 100) % 10);
        unit = "k";
    }
    char buf[64];
    if (value < 10 && decimal >= 0)
        std::snprintf(buf, sizeof buf, "%lld.%d %sB", static_cast<long long>(value), decimal, unit);
    else
        std::snprintf(buf, sizeof buf, "%lld %sB", static_cast<long long>(value), unit);
    append_text(s, l, buf);
}

void time_text(char **s, int *l, int64_t seconds) {
    if (seconds < 0) seconds = 0;
    char buf[64];
    if (seconds >= 86400) {
        std::snprintf(buf, sizeof buf, "%lldd ", static_cast<long long>(seconds / 86400));
        append_text(s, l, buf);
    }
    if (seconds < 3600) {
        std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(seconds / 60));
    } else {
        int64_t rest = seconds % 86400;
        std::snprintf(buf, sizeof buf, "%lld:%02lld", static_cast<long long>(rest / 3600),
                      static_cast<long long>(rest / 60 % 60));
    }
    append_text(s, l, buf);
    std::snprintf(buf, sizeof buf, ":%02lld", static_cast<long long>(seconds % 60));
    append_text(s, l, buf);
}

char *progress_text(connection_listener *listener, terminal *term) {
    transfer_progress *p = listener->progress;
    if (listener->state == 8 && p && p->elapsed / 100) {
        char *s = new_growing_string();
        int l = 0;
        append_text(&s, &l, translate_text(text_ref(T_RECEIVED), term));
        append_text(&s, &l, " ");
        size_text(&s, &l, p->position);
        if (p->size >= 0) {
            append_text(&s, &l, " ");
            append_text(&s, &l, translate_text(text_ref(T_OF), term));
            append_text(&s, &l, " ");
            size_text(&s, &l, p->size);
        }
        append_text(&s, &l, ", ");
        bool long_run = p->elapsed > 19999;
        if (long_run) {
            append_text(&s, &l, translate_text(text_ref(T_AVG), term));
            append_text(&s, &l, " ");
        }
        size_text(&s, &l, static_cast<int64_t>(p->loaded) * 10 / (p->elapsed / 100));
        append_text(&s, &l, "/s");
        if (long_run) {
            append_text(&s, &l, ", ");
            append_text(&s, &l, translate_text(text_ref(T_CUR), term));
            append_text(&s, &l, " ");
            size_text(&s, &l, p->window_bytes / 10);
            append_text(&s, &l, "/s");
        }
        return s;
    }
    return copy_text(translate_text(state_text_for_code(term, listener->state), term));
}

namespace {

// An address as a line of the window shows it within room (columns or
// pixels, as measure counts): what comes before the host must not pass for
// the host.  A user name is left out ("http://www.bank.example@host/" is
// a page of host), and a host too long for the line loses its start, never
// its end.
template <typename Measure> char *address_within(const char *url, Measure measure, int room) {
    char *text = url_without_password(url);
    text[std::strcspn(text, "\x01")] = 0;
    // Only a "://" right behind the scheme starts a host.
    size_t scheme = std::strspn(text, "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+.-");
    if (!scheme || std::strncmp(text + scheme, "://", 3)) return text;
    char *authority = text + scheme + 3;
    size_t extent = std::strcspn(authority, "/?#");
    char *at = nullptr;
    for (char *p = authority; p < authority + extent; p++)
        if (*p == '@') at = p;
    if (at) {
        std::memmove(authority, at + 1, std::strlen(at + 1) + 1);
        extent -= static_cast<size_t>(at + 1 - authority);
    }
    char saved = authority[extent];
    authority[extent] = 0;
    bool fits = measure(text) <= room;
    authority[extent] = saved;
    if (fits) return text;
    // The scheme, three dots and as much of the host's end as fits; the
    // path would only be cut off at the right.
    const char *end = authority + extent;
    const char *tail = authority;
    char *shown = nullptr;
    for (;;) {
        if (shown) mem_free(shown);
        shown = copy_bytes(text, static_cast<size_t>(authority - text));
        concat_text(&shown, "...");
        char *host_end = copy_bytes(tail, static_cast<size_t>(end - tail));
        concat_text(&shown, host_end);
        mem_free(host_end);
        if (tail == end || measure(shown) <= room) break;
        do tail++;
        while (tail < end && (static_cast<unsigned char>(*tail) & 0xC0) == 0x80);
    }
    mem_free(text);
    return shown;
}

// The current link when it is a link to an address, or NULL.
const document_link *current_hyperlink(session *ses) {
    frame_data *f = active_frame(ses);
    formatted_document *d = f && f->vs ? f->document : nullptr;
    int i = d ? f->vs->cursor_link : -1;
    if (!d || d->frameset || i < 0 || i >= d->link_count) return nullptr;
    const document_link *link = &d->links[i];
    return link->kind == link_hyperlink && link->url ? link : nullptr;
}

// The status line's text for the current link: a link's own address is
// shown so that its host can be read.
char *shown_link_title(session *ses) {
    char *title = current_link_title(ses);
    const document_link *link = current_hyperlink(ses);
    if (!title || !link) return title;
    char *address = url_without_password(link->url);
    bool plain = !std::strcmp(title, address);
    mem_free(address);
    if (!plain) return title;
    mem_free(title);
    terminal *t = ses->term;
    if (graphics_mode)
        return address_within(link->url, [](const char *x) { return styled_text_width(bfu_style_normal, x); },
                              t->width);
    // The last column of the last row is left alone (a terminal could scroll).
    return address_within(link->url, [t](const char *x) { return terminal_text_columns(t, x, -1); }, t->width - 1);
}

} // namespace

void update_status_text(session *ses) {
    objreq *transfer = ses->pending_request;
    if (!transfer) {
        frame_data *f = active_frame(ses);
        if (f) {
            transfer = f->loading_request;
            // Only the files the shown document waits for.  The frame's own
            // list also keeps those an earlier layout asked for (pictures
            // since hidden with "*"); the frame counts as loaded without
            // them and redraws nothing when they end, so the line would
            // keep the state they had when they were hidden.
            subresource_list *files = f->document ? f->document->subresources : nullptr;
            if (transfer && transfer->listener.state == -1000 && files) {
                subresource *s;
                foreach (subresource, s, files->entries)
                    if (s->request && s->request->listener.state >= 0) transfer = s->request;
            }
        }
    }
    if (ses->status_text) mem_free(ses->status_text);
    ses->status_text = nullptr;
    // While the cursor is on a link to an address, a loaded page's line
    // shows that address whatever a script wrote: a page could otherwise
    // make a link to one site read as a link to another.
    bool address_shown = current_hyperlink(ses) != nullptr;
    if (!transfer) {
        if (!ses->window_status && !ses->script_status) return;
        if (address_shown) ses->status_text = shown_link_title(ses);
        if (!ses->status_text)
            ses->status_text = copy_text(ses->window_status ? ses->window_status : ses->script_status);
        return;
    }
    // Elsewhere a window.status text (the onmouseover idiom) stands in for
    // the description of the current control.
    if (transfer->listener.state == -1000)
        ses->status_text =
            ses->window_status && !address_shown ? copy_text(ses->window_status) : shown_link_title(ses);
    if (!ses->status_text) {
        if (ses->script_status)
            ses->status_text = copy_text(ses->script_status);
        else
            ses->status_text = progress_text(&transfer->listener, ses->term);
    }
}

void draw_title_and_status(terminal *t, void *data) {
    session *ses = static_cast<session *>(data);
    if (graphics_mode) {
        drawing_surface *s = t->drawing_surface;
        if (!s) return;
        int y = s->size.y2 - menu_font_size;
        int width = 0;
        if (ses->status_text && bfu_style_normal)
            draw_styled_text(s->driver, s, 0, y, bfu_style_normal, ses->status_text, &width);
        s->driver->fill_rect(s, width, y, s->size.x2, s->size.y2, bfu_bg_color);
        return;
    }
    if (t->height < 1) return;
    screen_fill_rect(t, 0, t->height - 1, t->width, 1, 0x0700);
    if (ses->status_text)
        screen_put_text(t, 0, t->height - 1, static_cast<int>(std::strlen(ses->status_text)), ses->status_text,
                        0x3800);
    screen_fill_rect(t, 0, 0, t->width, 1, 0x0700);
    if (char *right = right_status_text(ses)) {
        int length = terminal_text_columns(t, right, -1);
        int column = t->width - length - 1;
        if (column < 0 || (t->profile && t->profile->braille)) column = 0;
        screen_put_text(t, column, 0, length, right, 0x0700);
        mem_free(right);
    }
}

void redraw_title_and_status(session *ses) {
    terminal *t = ses->term;
    if (graphics_mode && ses->last_drawn_status && ses->status_text &&
        !std::strcmp(ses->last_drawn_status, ses->status_text)) {
        // unchanged
    } else {
        if (graphics_mode) {
            if (ses->last_drawn_status) mem_free(ses->last_drawn_status);
            ses->last_drawn_status = nullptr;
            // Only a status drawn in full may stand for what is on the screen.
            drawing_surface *s = t->drawing_surface;
            bool unclipped = s && s->clip.x1 == s->size.x1 && s->clip.x2 == s->size.x2 &&
                             s->clip.y1 == s->size.y1 && s->clip.y2 == s->size.y2;
            if (unclipped && ses->status_text) ses->last_drawn_status = copy_text(ses->status_text);
        }
        draw_window_clipped(ses->win, draw_title_and_status, ses);
    }
    char *title = copy_text("Zivra");
    formatted_document *d = ses->top_frame ? ses->top_frame->document : nullptr;
    if (d && d->title && *d->title) {
        extend_text(&title, static_cast<int>(3 + std::strlen(d->title)));
        std::strcat(title, " - ");
        std::strcat(title, d->title);
    }
    update_terminal_title(t, title);
    if (!graphics_mode) {
        if (ses->braille_cursor_target == 1) screen_set_cursor(t, 0, 0, 0, 0);
        if (ses->braille_cursor_target == 2) screen_set_cursor(t, 0, t->height - 1, 0, t->height - 1);
    }
}

char *title_line_address(const char *url, text_style *style, int room) {
    return address_within(url, [style](const char *x) { return styled_text_width(style, x); }, room);
}

void draw_title_line(frame_data *f) {
    session *ses = f ? f->session : nullptr;
    terminal *t = ses ? ses->term : nullptr;
    drawing_surface *s = t ? t->drawing_surface : nullptr;
    text_style *style = bfu_style_inverse;
    if (!s || !style) return;
    const unsigned char *b = style->background;
    long background = display_color(b[0] << 16 | b[1] << 8 | b[2]);
    int arrow = 0;
    draw_styled_text(s->driver, s, 0, 0, style, " <- ", &arrow);
    ses->back_arrow_width = arrow;
    char *text;
    if (s->driver->set_caption)
        text = title_line_address(f->loading_request && f->loading_request->url ? f->loading_request->url : "", style,
                             s->size.x2 - arrow - 16);
    else
        text = copy_text(f->document && f->document->title ? f->document->title : "");
    int x = s->size.x2 - styled_text_width(style, text) - 16;
    if (x < arrow) x = arrow;
    s->driver->fill_rect(s, arrow, 0, x, menu_font_size, background);
    int width = 0;
    draw_styled_text(s->driver, s, x, 0, style, text, &width);
    s->driver->fill_rect(s, x + width, 0, s->size.x2, menu_font_size, background);
    mem_free(text);
}

void show_load_error(session *ses, connection_listener *listener, const char *url) {
    const char *text = state_text_for_code(ses->term, listener->state);
    // Seen by whoever looks at the screen, so without a password.
    char *shown = url_without_password(url ? url : "");
    shown[std::strcspn(shown, "\x01")] = 0;
    message_box(ses->term, owned_blocks_make(shown, nullptr), text_ref(T_ERROR), 0x81, text_ref(T_ERROR_LOADING), " ",
                shown, ":\n\n", text, nullptr, nullptr, 1, text_ref(T_CANCEL), nullptr, 3);
}
