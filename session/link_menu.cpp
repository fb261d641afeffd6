/*
 * Builds the menu for the link under the cursor and carries out its entries, along with the
 * matching keys and the commands that save, copy or open the page. Menu callbacks receive the
 * session as a void pointer and look up the active frame and its link when they run, so the menu
 * holds no pointer to the link. Link and source downloads first store their URL in
 * ses->download_url, which the session owns, and then ask for a file name. New windows take two
 * steps: start_new_window settles how to open one, with a further menu if there is a choice, and
 * then calls an action that builds the arguments for program_path.
 */
#include "session/link_menu.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "core/config_files.h"
#include "core/console.h"
#include "core/event_loop.h"
#include "core/options.h"
#include "core/os_layer.h"
#include "core/translations.h"
#include "core/ui_texts.h"
#include "core/zivra.h"
#include "format/formatted_document.h"
#include "html/forms.h"
#include "net/object_request.h"
#include "net/url.h"
#include "session/cmdline_codec.h"
#include "session/downloads.h"
#include "session/form_submit.h"
#include "session/key_dispatch.h"
#include "session/navigation.h"
#include "session/session.h"
#include "session/status_line.h"
#include "session/text_dump.h"
#include "session/view_draw.h"
#include "session/view_state.h"
#include "session/session_hooks.h"
#include "terminal/dialog.h"
#include "terminal/menu.h"
#include "terminal/message_box.h"
#include "terminal/screen_output.h"
#include "terminal/terminal.h"

namespace {

session *as_session(void *ses) { return static_cast<session *>(ses); }

bool is_map_url(const char *url) { return !compare_prefix_nocase(url, "MAP@"); }

// The result points into the document's link array and must not be kept once the document can be
// replaced.
document_link *current_link(frame_data *f) {
    if (!f || !f->vs || !f->document) return nullptr;
    int i = f->vs->cursor_link;
    if (i < 0 || i >= f->document->link_count) return nullptr;
    return &f->document->links[i];
}

// Takes url over and frees the previous one. Passing ses->download_url itself would leave the
// session with a freed pointer; a text owned by someone else has to be copied first.
void set_download_url(session *ses, char *url) {
    if (ses->download_url) mem_free(ses->download_url);
    ses->download_url = url;
}

// Asks for the file and downloads the URL there; takes the URL over.
void download_url(session *ses, char *url) {
    // The URL is stored before the dialog opens because start_download runs only after a name is
    // entered, when the caller's variables are gone.
    set_download_url(ses, url);
    menu_hooks.ask_download_file_name(ses, ses->download_url, start_download, nullptr);
}

// The data behind one entry of the menu of ways: what to do and by which means. Both are needed
// because a menu entry carries a single data pointer.
struct window_choice {
    new_window_action action;
    new_window_open_fn open;
};

void open_chosen_way(terminal *term, void *choice, void *ses) {
    window_choice *c = static_cast<window_choice *>(choice);
    c->action(term, c->open, as_session(ses));
}

void open_url_in_new_window(terminal *term, new_window_open_fn open, session *ses, const char *target) {
    frame_data *f = active_frame(ses);
    document_link *link = current_link(f);
    if (!link) return;
    int script = 0;
    char *url = link_url(ses, f, link, &script);
    if (!url) return;
    // The session keeps url from here on, so this function frees only the strings it builds
    // itself.
    set_download_url(ses, url);
    char *encoded = encode_cmdline_arg(url);
    char *arguments;
    if (target && *target) {
        // The target name may come from a page and ends up on a command line, so a copy is made
        // shell safe. For target main and encoded URL U the arguments read "-target main U";
        // without a target they are just U.
        char *safe = copy_text(target);
        make_shell_safe(safe);
        arguments = copy_text("-target ");
        concat_text(&arguments, safe);
        concat_text(&arguments, " ");
        concat_text(&arguments, encoded);
        mem_free(safe);
    } else {
        arguments = copy_text(encoded);
    }
    open(term, program_path, arguments);
    // The arguments are freed as soon as open returns, so an open function must not hold on to the
    // pointer.
    mem_free(arguments);
    mem_free(encoded);
}

void add_new_window_entry(menu_entry **menu, terminal *term, int text, int hotkey) {
    // No way to open a window means no entry. One way runs at once when chosen; with more, the ">"
    // and the submenu flag announce that start_new_window will show a further menu.
    int ways = new_window_possible(term);
    if (!ways) return;
    // The action travels as the entry's data pointer and start_new_window casts it back. It must
    // therefore have exactly the new_window_action signature.
    menu_insert(menu, text_ref(text), ways > 1 ? ">" : "", text_ref(hotkey), start_new_window,
                reinterpret_cast<void *>(open_link_new_window), ways > 1, -1);
}

// Frame and link are set or null together, so callers need to test only one of them.
frame_data *frame_with_link(void *ses, document_link **link) {
    frame_data *f = active_frame(as_session(ses));
    *link = current_link(f);
    return *link ? f : nullptr;
}

void save_error_box(session *ses) {
    message_box(ses->term, nullptr, text_ref(T_SAVE_ERROR), ALIGN_CENTER, text_ref(T_ERROR_WRITING_TO_FILE), nullptr,
                1, text_ref(T_CANCEL), nullptr, BUTTON_ENTER | BUTTON_ESCAPE);
}

}  // namespace

void link_menu(terminal *term, void *, void *data) {
    session *ses = as_session(data);
    menu_entry *menu = menu_new(1);
    frame_data *f = active_frame(ses);
    document_link *link = current_link(f);
    if (link) {
        if (link->kind == link_hyperlink && link->url) {
            if (is_map_url(link->url)) {
                // Following a link is offered in text mode only, and is simply an Enter key sent
                // to the current link.
                if (!graphics_mode)
                    menu_insert(&menu, text_ref(T_DISPLAY_USEMAP), ">", text_ref(T_HOTKEY_493_U), send_enter_key,
                                nullptr, 0, -1);
            } else {
                if (!graphics_mode)
                    menu_insert(&menu, text_ref(T_FOLLOW_LINK), "", text_ref(T_HOTKEY_494_F), send_enter_key, nullptr,
                                0, -1);
                add_new_window_entry(&menu, term, T_OPEN_IN_NEW_WINDOW, T_HOTKEY_495_W);
                // An anonymous session gets none of the download entries, here and below.
                if (!anonymous)
                    menu_insert(&menu, text_ref(T_DOWNLOAD_LINK), "d", text_ref(T_HOTKEY_496_D), menu_download_link,
                                nullptr, 0, -1);
            }
        }
        form_field *c = link->form_field;
        // The range test depends on the order of the link kinds: those between link_checkbox and
        // link_area have to be form fields, with link_button outside.
        if (link->kind >= link_checkbox && link->kind <= link_area && c) {
            menu_insert(&menu, text_ref(T_SUBMIT_FORM), "", text_ref(T_HOTKEY_498_S), menu_submit_form, nullptr, 0, -1);
            // A form_get submission is complete in its URL and can be handed to another window as
            // an argument. A posted form also has a body, so the entry is left out.
            if (c->method == form_get)
                add_new_window_entry(&menu, term, T_SUBMIT_FORM_AND_OPEN_IN_NEW_WINDOW, T_HOTKEY_499_W);
            menu_insert(&menu, text_ref(T_RESET_FORM), "", text_ref(T_HOTKEY_497_R), menu_reset_form, nullptr, 0, -1);
        }
        if (link->kind == link_button && c) {
            // Enter on a button already does what the button is for, so these entries send the
            // key, where the fields above need menu_submit_form and menu_reset_form.
            if (c->type == field_reset) {
                menu_insert(&menu, text_ref(T_RESET_FORM), "", text_ref(T_HOTKEY_497_R), send_enter_key, nullptr, 0,
                            -1);
            } else if (c->type == field_submit || c->type == field_image) {
                menu_insert(&menu, text_ref(T_SUBMIT_FORM), "", text_ref(T_HOTKEY_498_S), send_enter_key, nullptr, 0,
                            -1);
                if (c->method == form_get)
                    add_new_window_entry(&menu, term, T_SUBMIT_FORM_AND_OPEN_IN_NEW_WINDOW, T_HOTKEY_499_W);
                if (!anonymous)
                    menu_insert(&menu, text_ref(T_SUBMIT_FORM_AND_DOWNLOAD), "d", text_ref(T_HOTKEY_500_D),
                                menu_download_link, nullptr, 0, -1);
            }
        }
        // Tested apart from the link's kind: an image that is also a link or a button gets these
        // entries after the others.
        if (link->image_url) {
            // In graphics mode a frame that already displays an image has nothing more to view.
            if (!(graphics_mode && f->vs->display_kind == kind_image))
                menu_insert(&menu, text_ref(T_VIEW_IMAGE), "i", text_ref(T_HOTKEY_501_I), menu_view_image, nullptr, 0,
                            -1);
            if (!anonymous) {
                menu_insert(&menu, text_ref(T_DOWNLOAD_IMAGE), "I", text_ref(T_HOTKEY_502_G), menu_download_image,
                            nullptr, 0, -1);
                menu_insert(&menu, text_ref(T_BLOCK_IMAGE), "", text_ref(T_HOTKEY_515_B), menu_hooks.image_block_dialog,
                            nullptr, 0, -1);
            }
        }
    }
    // A null text in the first slot means nothing was inserted, either without a link or with one
    // that offers no entry. The line inserted instead has no action.
    if (!menu[0].text) menu_insert(&menu, text_ref(T_NO_LINK_SELECTED), "", menu_separator, nullptr, nullptr, 0, -1);
    popup_menu_open_first(term, menu, ses);
}

// Also serves the entry that submits a form and downloads the reply, since link_url works for
// buttons too. Without a URL nothing happens and the earlier download_url stays.
void menu_download_link(terminal *, void *, void *ses) {
    document_link *link;
    frame_data *f = frame_with_link(ses, &link);
    if (!f) return;
    int script = 0;
    char *url = link_url(as_session(ses), f, link, &script);
    if (url) download_url(as_session(ses), url);
}

void menu_download_image(terminal *, void *, void *ses) {
    document_link *link;
    frame_data *f = frame_with_link(ses, &link);
    // image_url belongs to the document while download_url takes its argument over, hence the
    // copy.
    if (f && link->image_url) download_url(as_session(ses), copy_text(link->image_url));
}

void menu_view_image(terminal *, void *, void *ses) {
    document_link *link;
    frame_data *f = frame_with_link(ses, &link);
    if (f && link->image_url) navigate_to_keep_referrer(as_session(ses), link->image_url);
}

void menu_submit_form(terminal *, void *, void *data) {
    session *ses = as_session(data);
    document_link *link;
    frame_data *f = frame_with_link(ses, &link);
    if (!f || !link->form_field) return;
    int script = 0;
    // The URL is built from the field under the cursor, and script comes back to be passed on with
    // it. A null result skips the navigation, but the frame is still redrawn.
    char *url = build_submit_url(ses, f, link->form_field, &script);
    if (url) {
        navigate_to_target(ses, nullptr, url, nullptr, f, link->form_field->form_number, script, 0, 0);
        // Unlike the download functions, navigate_to_target leaves the URL with its caller.
        mem_free(url);
    }
    redraw_frame(f);
}

void menu_reset_form(terminal *, void *, void *ses) {
    document_link *link;
    frame_data *f = frame_with_link(ses, &link);
    if (!f || !link->form_field) return;
    // Works on the form number, so it resets the whole form and not just the field under the
    // cursor; the redraw then brings the screen into line.
    reset_form_fields(f, link->form_field->form_number);
    redraw_frame(f);
}

// Key counterpart of menu_download_link, with the frame given by the caller. Form fields are
// refused, and only hyperlinks and buttons pass.
void download_link_key(session *ses, frame_data *f) {
    document_link *link = current_link(f);
    if (!link || (link->kind != link_hyperlink && link->kind != link_button)) return;
    int script = 0;
    char *url = link_url(ses, f, link, &script);
    if (!url) return;
    set_download_url(ses, url);
    // An image map is not a file to fetch, so no name is asked for. Its URL has been stored all
    // the same and is freed when the next one replaces it.
    if (!is_map_url(url)) menu_hooks.ask_download_file_name(ses, ses->download_url, start_download, nullptr);
}

void view_image_key(session *ses, frame_data *f) {
    document_link *link = current_link(f);
    if (!link || (link->kind != link_hyperlink && link->kind != link_button) || !link->image_url) return;
    navigate_to_keep_referrer(ses, link->image_url);
}

void download_image_key(session *ses, frame_data *f) {
    document_link *link = current_link(f);
    if (!link || (link->kind != link_hyperlink && link->kind != link_button) || !link->image_url) return;
    // The copy keeps the document's image_url out of the session's ownership; the map test then
    // reads the stored text.
    set_download_url(ses, copy_text(link->image_url));
    if (!is_map_url(ses->download_url))
        menu_hooks.ask_download_file_name(ses, ses->download_url, start_download, nullptr);
}

// Returns 0 for none, 1 for exactly one and 2 for several, so three ways also give 2. The array
// ends at the entry with a null label and is freed here.
int new_window_possible(terminal *term) {
    if (!term) return 0;
    new_window_offer *ways = new_window_methods(term->environment);
    if (!ways) return 0;
    int n = 0;
    while (ways[n].label) n++;
    mem_free(ways);
    return n > 1 ? 2 : n;
}

void start_new_window(terminal *term, void *action_data, void *ses) {
    new_window_action action = reinterpret_cast<new_window_action>(action_data);
    new_window_offer *ways = term ? new_window_methods(term->environment) : nullptr;
    if (!ways) return;
    int n = 0;
    while (ways[n].label) n++;
    if (n == 1) {
        // The function pointer is saved first because ways is freed before the action runs.
        new_window_open_fn open = ways[0].open;
        mem_free(ways);
        action(term, open, as_session(ses));
        return;
    }
    // The choices outlive this call: the menu's cleanup window frees them
    // once the menu is gone and its action has run.
    window_choice *choices = mem_alloc_array(window_choice, n);
    menu_entry *menu = menu_new(1);
    for (int i = 0; i < n; i++) {
        // Each entry points at its own element, so the array is allocated in full beforehand and
        // must not move while the menu is open.
        choices[i] = {action, ways[i].open};
        menu_insert(&menu, ways[i].label, "", ways[i].hotkey, open_chosen_way, &choices[i], 0, -1);
    }
    mem_free(ways);
    add_cleanup_window(term, [](void *p) { mem_free(p); }, choices);
    popup_menu_open_first(term, menu, ses);
}

void open_link_new_window(terminal *term, new_window_open_fn open, session *ses) {
    open_url_in_new_window(term, open, ses, nullptr);
}

// With a null or empty pending_target this does the same as open_link_new_window.
void open_link_new_window_target(terminal *term, new_window_open_fn open, session *ses) {
    open_url_in_new_window(term, open, ses, ses->pending_target);
}

void new_window_same_session(terminal *term, new_window_open_fn open, session *ses) {
    char arguments[64];
    // The prefix takes 14 characters and an int at most 11, so 64 bytes are ample. The session's
    // copy is needed because arguments vanishes on return.
    snprintf(arguments, sizeof arguments, "-base-session %d", ses->id);
    set_download_url(ses, copy_text(arguments));
    open(term, program_path, arguments);
}

void new_window_command(terminal *term, new_window_open_fn open, session *ses) {
    new_window_same_session(term, open, ses);
}

void save_source_as(terminal *, void *, void *data) {
    session *ses = as_session(data);
    if (list_empty(ses->history)) return;
    // Takes the top frame, not the active one, so inside a frameset the frameset's own source is
    // saved.
    objreq *r = ses->top_frame ? ses->top_frame->loading_request : nullptr;
    if (r && r->url) download_url(ses, copy_text(r->url));
}

void save_document_as(terminal *term, void *data, void *ses) { save_source_as(term, data, ses); }

void save_url_as_ok(session *ses, const char *text) {
    // The terminal's working directory is passed along for guessing from what was typed. A null
    // result is reported through a zeroed listener that carries only the state, as show_load_error
    // expects a listener.
    char *url = guess_url(text, ses->term ? ses->term->cwd : nullptr);
    if (!url) {
        connection_listener bad{};
        bad.state = state_bad_url;
        show_load_error(ses, &bad, "");
        return;
    }
    download_url(ses, url);
}

void save_url_ok(void *ses, char *text) { save_url_as_ok(as_session(ses), text); }

void save_formatted_document(terminal *, void *, void *data) {
    session *ses = as_session(data);
    frame_data *f = active_frame(ses);
    if (!f || !f->document) return;
    // The request's URL comes before the location's, and an empty string stands in if both are
    // absent. It only accompanies the question for a name: the content comes from the formatted
    // document.
    const char *url = f->loading_request && f->loading_request->url ? f->loading_request->url
                      : f->loc && f->loc->url                        ? f->loc->url
                                                                     : "";
    menu_hooks.ask_download_file_name(ses, url, write_formatted_file, nullptr);
}

void write_formatted_file(session *ses, const char *file_name) {
    // Looked up again because the name dialog ran in between and the frame or its document may
    // have changed.
    frame_data *f = active_frame(ses);
    if (!f || !f->document) return;
    int fd = create_download_file(ses->term, file_name, 0);
    if (fd < 0) return;
    int failed = write_text_dump(f->document, fd);
    // A close can report a write error that was held back until then, so its failure counts like
    // one from the dump.
    if (close(fd)) failed = -1;
    if (failed) save_error_box(ses);
}

void copy_current_url(terminal *, void *, void *data) {
    session *ses = as_session(data);
    if (list_empty(ses->history)) return;
    location *loc = reinterpret_cast<location *>(ses->history.next);
    if (!loc->url) return;
    // Only the part before a byte 1 is copied: A, byte 1, B puts just A on the clipboard.
    const char *cut = strchr(loc->url, 0x01);
    char *url = cut ? copy_bytes(loc->url, static_cast<size_t>(cut - loc->url)) : copy_text(loc->url);
    copy_text_to_clipboard(ses->term, url);
    mem_free(url);
}

void copy_url_to_clipboard(terminal *term, void *data, void *ses) { copy_current_url(term, data, ses); }

void frame_full_screen(terminal *, void *, void *ses) {
    apply_to_active_frame(as_session(ses), open_frame_in_window, 0);
}
