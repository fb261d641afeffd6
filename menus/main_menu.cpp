// The main menu: the bar, its menus and the actions behind the entries.
#include "menus/main_menu.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "core/charsets.h"
#include "core/config_files.h"
#include "core/event_loop.h"
#include "core/memory_release.h"
#include "core/options.h"
#include "core/os_layer.h"
#include "core/translations.h"
#include "core/ui_texts.h"
#include "menus/bookmarks.h"
#include "menus/association_managers.h"
#include "menus/dialog_histories.h"
#include "session/exit_request.h"
#include "menus/goto_url.h"
#include "menus/image_blocking.h"
#include "menus/info_windows.h"
#include "menus/setup_dialogs.h"
#include "menus/view_dialogs.h"
#include "net/scheduler.h"
#include "net/url.h"
#include "session/downloads.h"
#include "session/key_dispatch.h"
#include "session/link_info.h"
#include "session/link_menu.h"
#include "session/navigation.h"
#include "session/session.h"
#include "session/view_edit.h"
#include "session/view_search.h"
#include "terminal/dialog.h"
#include "terminal/input_box.h"
#include "terminal/message_box.h"
#include "terminal/run_program.h"
#include "terminal/terminal.h"

// A placeholder site: the pages are the project's to publish.
const char help_site[] = "http://zivra.example/";

namespace {

// The menu and dialog callbacks here get their session as an untyped pointer. This cast holds only
// where the opener passed a session; codepage_chooser passes an int pointer instead, so its action
// must not use this.
session *session_of(void *ses) { return static_cast<session *>(ses); }

// Undoes number_data: a small number travels in the data pointer of a menu entry. Such a pointer
// is only a carrier and must not be dereferenced or freed.
int number_of(void *data) { return static_cast<int>(reinterpret_cast<intptr_t>(data)); }
void *number_data(int n) { return reinterpret_cast<void *>(static_cast<intptr_t>(n)); }

// A copy of the URL without the POST data that may follow byte 0x01.
char *url_without_post(const char *url) {
    // A null URL gives an allocated empty string rather than null, so the caller has a block to
    // free in each case.
    if (!url) return copy_text("");
    const char *cut = std::strchr(url, 0x01);
    // The length stops short of the 0x01 byte: with that byte at offset 9, exactly the nine bytes
    // before it are copied.
    return cut ? copy_bytes(url, static_cast<size_t>(cut - url)) : copy_text(url);
}

// The row form of a separator for the fixed tables; menu_separator in the hotkey field marks it,
// and it has no action. Menus built at open insert the same marker through menu_insert.
constexpr menu_entry separator = {"", "", menu_separator, nullptr, nullptr, 0, 0};

// ---------------------------------------------------------------------------
// File menu actions

void act_goto_url(terminal *, void *, void *ses) { goto_url_dialog(session_of(ses), ""); }
void act_go_back(terminal *, void *, void *ses) { history_back(session_of(ses)); }
void act_reload(terminal *, void *, void *ses) { reload_session(session_of(ses), -1); }
// A failed write is told, with the file and the reason; the list stays
// marked as changed, so that a later save tries again.
void act_save_bookmarks(terminal *term, void *, void *) {
    // Zero means the write succeeded; another value is an error number that strerror can turn into
    // words.
    int error = bookmarks_save();
    if (!error) return;
    char *shown = copy_text(bookmarks_file);
    // The path is cleaned on a copy because it is about to be drawn on a terminal, while
    // bookmarks_file itself must keep its real bytes for later saves.
    strip_control_chars(shown);
    // Copied because strerror may reuse its buffer on a later call, and the box still shows the
    // text after this function has returned.
    char *reason = copy_text(std::strerror(error));
    // Both copies are handed over as owned blocks, so they are not freed here. With ALIGN_PIECES
    // the text is a list of pieces: the first nullptr after it ends the list, the second is the
    // data for the buttons.
    message_box(term, owned_blocks_make(shown, reason, nullptr), text_ref(T_SAVE_ERROR), ALIGN_CENTER | ALIGN_PIECES,
                text_ref(T_ERROR_WRITING_TO_FILE), " ", shown, ": ", reason, nullptr, nullptr, 1, text_ref(T_CANCEL),
                nullptr, BUTTON_ENTER | BUTTON_ESCAPE);
}
// The data argument carries a function here: new_window_command is passed as a plain pointer,
// which POSIX systems allow.
void act_new_window(terminal *term, void *, void *ses) { start_new_window(term, reinterpret_cast<void *>(new_window_command), ses); }
void act_kill_background(terminal *, void *, void *) { kill_background_connections(); }
void act_kill_all(terminal *, void *, void *) { kill_all_connections(); }
void act_flush_caches(terminal *, void *, void *) { release_memory(MR_ALL); }
void act_exit(terminal *term, void *, void *ses) { request_exit(term, 0, session_of(ses)); }

// ---------------------------------------------------------------------------
// View menu

void search_on_frame(session *ses, frame_data *f, int) { search_dialog(ses, f, nullptr); }
// Adapters like this one exist to fit the callback form of apply_to_active_frame; the int is not
// used. find_next and find_previous already have that form and are passed directly.
void search_backward_on_frame(session *ses, frame_data *f, int) { search_backward_dialog(ses, f, nullptr); }

void act_search(terminal *, void *, void *ses) { apply_to_active_frame(session_of(ses), search_on_frame, 0); }
void act_search_backward(terminal *, void *, void *ses) {
    apply_to_active_frame(session_of(ses), search_backward_on_frame, 0);
}
void act_find_next(terminal *, void *, void *ses) { apply_to_active_frame(session_of(ses), find_next, 0); }
void act_find_previous(terminal *, void *, void *ses) { apply_to_active_frame(session_of(ses), find_previous, 0); }
void act_toggle_source(terminal *, void *, void *ses) {
    session *s = session_of(ses);
    // There may be no active frame, and then the entry does nothing.
    frame_data *f = active_frame(s);
    if (f) toggle_document_source(s, f, 0);
}
void act_document_info(terminal *, void *, void *ses) { show_document_info(session_of(ses)); }
void act_header_info(terminal *, void *, void *ses) { show_header_info(session_of(ses)); }
void act_full_screen(terminal *term, void *data, void *ses) { frame_full_screen(term, data, ses); }

// Each row holds the label, the text at the right edge, the hotkey, the action, its data, and a
// flag that is 1 for entries opening a further menu. The empty row ends the table and must stay
// last.
menu_entry view_entries[] = {
    {text_ref(T_SEARCH), "/", text_ref(T_HOTKEY_459_S), act_search, nullptr, 0, 0},
    {text_ref(T_SEARCH_BACKWARD), "?", text_ref(T_HOTKEY_460_B), act_search_backward, nullptr, 0, 0},
    {text_ref(T_FIND_NEXT), "n", text_ref(T_HOTKEY_461_N), act_find_next, nullptr, 0, 0},
    {text_ref(T_FIND_PREVIOUS), "N", text_ref(T_HOTKEY_462_P), act_find_previous, nullptr, 0, 0},
    separator,
    {text_ref(T_TOGGLE_HTML_PLAIN), "\\", text_ref(T_HOTKEY_463_H), act_toggle_source, nullptr, 0, 0},
    {text_ref(T_DOCUMENT_INFO), "=", text_ref(T_HOTKEY_464_I), act_document_info, nullptr, 0, 0},
    {text_ref(T_HEADER_INFO), "|", text_ref(T_HOTKEY_465_E), act_header_info, nullptr, 0, 0},
    {text_ref(T_FRAME_AT_FULL_SCREEN), "f", text_ref(T_HOTKEY_466_F), act_full_screen, nullptr, 0, 0},
    separator,
    {text_ref(T_HTML_OPTIONS), "", text_ref(T_HOTKEY_467_O), html_options_dialog, nullptr, 0, 0},
    {text_ref(T_SAVE_HTML_OPTIONS), "", text_ref(T_HOTKEY_468_A), save_session_html_options, nullptr, 0, 0},
    {},
};

// The view menu for anonymous mode: the same rows without the header info and without saving the
// HTML options. A change to a shared row has to be made in both tables.
menu_entry view_entries_anonymous[] = {
    {text_ref(T_SEARCH), "/", text_ref(T_HOTKEY_459_S), act_search, nullptr, 0, 0},
    {text_ref(T_SEARCH_BACKWARD), "?", text_ref(T_HOTKEY_460_B), act_search_backward, nullptr, 0, 0},
    {text_ref(T_FIND_NEXT), "n", text_ref(T_HOTKEY_461_N), act_find_next, nullptr, 0, 0},
    {text_ref(T_FIND_PREVIOUS), "N", text_ref(T_HOTKEY_462_P), act_find_previous, nullptr, 0, 0},
    separator,
    {text_ref(T_TOGGLE_HTML_PLAIN), "\\", text_ref(T_HOTKEY_463_H), act_toggle_source, nullptr, 0, 0},
    {text_ref(T_DOCUMENT_INFO), "=", text_ref(T_HOTKEY_464_I), act_document_info, nullptr, 0, 0},
    {text_ref(T_FRAME_AT_FULL_SCREEN), "f", text_ref(T_HOTKEY_466_F), act_full_screen, nullptr, 0, 0},
    separator,
    {text_ref(T_HTML_OPTIONS), "", text_ref(T_HOTKEY_467_O), html_options_dialog, nullptr, 0, 0},
    {},
};

// The tables are fixed, so nothing is built here; ses is passed along and reaches the chosen
// action as its last argument.
void view_menu(terminal *term, void *, void *ses) {
    popup_menu_open(term, anonymous ? view_entries_anonymous : view_entries, ses, 0);
}

// ---------------------------------------------------------------------------
// Setup menu: text and graphics mode, each with its anonymous form

void act_save_options(terminal *term, void *, void *) { save_options(term); }

// The rows shared by the setup tables are macros, so that a label, hotkey or action is changed in
// one place. The 1 near the end marks this entry as opening a submenu, as does the one for the
// character set.
#define SETUP_LANGUAGE {text_ref(T_LANGUAGE), "", text_ref(T_HOTKEY_478_L), language_menu, nullptr, 1, 0}
#define SETUP_CHARSET {text_ref(T_CHARACTER_SET), "", text_ref(T_HOTKEY_479_H), charset_menu, nullptr, 1, 0}
#define SETUP_TERMINAL {text_ref(T_TERMINAL_OPTIONS), "", text_ref(T_HOTKEY_480_T), terminal_options_dialog, nullptr, 0, 0}
#define SETUP_VIDEO {text_ref(T_VIDEO_OPTIONS), "", text_ref(T_HOTKEY_481_V), video_options_dialog, nullptr, 0, 0}
#define SETUP_NETWORK {text_ref(T_NETWORK_OPTIONS), "", text_ref(T_HOTKEY_482_N), network_options_dialog, nullptr, 0, 0}
#define SETUP_SCRIPT {text_ref(T_JAVASCRIPT_OPTIONS), "", text_ref(T_HOTKEY_510_J), script_options_dialog, nullptr, 0, 0}
#define SETUP_MISC {text_ref(T_MISCELLANEOUS_OPTIONS), "", text_ref(T_HOTKEY_511_O), misc_options_dialog, nullptr, 0, 0}
#define SETUP_CACHE {text_ref(T_CACHE), "", text_ref(T_HOTKEY_483_C), cache_options_dialog, nullptr, 0, 0}
#define SETUP_ASSOCIATIONS                                                                                             \
    {text_ref(T_ASSOCIATIONS), "", text_ref(T_HOTKEY_484_A), association_manager_open, nullptr, 0, 0}
#define SETUP_EXTENSIONS {text_ref(T_FILE_EXTENSIONS), "", text_ref(T_HOTKEY_485_E), extension_manager_open, nullptr, 0, 0}
#define SETUP_SAVE {text_ref(T_SAVE_OPTIONS), "", text_ref(T_HOTKEY_486_S), act_save_options, nullptr, 0, 0}

menu_entry setup_text[] = {
    SETUP_LANGUAGE,
    SETUP_CHARSET,
    SETUP_TERMINAL,
    SETUP_NETWORK,
    SETUP_SCRIPT,
    SETUP_MISC,
    SETUP_CACHE,
    {text_ref(T_MAIL_AND_TELNET), "", text_ref(T_HOTKEY_476_M), programs_dialog, nullptr, 0, 0},
    SETUP_ASSOCIATIONS,
    SETUP_EXTENSIONS,
    separator,
    SETUP_SAVE,
    {},
};

// Anonymous users get no network, cache, program, association or extension settings, and no entry
// that saves the options.
menu_entry setup_text_anonymous[] = {
    SETUP_LANGUAGE, SETUP_CHARSET, SETUP_TERMINAL, SETUP_SCRIPT, {},
};

// In graphics mode the video options stand in for the character set and terminal options, and the
// blocked images are added. The programs entry keeps its hotkey but has a label that also names
// the shell.
menu_entry setup_graphics[] = {
    SETUP_LANGUAGE,
    SETUP_VIDEO,
    SETUP_NETWORK,
    SETUP_SCRIPT,
    SETUP_MISC,
    SETUP_CACHE,
    {text_ref(T_MAIL_TELNET_AND_SHELL), "", text_ref(T_HOTKEY_476_M), programs_dialog, nullptr, 0, 0},
    SETUP_ASSOCIATIONS,
    SETUP_EXTENSIONS,
    {text_ref(T_BLOCKED_IMAGES), "", text_ref(T_HOTKEY_514_B), image_block_manager_open, nullptr, 0, 0},
    separator,
    SETUP_SAVE,
    {},
};

// Unlike the anonymous text menu, this one keeps the miscellaneous options.
menu_entry setup_graphics_anonymous[] = {
    SETUP_LANGUAGE, SETUP_VIDEO, SETUP_SCRIPT, SETUP_MISC, {},
};

void setup_menu(terminal *term, void *, void *ses) {
    // Two independent switches pick one of four tables: first the display mode, then whether the
    // user is anonymous.
    menu_entry *m = graphics_mode ? (anonymous ? setup_graphics_anonymous : setup_graphics)
                                  : (anonymous ? setup_text_anonymous : setup_text);
    popup_menu_open(term, m, ses, 0);
}

// ---------------------------------------------------------------------------
// Help menu

int czech_or_slovak(void) {
    // The test compares the language's name, not its number, so it does not depend on the order of
    // the language table. If either name were spelled differently there, the help would quietly go
    // to the default pages.
    const char *name = name_of_language(current_language);
    return !std::strcmp(name, "Czech") || !std::strcmp(name, "Slovak");
}

void go_to_help_page(session *ses, const char *page) {
    // The site address ends in a slash, so the parts are joined without adding one: in Czech,
    // "calibration.html" becomes the site followed by "cs/calibration.html". An empty page gives
    // the start page of the chosen language.
    char *url = copy_text(help_site);
    if (czech_or_slovak()) concat_text(&url, "cs/");
    concat_text(&url, page);
    navigate_to(ses, url);
    // The string is freed as soon as navigate_to returns, so navigate_to may not hold on to this
    // pointer.
    mem_free(url);
}

void act_about(terminal *term, void *, void *) {
    // Without ALIGN_PIECES there is a single text, so the nullptr after it is the button data and
    // not the end of a list. No blocks are handed over because the texts are translation
    // references.
    message_box(term, nullptr, text_ref(T_ABOUT), ALIGN_CENTER, text_ref(T_ABOUT_TEXT), nullptr, 1, text_ref(T_OK),
                nullptr, 3);
}
void act_keys(terminal *term, void *, void *) {
    message_box(term, nullptr, text_ref(T_KEYS), ALIGN_MONOSPACED, text_ref(T_KEYS_HELP_TEXT), nullptr, 1,
                text_ref(T_OK), nullptr, 3);
}
void act_copying(terminal *term, void *, void *) {
    message_box(term, nullptr, text_ref(T_COPYING), ALIGN_CENTER, text_ref(T_COPYING_TEXT), nullptr, 1,
                text_ref(T_OK), nullptr, 3);
}
// The manual that came with the program: next to the binary in the build
// tree, in the documentation directory beside the binary's (wherever the
// installed tree was moved), else where it was installed.
char *local_manual_url(void) {
    // Returns a newly allocated file URL that the caller must free.
    char exe[4096];
    // readlink does not end its result with a zero byte; asking for one byte less than the buffer
    // keeps room to add it at exe[n]. On failure n is -1, the search is skipped and the installed
    // path is used.
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    const char *installed = ZIVRA_INSTALLED_MANUAL;
    char *found = nullptr;
    if (n > 0) {
        exe[n] = 0;
        // Cuts after the last slash and keeps the slash: "/opt/z/bin/prog" becomes "/opt/z/bin/",
        // ready for a relative path to be appended.
        if (char *slash = std::strrchr(exe, '/')) slash[1] = 0;
        // The order matters: a manual in the build tree wins over one in the documentation
        // directory. The second path is joined from literals at compile time, so
        // ZIVRA_DOC_DIR_FROM_BIN must be a string literal.
        for (const char *relative : {"doc/manual.html", ZIVRA_DOC_DIR_FROM_BIN "/manual.html"}) {
            char *path = copy_text(exe);
            concat_text(&path, relative);
            // Only a readable file is accepted. Its path then belongs to found and leaves the loop
            // unfreed; a rejected path is freed before the next try.
            if (!access(path, R_OK)) {
                found = path;
                break;
            }
            mem_free(path);
        }
    }
    char *url = copy_text("file://");
    concat_text(&url, found ? found : installed);
    // installed points at a literal and must not be freed, hence the test on found.
    if (found) mem_free(found);
    return url;
}

void act_manual(terminal *, void *, void *ses) {
    char *url = local_manual_url();
    navigate_to(session_of(ses), url);
    mem_free(url);
}
void act_home_page(terminal *, void *, void *ses) { go_to_help_page(session_of(ses), ""); }
void act_calibration(terminal *, void *, void *ses) { go_to_help_page(session_of(ses), "calibration.html"); }

menu_entry help_text[] = {
    {text_ref(T_ABOUT), "", text_ref(T_HOTKEY_469_A), act_about, nullptr, 0, 0},
    {text_ref(T_KEYS), "", text_ref(T_HOTKEY_470_K), act_keys, nullptr, 0, 0},
    {text_ref(T_USER_S_MANUAL), "", text_ref(T_HOTKEY_472_M), act_manual, nullptr, 0, 0},
    {text_ref(T_HOME_PAGE), "", text_ref(T_HOTKEY_473_H), act_home_page, nullptr, 0, 0},
    {text_ref(T_COPYING), "", text_ref(T_HOTKEY_471_C), act_copying, nullptr, 0, 0},
    {},
};

// The same as the text form, with the calibration page added for graphics mode.
menu_entry help_graphics[] = {
    {text_ref(T_ABOUT), "", text_ref(T_HOTKEY_469_A), act_about, nullptr, 0, 0},
    {text_ref(T_KEYS), "", text_ref(T_HOTKEY_470_K), act_keys, nullptr, 0, 0},
    {text_ref(T_USER_S_MANUAL), "", text_ref(T_HOTKEY_472_M), act_manual, nullptr, 0, 0},
    {text_ref(T_HOME_PAGE), "", text_ref(T_HOTKEY_473_H), act_home_page, nullptr, 0, 0},
    {text_ref(T_CALIBRATION), "", text_ref(T_HOTKEY_474_L), act_calibration, nullptr, 0, 0},
    {text_ref(T_COPYING), "", text_ref(T_HOTKEY_471_C), act_copying, nullptr, 0, 0},
    {},
};

void help_menu(terminal *term, void *, void *ses) {
    popup_menu_open(term, graphics_mode ? help_graphics : help_text, ses, 0);
}

// ---------------------------------------------------------------------------
// The bars

menu_entry main_bar[] = {
    {text_ref(T_FILE), "", text_ref(T_HOTKEY_487_F), file_menu, nullptr, 1, 0},
    {text_ref(T_VIEW), "", text_ref(T_HOTKEY_488_V), view_menu, nullptr, 1, 0},
    {text_ref(T_LINK), "", text_ref(T_HOTKEY_489_L), link_menu, nullptr, 1, 0},
    {text_ref(T_DOWNLOADS), "", text_ref(T_HOTKEY_490_D), downloads_menu, nullptr, 1, 0},
    {text_ref(T_SETUP), "", text_ref(T_HOTKEY_491_S), setup_menu, nullptr, 1, 0},
    {text_ref(T_HELP), "", text_ref(T_HOTKEY_492_H), help_menu, nullptr, 1, 0},
    {},
};

// ---------------------------------------------------------------------------
// Built-at-open lists

void act_show_download(terminal *term, void *download, void *ses) {
    show_download_dialog(term, static_cast<download_record *>(download), session_of(ses));
}

void act_set_charset(terminal *term, void *cp, void *) {
    terminal_profile *p = find_or_add_terminal_profile(term->term_type);
    // The character set is stored in the profile for this terminal type, not in the terminal
    // itself. Other terminals of the same type can be affected, so all screens are reset, not just
    // this one.
    p->charset = number_of(cp);
    reset_all_terminal_screens();
}

void act_set_language(terminal *, void *language, void *) {
    select_language(number_of(language));
    // The language is shared by the whole program, so the screens of all terminals have to be
    // drawn anew.
    reset_all_terminal_screens();
}

// Here the last argument is the int that codepage_chooser was given, not a session. That int must
// still exist when the user makes a choice.
void act_store_codepage(terminal *, void *cp, void *value) { *static_cast<int *>(value) = number_of(cp); }

// The code pages in table order; *position gets the entry of the wanted
// page (the first when it is not listed).
menu_entry *codepage_entries(int without_utf8, int wanted, menu_action action, int *position) {
    menu_entry *m = menu_new(1);
    int n = 0;
    *position = 0;
    // n counts the rows shown while cp counts the code pages, and they drift apart once a page is
    // skipped. If page 3 is the only one left out, wanted page 5 gets position 4.
    for (int cp = 0; cp < codepage_count; cp++) {
        // The skip comes before the comparison, so a wanted UTF-8 page that is left out also falls
        // back to position 0.
        if (without_utf8 && codepage_is_utf8(cp)) continue;
        if (cp == wanted) *position = n;
        // The page number goes into the entry's data and comes back to the action through
        // number_of.
        menu_insert(&m, codepage_display_name(cp), "", "", action, number_data(cp), 0, -1);
        n++;
    }
    return m;
}

// ---------------------------------------------------------------------------
// The download file-name question

struct name_question {
    session *ses;
    // url and name are private copies, owned by the question until a box takes them over.
    char *url;
    char *name; // null while the name is being asked for
    download_name_ok_fn ok;
    // May be null, and then cancelling does nothing; ok is called without a check and must be set.
    download_name_cancel_fn cancel;
};

// Copies both strings, so the question does not depend on the box or caller they came from. This
// is what lets one question be made from another whose box is closing.
name_question *new_question(session *ses, const char *url, const char *name, download_name_ok_fn ok,
                            download_name_cancel_fn cancel) {
    name_question *q = mem_calloc_record(name_question);
    q->ses = ses;
    q->url = copy_text(url);
    q->name = name ? copy_text(name) : nullptr;
    q->ok = ok;
    q->cancel = cancel;
    return q;
}

// Only for a question that was not given to a box. Once its blocks are listed in owned_blocks_make
// they belong to the box, and freeing them here as well would free them twice.
void free_question(name_question *q) {
    mem_free(q->url);
    if (q->name) mem_free(q->name);
    mem_free(q);
}

int saved_by_running_download(const char *name) {
    download_record *d;
    // A record may have no file name yet and is then passed over.
    foreach (download_record, d, downloads)
        if (d->file_name && !std::strcmp(d->file_name, name)) return 1;
    return 0;
}

// The name as the download will create it: a leading "~/" in the home
// directory, a relative name in the terminal's own directory.
char *name_on_disk(terminal *term, const char *name) {
    const char *home = getenv("HOME");
    char *path;
    // Skipping only the "~" keeps the slash: with HOME set to "/home/u", "~/a" becomes
    // "/home/u/a". If HOME is unset or empty, the name falls through and is treated as a relative
    // one.
    if (name[0] == '~' && name[1] == '/' && home && *home) {
        path = copy_text(home);
        concat_text(&path, name + 1);
        return path;
    }
    // Without a terminal or a known directory, the name is returned as it is. In each case the
    // result is a new block for the caller to free.
    if (name[0] != '/' && term && term->cwd[0]) {
        path = copy_text(term->cwd);
        concat_text(&path, "/");
        concat_text(&path, name);
        return path;
    }
    return copy_text(name);
}

int name_is_taken(terminal *term, const char *name) {
    char *path = name_on_disk(term, name);
    struct stat st;
    // lstat does not follow symbolic links, so a link whose target is gone still counts as a taken
    // name.
    int taken = lstat(path, &st) == 0;
    mem_free(path);
    return taken;
}

void question_overwrite(void *data) {
    // The box owns the question and its strings, so none of the three button handlers frees them.
    name_question *q = static_cast<name_question *>(data);
    q->ok(q->ses, q->name);
}

void question_cancel(void *data) {
    name_question *q = static_cast<name_question *>(data);
    if (q->cancel) q->cancel(q->ses);
}

void question_rename(void *data) {
    name_question *q = static_cast<name_question *>(data);
    // Asks from the beginning with the name suggested by the URL; the name just refused is not
    // offered again. The new question copies the URL, so it does not need this one afterwards.
    ask_download_file_name(q->ses, q->url, q->ok, q->cancel);
}

void download_name_ok(void *data, char *text) {
    name_question *box = static_cast<name_question *>(data);
    // The question behind the input box has no name and belongs to that box. A second one, holding
    // the typed name, is made to outlive it.
    name_question *q = new_question(box->ses, box->url, text, box->ok, box->cancel);
    int middle;
    // Running downloads are checked before the disk, so that a file still being fetched gets the
    // more exact message.
    if (saved_by_running_download(q->name)) {
        middle = T_ALREADY_EXISTS_AS_AN_ACTIVE_DOWNLOAD;
    } else if (!name_is_taken(q->ses->term, q->name)) {
        // The name is free: the answer is passed on at once, and since no box took the question
        // over, it is freed here.
        q->ok(q->ses, q->name);
        free_question(q);
        return;
    } else {
        middle = T_ALREADY_EXISTS;
    }
    // The box takes over the two strings and the question, which must last as long as it does:
    // q->name is one of the pieces shown, and q is the data for all three buttons.
    message_box(q->ses->term, owned_blocks_make(q->url, q->name, q, nullptr), text_ref(T_FILE_ALREADY_EXISTS),
                ALIGN_CENTER | ALIGN_PIECES, text_ref(T_FILE), " ", q->name, " ", text_ref(middle), " ",
                text_ref(T_DO_YOU_WISH_TO_OVERWRITE_IT), nullptr, q, 3, text_ref(T_OVERWRITE), question_overwrite, 1,
                text_ref(T_CANCEL), question_cancel, 2, text_ref(T_RENAME), question_rename, 0);
}

void download_name_cancel(void *data) { question_cancel(data); }

void save_url_box_ok(void *ses, char *text) { save_url_ok(session_of(ses), text); }

} // namespace

// ---------------------------------------------------------------------------

void main_menu_open(session *ses, int selected) {
    // A session without a terminal has nowhere to show the bar, so the call is ignored.
    if (!ses || !ses->term) return;
    // The two bars differ only in their Help menu, which the mode chooses.
    menu_bar_open(ses->term, ses, main_bar, selected);
}

// This menu is built anew at each opening because its entries depend on the mode, on the terminal
// and on whether the user is anonymous.
void file_menu(terminal *term, void *, void *ses) {
    int anon = anonymous;
    int ways = new_window_possible(term);
    // A graphics window has no console for the shell to read, so the shell
    // would end at once without showing anything.
    int shell = !anon && !(term->environment & (ENV_XWIN | ENV_GRAPHICS));
    menu_entry *m = menu_new(1);
    // m is captured by reference because menu_insert takes its address and may change it; the
    // final popup_menu_open must see the current pointer.
    auto add = [&m](int text, const char *right, int hotkey, menu_action action, int submenu) {
        menu_insert(&m, text_ref(text), right, text_ref(hotkey), action, nullptr, submenu, -1);
    };
    auto add_separator = [&m]() { menu_insert(&m, "", "", menu_separator, nullptr, nullptr, 0, -1); };
    add(T_GO_TO_URL, "g", T_HOTKEY_442_G, act_goto_url, 0);
    add(T_GO_BACK, "z", T_HOTKEY_443_B, act_go_back, 0);
    add(T_HISTORY, ">", T_HOTKEY_444_H, history_menu, 1);
    add(T_RELOAD, "Ctrl-R", T_HOTKEY_445_R, act_reload, 0);
    if (!anon) {
        add(T_BOOKMARKS, "s", T_HOTKEY_440_S, bookmark_manager_open, 0);
        add(T_SAVE_BOOKMARKS, "", T_HOTKEY_441_A, act_save_bookmarks, 0);
    }
    // With no way to open a window the entry is left out; with one it acts directly; with more it
    // is marked ">" and opens a submenu.
    if (ways) add(T_NEW_WINDOW, ways > 1 ? ">" : "", T_HOTKEY_509_N, act_new_window, ways > 1);
    if (!anon) {
        add_separator();
        add(T_SAVE_AS, "", T_HOTKEY_446_V, save_document_as, 0);
        add(T_SAVE_URL_AS, "", T_HOTKEY_447_U, save_url_dialog, 0);
        // Exactly one of this entry and the next is added, depending on the display mode.
        if (!graphics_mode) add(T_SAVE_FORMATTED_DOCUMENT, "", T_HOTKEY_448_D, save_formatted_document, 0);
        if (graphics_mode) add(T_COPY_CURRENT_URL_LOCATION, "", T_HOTKEY_453_C, copy_url_to_clipboard, 0);
    }
    add_separator();
    add(T_KILL_BACKGROUND_CONNECTIONS, "", T_HOTKEY_449_K, act_kill_background, 0);
    add(T_KILL_ALL_CONNECTIONS, "Ctrl-S", T_HOTKEY_450_T, act_kill_all, 0);
    add(T_FLUSH_ALL_CACHES, "", T_HOTKEY_451_F, act_flush_caches, 0);
    add(T_RESOURCE_INFO, "", T_HOTKEY_452_I, show_resource_info, 0);
    add(T_MEMORY_INFO, "", T_HOTKEY_454_M, show_memory_info, 0);
    add_separator();
    // "Resize terminal" belongs to a console whose size the program sets
    // itself; no terminal here is one, so the entry never shows.
    if (shell) {
        add(T_OS_SHELL, "", T_HOTKEY_456_O, open_os_shell, 0);
        // Added together with the shell entry, so that two separators never meet when the shell is
        // left out.
        add_separator();
    }
    add(T_EXIT, "q", T_HOTKEY_458_X, act_exit, 0);
    popup_menu_open(term, m, ses, 0);
}

namespace {

// Two null texts count as equal and null differs from any string, so unnamed frames can be matched
// with each other.
bool same_text(const char *a, const char *b) { return a == b || (a && b && !std::strcmp(a, b)); }

// The first frame of a whose address differs from the frame of the same
// name in b, the frames taken in document order; NULL when none does.
location *changed_frame(location *a, location *b) {
    location *sa;
    foreach (location, sa, a->sublocations) {
        location *sb = nullptr, *c;
        // Frames are paired by name, and the first match in b is taken. A frame of a without a
        // partner is passed over, along with the frames inside it.
        foreach (location, c, b->sublocations)
            if (same_text(c->frame_name, sa->frame_name)) {
                sb = c;
                break;
            }
        if (!sb) continue;
        // The frame's own address is compared before its inner frames, so a change in an outer
        // frame is reported rather than one nested in it. Inner frames are searched only when the
        // outer addresses agree.
        if (!same_text(sa->url, sb->url)) return sa;
        if (location *deeper = changed_frame(sa, sb)) return deeper;
    }
    return nullptr;
}

} // namespace

void history_menu(terminal *term, void *, void *ses) {
    session *s = session_of(ses);
    menu_entry *m = nullptr;
    int position = 0;
    location *l;
    // The walk starts at the current page, which has position 0 and gets no entry. The entry made
    // at position 3 therefore goes back three steps.
    foreach (location, l, s->history) {
        if (position) {
            // Made only when there is a first entry to add. The labels are allocated by
            // url_without_post, so the menu is told to free them.
            if (!m) m = menu_new(1 | MENU_FREE_TEXT);
            // Going back within a frameset changes a frame, not the page:
            // the entry names that frame's page.
            location *named = l, *newer = l->prev;
            // Example: a frameset kept its address while its frame went from a.html to b.html.
            // Both history items have the same URL, so the older one is listed as a.html. The item
            // before l exists here because position is above 0.
            if (same_text(l->url, newer->url))
                if (location *frame = changed_frame(l, newer)) named = frame;
            menu_insert(&m, url_without_post(named->url), "", "", go_back_steps, number_data(position), 0, -1);
        }
        position++;
    }
    if (!m) {
        // The replacement text is a translation reference, not an allocated string, so this menu
        // must not have MENU_FREE_TEXT.
        m = menu_new(1);
        menu_insert(&m, text_ref(T_NO_HISTORY), "", menu_separator, nullptr, nullptr, 0, -1);
    }
    popup_menu_open(term, m, ses, 0);
}

void downloads_menu(terminal *term, void *, void *ses) {
    menu_entry *m = nullptr;
    download_record *d;
    // Walks the list from its end, so the last record is shown first. The record itself is the
    // entry's data and is handed to act_show_download.
    foreachback (download_record, d, downloads) {
        if (!m) m = menu_new(1 | MENU_FREE_TEXT);
        menu_insert(&m, url_without_post(d->url), "", "", act_show_download, d, 0, -1);
    }
    if (!m) {
        m = menu_new(1);
        menu_insert(&m, text_ref(T_NO_DOWNLOADS), "", menu_separator, nullptr, nullptr, 0, -1);
    }
    popup_menu_open(term, m, ses, 0);
}

void charset_menu(terminal *term, void *, void *ses) {
    // A terminal without a profile gives -1, which matches no code page, so the first row is
    // selected.
    int current = term->profile ? term->profile->charset : -1;
    int position;
    // A text terminal may speak UTF-8: it is what a UTF-8 locale's terminal does.
    menu_entry *m = codepage_entries(0, current, act_set_charset, &position);
    popup_menu_open(term, m, ses, position);
}

void language_menu(terminal *term, void *, void *ses) {
    menu_entry *m = menu_new(1);
    for (int i = 0; i < language_count(); i++)
        menu_insert(&m, name_of_language(i), "", "", act_set_language, number_data(i), 0, -1);
    // No language is skipped, so row and language number are the same and current_language can
    // serve directly as the selected row.
    popup_menu_open(term, m, ses, current_language);
}

void codepage_chooser(terminal *term, void *, int *value, int without_utf8) {
    int position;
    menu_entry *m = codepage_entries(without_utf8, *value, act_store_codepage, &position);
    // The int is passed in place of a session; act_store_codepage writes the choice through it.
    popup_menu_open(term, m, value, position);
}

void ask_download_file_name(session *ses, const char *url, download_name_ok_fn ok, download_name_cancel_fn cancel) {
    char *text = copy_text(download_dir);
    int length = static_cast<int>(std::strlen(text));
    // The length is tested first so that an empty directory does not read before the string; it
    // then gives a bare file name. "/home/u" gets its slash, "/home/u/" is left alone.
    if (length && text[length - 1] != '/') concat_text(&text, "/");
    // The name comes from the server: made safe to offer inside the download
    // directory (no separators, no "..", nothing that reads as an option).
    char *part = download_name_from_url(url);
    concat_text(&text, part);
    mem_free(part);
    // The name stays null because the user has yet to confirm one; download_name_ok puts it into a
    // question of its own.
    name_question *q = new_question(ses, url, nullptr, ok, cancel);
    // The box owns the URL, the question and the suggested text, so nothing is freed here. Both
    // buttons get q as their data.
    input_field_dialog(ses->term, owned_blocks_make(q->url, q, text, nullptr), text_ref(T_DOWNLOAD),
                       text_ref(T_SAVE_TO_FILE), q, &download_history, 4096, text, 0, 0, nullptr, text_ref(T_OK),
                       download_name_ok, text_ref(T_CANCEL), download_name_cancel, nullptr);
}

void save_url_dialog(terminal *term, void *, void *ses) {
    // There is nothing for the box to own: the session itself is the data, and save_url_box_ok
    // receives it with the typed URL. Cancel needs no handler.
    input_field_dialog(term, nullptr, text_ref(T_SAVE_URL), text_ref(T_ENTER_URL), ses, &url_history, 4096, "", 0, 0,
                       nullptr, text_ref(T_OK), save_url_box_ok, text_ref(T_CANCEL), nullptr, nullptr);
}

void open_os_shell(terminal *term, void *, void *) {
    const char *shell = getenv("SHELL");
    // An empty SHELL is treated like an unset one.
    if (!shell || !*shell) shell = "/bin/sh";
    // The path is quoted because it is run as a command line; a path with a space in it must stay
    // one word.
    char *command = shell_quote(shell);
    run_program_on_terminal(term, command, "", 1);
    mem_free(command);
}

void save_session_html_options(terminal *term, void *, void *ses) {
    // The session's settings must be copied to the global ones first, since save_html_options is
    // given only the terminal. They thereby become the program's current defaults as well as the
    // saved ones.
    html_options = session_of(ses)->html;
    save_html_options(term);
}
