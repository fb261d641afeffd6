// The login dialog of object requests.  The dialog names its request by id,
// so a request released while the dialog is open is simply not found.
#include "net/login_dialog.h"

#include <cstring>

#include "core/charsets.h"
#include "core/document_charset.h"
#include "core/event_loop.h"
#include "core/options.h"
#include "core/translations.h"
#include "core/ui_texts.h"
#include "net/basic_auth.h"
#include "net/document_cache.h"
#include "net/net_options.h"
#include "net/object_request.h"
#include "net/url.h"
#include "terminal/dialog.h"
#include "terminal/dialog_layout.h"
#include "terminal/message_box.h"

namespace {

// Stands in for the terminal's charset when the hook is absent or answers a negative number.
constexpr int utf8_code_page = 34;

terminal *terminal_with_id(int id) {
    terminal *t;
    foreach (terminal, t, terminals)
        if (t->id == id) return t;
    return nullptr;
}

int code_page_of(terminal *term) {
    int cp = terminal_charset_hook ? terminal_charset_hook(term) : -1;
    return cp < 0 ? utf8_code_page : cp;
}

const char *reply_header(objreq *r) {
    cached_document *e = r->listener.cached;
    return e && e->header ? e->header : "";
}

// The texts in a new block, from one code page to another.
char *converted(const char *text, codepage_number from, codepage_number to) {
    xlat_table *table = xlat_table_for(from, to);
    return convert_text(table, text, static_cast<int>(std::strlen(text)), nullptr);
}

// Names whoever asked for the credential, as heap text the caller frees: the proxy for a 407, else
// the URL's host. A port follows only when url_port_text gives a non-empty one, so host h with
// port 8080 becomes h:8080.
char *host_text(objreq *r, int proxy) {
    if (proxy) return proxy_host_and_port(http_proxy);
    char *host = url_host(r->url);
    if (char *port = url_port_text(r->url)) {
        if (*port) {
            concat_text(&host, ":");
            concat_text(&host, port);
        }
        mem_free(port);
    }
    return host;
}

login_dialog_data *data_of(dialog_window *dlg) { return static_cast<login_dialog_data *>(dlg->spec->user_data); }

objreq *request_of(dialog_window *dlg) {
    return find_objreq(static_cast<int>(reinterpret_cast<intptr_t>(dlg->spec->user_data2)));
}

// A key pressed for the window below (the start-up greeting, say) that was
// still on its way when this dialog opened would otherwise answer it, with
// empty credentials.
int drop_earlier_input(dialog_window *dlg, event *ev) {
    if (ev->kind != EV_KBD && ev->kind != EV_MOUSE) return 1;
    terminal *term = dlg->win->term;
    // An event that starts at 40 is dropped when typed_before is 45; one that starts at 45 goes
    // through.
    return term->event_start < data_of(dlg)->typed_before ? 0 : 1;
}

// A realm is the server's own text and may be of any length: shown whole,
// it could push the line naming the host, or the fields, out of the
// screen.  It is shown on one line, blanks run together, cut to
// shown_realm_limit bytes (on a character's start in UTF-8).
constexpr size_t shown_realm_limit = 120;

void shorten_realm(char *realm, int utf8) {
    // Works in place: out never runs ahead of i, so no unread byte is overwritten. Leading blanks,
    // and blanks behind a blank, are skipped; a line break between two words becomes one blank.
    size_t out = 0;
    for (size_t i = 0; realm[i]; i++) {
        char c = realm[i] == '\n' ? ' ' : realm[i];
        if (c == ' ' && (!out || realm[out - 1] == ' ')) continue;
        realm[out++] = c;
    }
    while (out && realm[out - 1] == ' ') out--;
    realm[out] = 0;
    if (out <= shown_realm_limit) return;
    // Room for the three dots within what the text held.
    size_t cut = shown_realm_limit - 3;
    while (utf8 && cut && (static_cast<unsigned char>(realm[cut]) & 0xC0) == 0x80) cut--;
    // The cut starts at 117, so the three dots end the text at 120 bytes. If byte 117 lies inside
    // a UTF-8 character that began at 116, the cut moves back there and 119 bytes remain. The
    // count of 4 includes the closing NUL.
    std::memcpy(realm + cut, "...", 4);
}

void wipe(login_dialog_data *d) {
    // Through a volatile pointer the compiler may not leave out these writes, though nothing reads
    // the field afterwards.
    volatile char *p = d->password;
    for (int i = 0; i < login_field_size; i++) p[i] = 0;
}

} // namespace

int open_login_dialog(objreq *r, const char *realm) {
    terminal *term = r->has_terminal ? terminal_with_id(r->terminal_id) : nullptr;
    if (!term) return -1;
    cached_document *e = r->listener.cached;
    int proxy = e && e->http_code == 407;
    int term_cp = code_page_of(term);
    int page_cp = -1;
    // The realm is in the page's charset, worked out from the reply header and the user's assumed
    // charset, so it must be converted before it is shown.
    select_document_charset(reply_header(r), term_cp, html_options.assume_codepage, &page_cp, nullptr,
                            html_options.hard_assume);
    char *shown_realm = converted(realm, page_cp, term_cp);
    // Server text goes into a dialog: no control byte may reach the screen.
    strip_control_chars(shown_realm);
    shorten_realm(shown_realm, codepage_is_utf8(term_cp));
    char *host = host_text(r, proxy);
    strip_control_chars(host);

    char *prompt = new_growing_string();
    int pl = 0;
    append_text(&prompt, &pl, translate_text(text_ref(T_ENTER_USERNAME_FOR), term));
    append_text(&prompt, &pl, shown_realm);
    append_char(&prompt, &pl, '\n');
    append_text(&prompt, &pl, translate_text(text_ref(T_AT), term));
    append_text(&prompt, &pl, host);
    mem_free(shown_realm);
    mem_free(host);

    constexpr int items = 5;
    long head = static_cast<long>(sizeof(dialog_spec) + items * sizeof(dialog_item_spec));
    // prompt[1] in login_dialog_data already counts the closing NUL, so adding pl makes room for
    // pl + 1 bytes.
    long size = head + static_cast<long>(sizeof(login_dialog_data)) + pl;
    char *block = static_cast<char *>(mem_calloc(size));
    dialog_spec *spec = reinterpret_cast<dialog_spec *>(block);
    dialog_item_spec *item = reinterpret_cast<dialog_item_spec *>(spec + 1);
    login_dialog_data *d = reinterpret_cast<login_dialog_data *>(block + head);
    std::memcpy(d->prompt, prompt, static_cast<size_t>(pl) + 1);
    mem_free(prompt);
    // Kept as the caller passed it, not as shortened and converted for the prompt, because
    // remember_credential is given this text later.
    d->realm = copy_text(realm);
    d->url = copy_text(r->url);
    d->proxy = proxy;
    d->typed_before = terminal_input_typed(term);

    spec->title = text_ref(proxy ? T_PROXY_AUTHORIZATION_REQUIRED : T_AUTHORIZATION_REQUIRED);
    spec->layout = login_dialog_layout;
    spec->event_hook = drop_earlier_input;
    spec->user_data = d;
    spec->user_data2 = reinterpret_cast<void *>(static_cast<intptr_t>(r->id));
    spec->items = item;
    item[0].kind = DIALOG_FIELD;
    item[0].data_length = login_field_size;
    item[0].data = d->user;
    item[1].kind = DIALOG_PASSWORD;
    item[1].data_length = login_field_size;
    item[1].data = d->password;
    item[2].kind = DIALOG_BUTTON;
    item[2].group = BUTTON_ENTER;
    item[2].function = login_dialog_ok;
    item[2].label = text_ref(T_OK);
    item[3].kind = DIALOG_BUTTON;
    item[3].group = BUTTON_ESCAPE;
    item[3].function = login_dialog_cancel;
    item[3].label = text_ref(T_CANCEL);
    // The realm and the URL are blocks of their own and are listed beside spec; the items, fields
    // and prompt lie inside spec's block and need no entry.
    open_dialog(term, spec, owned_blocks_make(spec, d->realm, d->url, nullptr));
    return 0;
}

void login_dialog_layout(dialog_window *dlg) {
    terminal *term = dlg->win->term;
    login_dialog_data *d = data_of(dlg);
    int braille = terminal_is_braille(term);
    const char *user_label = text_ref(T_USER_ID);
    const char *password_label = text_ref(T_PASSWORD);
    dialog_item_state *buttons = dlg->items + 2;

    // full collects the widest line and least the longest word of the texts and buttons; the
    // content width is chosen from these two and then fitted to the title.
    int full = 0, least = 0;
    text_max_line_width(term, d->prompt, &full, 0);
    text_max_line_width(term, user_label, &full, 0);
    text_max_line_width(term, password_label, &full, 0);
    buttons_row_width(term, buttons, 2, &full);
    text_max_word_width(term, d->prompt, &least, 0);
    text_max_word_width(term, user_label, &least, 0);
    text_max_word_width(term, password_label, &least, 0);
    buttons_max_width(term, buttons, 2, &least);
    int w = dialog_fit_title(dlg, dialog_content_width(term, full, least));

    screen_cell attribute = braille ? dialog_attr_field : dialog_attr_normal;
    // The first pass has a null terminal and starts y at 0, so it only measures; the height it
    // finds places the box and its frame before the second pass draws. Both passes must make the
    // same calls, or the contents would not match the measured box.
    for (int pass = 0; pass < 2; pass++) {
        terminal *draw = pass ? term : nullptr;
        int x = pass ? dialog_content_x(dlg) : 0;
        int y = pass ? dialog_first_line(dlg) : 0;
        dialog_layout_text(dlg, draw, d->prompt, x, &y, w, nullptr, attribute, 0);
        y += dialog_line_height();
        dialog_layout_labelled_field(dlg, draw, user_label, &dlg->items[0], x, &y, w, nullptr, attribute, 0);
        y += dialog_line_height();
        dialog_layout_labelled_field(dlg, draw, password_label, &dlg->items[1], x, &y, w, nullptr, attribute, 0);
        y += dialog_line_height();
        dialog_layout_buttons(dlg, draw, buttons, 2, x, &y, w, nullptr, ALIGN_CENTER);
        if (!pass) {
            dlg->width = w + dialog_box_margin();
            dlg->height = y + dialog_box_extra_height();
            dialog_center(dlg);
            dialog_draw_frame(dlg);
        }
    }
}

int login_dialog_ok(dialog_window *dlg, dialog_item_state *item) {
    login_dialog_data *d = data_of(dlg);
    objreq *r = request_of(dlg);
    if (r && !std::strcmp(r->url, d->url)) {
        // Brings the typed text into d->user and d->password, so it must come before they are
        // converted.
        dialog_store_values(dlg);
        terminal *term = dlg->win->term;
        int term_cp = code_page_of(term);
        int page_cp = -1;
        // What was typed goes into the page's code page, the reverse of the realm's conversion.
        // The header has to be read before queue_url_load, which sets listener.cached to null.
        select_document_charset(reply_header(r), term_cp, html_options.assume_codepage, &page_cp, nullptr,
                                html_options.hard_assume);
        char *user = converted(d->user, term_cp, page_cp);
        char *password = converted(d->password, term_cp, page_cp);
        wipe(d);
        remember_credential(d->url, d->realm, user, password, d->proxy);
        // The converted copy is a second place that holds the password, so it is zeroed before it
        // is freed.
        volatile char *p = password;
        for (; *p; p++) *p = 0;
        mem_free(password);
        mem_free(user);
        // The listener must be off its old connection before it is queued again, as queue_url_load
        // raises an error for one still on a list. Mode 3 passes over the cached reply, so the URL
        // is requested anew.
        change_connection(&r->listener, nullptr, priority_cancelled);
        queue_url_load(r->url, r->referrer, &r->listener, r->priority, 3);
    } else if (r) {
        // The request went elsewhere meanwhile: what was typed is not for it.
        objreq_login_cancelled(r);
    }
    wipe(d);
    return dialog_cancel(dlg, item);
}

int login_dialog_cancel(dialog_window *dlg, dialog_item_state *item) {
    if (objreq *r = request_of(dlg)) objreq_login_cancelled(r);
    wipe(data_of(dlg));
    return dialog_cancel(dlg, item);
}
