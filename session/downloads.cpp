/*
 * Saves URLs to files, or to a temporary file for a viewer, and shows the transfer in a dialog. A
 * start function opens the file, puts a record in the downloads list and attaches its listener to
 * a load. The connection then calls download_end_handler, which follows redirects, writes what
 * arrived and finally ends the download. The record owns its descriptor and texts until
 * destroy_download releases them. Dialogs and deferred calls hold a bare pointer to it, so they
 * look it up in the list first. Closing the dialog leaves the transfer running.
 */
#include "session/downloads.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/event_loop.h"
#include "core/options.h"
#include "core/os_layer.h"
#include "core/translations.h"
#include "core/ui_texts.h"
#include "net/content_types.h"
#include "net/document_cache.h"
#include "net/object_request.h"
#include "net/url.h"
#include "net/http_date.h"
#include "session/session.h"
#include "session/state_text.h"
#include "session/status_line.h"
#include "display/display_driver.h"
#include "terminal/dialog.h"
#include "terminal/dialog_colors.h"
#include "terminal/dialog_graphics.h"
#include "terminal/dialog_layout.h"
#include "terminal/message_box.h"
#include "terminal/run_program.h"
#include "terminal/screen_output.h"
#include "terminal/terminal.h"

list_head downloads = {&downloads, &downloads};

namespace {

void free_slot(char **slot) {
    if (*slot) mem_free(*slot);
    *slot = nullptr;
}

// Compares addresses without reading d, so it can be asked about a record that has already been
// freed.
bool in_download_list(download_record *d) {
    download_record *x;
    foreach (download_record, x, downloads)
        if (x == d) return true;
    return false;
}

// what: "Could not create file", or "Error writing to file" once the file
// was made and a write into it failed (a full disk).
void file_error_box(terminal *term, const char *name, int error, int what = T_COULD_NOT_CREATE_FILE) {
    char *shown = copy_text(name);
    strip_control_chars(shown);
    // A later strerror call may overwrite its text, so the box gets a copy of its own.
    char *reason = copy_text(strerror(error));
    message_box(term, owned_blocks_make(shown, reason, nullptr), text_ref(T_DOWNLOAD_ERROR), ALIGN_CENTER | ALIGN_PIECES,
                text_ref(what), " ", shown, ": ", reason, nullptr, nullptr, 1, text_ref(T_CANCEL),
                nullptr, BUTTON_ENTER | BUTTON_ESCAPE);
}

// The URL as the user sees it: cut before the POST part, without a
// password, control bytes gone.
char *shown_url(const char *url) {
    char *s = url_without_password(url);
    s[strcspn(s, "\x01")] = 0;
    strip_control_chars(s);
    return s;
}

// A negative state means the connection has already ended and there is nothing to cancel.
void cancel_transfer(download_record *d) {
    if (d->listener.state >= 0) change_connection(&d->listener, nullptr, priority_cancelled);
}

// remote_time: when not 0, the file's times are set to it, through the
// descriptor, so a link put in place of the file is never followed.
void cut_and_close(download_record *d, time_t remote_time = 0) {
    // A handle of -1 marks a closed file, so a second call does nothing; destroy_download makes
    // one after finish_ok.
    if (d->handle < 0) return;
    truncate_file(d->handle, static_cast<off_t>(d->position));
    if (remote_time) {
        // The two entries are the access and the modification time.
        struct timespec times[2] = {{remote_time, 0}, {remote_time, 0}};
        futimens(d->handle, times);
    }
    close(d->handle);
    d->handle = -1;
}

// Bytes written, or -1 when nothing could be.
int write_all(int fd, const char *data, int length) {
    // One write may take fewer bytes than asked, so the loop goes on from where it stopped. If 60
    // of 100 bytes go in before an error, the result is 60; an error before the first byte gives
    // -1.
    int done = 0;
    while (done < length) {
        ssize_t n = write(fd, data + done, static_cast<size_t>(length - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return done ? done : -1;
        done += static_cast<int>(n);
    }
    return done;
}

// Copies both texts and takes over fd. The record is not in the list yet: callers add it before
// they attach the connection.
download_record *new_download(session *ses, const char *url, const char *name, int fd) {
    download_record *d = mem_calloc_record(download_record);
    d->url = copy_text(url);
    d->listener.end_callback = download_end_handler;
    d->listener.data = d;
    d->listener.state = state_waiting;
    d->file_name = copy_text(name);
    d->handle = fd;
    d->ses = ses;
    return d;
}

// Writes what has arrived from the position on; 0, or -1 after a failed
// write (errno says why).
int write_arrived_data(download_record *d, cached_document *doc) {
    fragment *f;
    foreach (fragment, f, doc->fragments) {
        // Picks the fragment that holds the position. At position 500 a fragment of 400 bytes at
        // offset 0 is skipped, while one of 300 bytes at offset 400 is written from its byte 100
        // on, which moves the position to 700.
        if (d->position < f->offset || d->position >= f->offset + f->length) continue;
        if (!d->position) {
            // Emptying and reserving make sense for a regular file; a device or a FIFO is written
            // as it is.
            struct stat st;
            if (!fstat(d->handle, &st) && S_ISREG(st.st_mode) &&
                (!d->listener.progress || d->listener.progress->size > 0)) {
                // The file is emptied and room for its expected size kept on
                // the disk before the first byte; what a redirect wrote
                // earlier goes.  The file itself grows only as the data
                // comes, so no other program takes it for complete.
                int64_t size = d->listener.progress ? d->listener.progress->size : doc->length;
                if (truncate_file(d->handle, 0) || lseek(d->handle, 0, SEEK_SET) < 0) return -1;
                // The result is not checked, since a file system without this feature merely
                // reserves nothing, and a full disk shows up in the writes below.
                if (size > 0) fallocate(d->handle, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size));
            }
        }
        int64_t from = d->position - f->offset;
        int n = f->length - static_cast<int>(from);
        int written = write_all(d->handle, f->data + from, n);
        if (written != n) {
            // A partial write is reported as a full disk; after -1 errno stays as write set it.
            if (written >= 0) errno = ENOSPC;
            // The bytes that did go in still count, so cut_and_close keeps them.
            if (written > 0) d->position += written;
            return -1;
        }
        d->position += n;
    }
    return 0;
}

// A download in the background has no dialog. Otherwise the window's handler is called directly
// with a redraw event, so the new progress shows without waiting for input.
void redraw_dialog_of(download_record *d) {
    if (!d->dialog) return;
    event ev{EV_REDRAW, d->dialog->term->width, d->dialog->term->height, 0};
    d->dialog->handler(d->dialog, &ev, 0);
}

// 1 when the download went on to the redirect target.
int follow_redirect(download_record *d, cached_document *doc) {
    // The old count is compared, so as many redirects as max_redirects pass and the next one is
    // refused. A result of -1 leaves the reason in the listener's state; 0 means the target could
    // not be resolved.
    int count = d->redirect_count++;
    if (count >= max_redirects) {
        cancel_transfer(d);
        d->listener.state = state_cyclic_redirect;
        return -1;
    }
    cancel_transfer(d);
    char *next = resolve_relative_url(d->url, doc->redirect);
    if (!next) return 0;
    // A server may not send a download to the user's own files (file:) or
    // to a program: the rule of page loads holds here too.
    if (!redirect_allowed(d->url, next)) {
        mem_free(next);
        d->listener.state = state_redirect_refused;
        return -1;
    }
    // A fragment names a place inside a page and is not part of what a server is asked for.
    char *fragment = take_url_fragment(next);
    if (fragment) mem_free(fragment);
    // post points into d->url, so its data must be appended to the new URL before the old one is
    // freed. A target with POST data of its own gets no second one.
    const char *post = strchr(d->url, 0x01);
    if (redirect_keeps_post(doc) && post && !strchr(next, 0x01)) concat_text(&next, post);
    // redirect_count was raised above, so the second test holds from the fifth redirect on. Then,
    // or when a URL redirects to itself, the load is queued with mode 3 in place of the 1 that
    // start_download uses.
    int mode = !strcmp(next, d->url) || d->redirect_count > 4 ? 3 : 1;
    mem_free(d->url);
    d->url = next;
    d->listener.state = state_redirect_confirmation;
    redraw_dialog_of(d);
    queue_url_load(d->url, nullptr, &d->listener, 0, mode);
    return 1;
}

void end_with_error_box(download_record *d, int state) {
    session *ses = download_session(d);
    if (!ses || !ses->term) return;
    char *url = shown_url(d->url);
    const char *reason = state_text_for_code(ses->term, state);
    // The pieces given to message_box end at a null, so a state without a text is shown as an
    // empty reason.
    char *why = copy_text(reason ? reason : "");
    message_box(ses->term, owned_blocks_make(url, why, nullptr), text_ref(T_DOWNLOAD_ERROR),
                ALIGN_CENTER | ALIGN_PIECES, text_ref(T_ERROR_DOWNLOADING), " ", url, ":\n\n", why, nullptr, nullptr, 1,
                text_ref(T_CANCEL), nullptr, BUTTON_ENTER | BUTTON_ESCAPE);
}

// Closes the file of a complete download and starts the viewer if there is one. The record itself
// stays; download_end_handler destroys it next.
void finish_ok(download_record *d) {
    if (!d->program) {
        cut_and_close(d, download_utime ? d->remote_time : 0);
        return;
    }
    // The viewer opens the file by name, so it must have its final length and be closed before the
    // program runs.
    cut_and_close(d);
    session *ses = download_session(d);
    if (ses && ses->term) {
        run_program_on_terminal(ses->term, d->program, d->file_name, d->block);
    } else {
        // Nobody is left to see the viewer; its file would only linger.
        unlink(d->file_name);
    }
    // destroy_download deletes the file of a record whose program is still set. Clearing it here
    // keeps the file for the viewer just started.
    free_slot(&d->program);
}

download_record *download_of_dialog(dialog_window *dlg) {
    download_record *d = static_cast<download_record *>(dlg->spec->user_data);
    return in_download_list(d) ? d : nullptr;
}

void dialog_closed(dialog_window *dlg) {
    download_record *d = download_of_dialog(dlg);
    // The link is cleared if it still names this window; a newer dialog of the same download keeps
    // its own.
    if (d && d->dialog == dlg->win) d->dialog = nullptr;
}

// The buttons close the window whose handler is running, so they act later.
void background_later(void *data) {
    download_record *d = static_cast<download_record *>(data);
    if (in_download_list(d)) close_download_dialog(d);
}
void abort_later(void *data) {
    download_record *d = static_cast<download_record *>(data);
    if (in_download_list(d)) destroy_download(d);
}
void abort_delete_later(void *data) {
    download_record *d = static_cast<download_record *>(data);
    if (in_download_list(d)) destroy_download_delete_file(d);
}

// The deferred call is given the record and not the dialog. The download may end before the call
// runs, which is why the functions above search the list again.
int button_background(dialog_window *dlg, dialog_item_state *) {
    queue_deferred_call(background_later, dlg->spec->user_data);
    return 0;
}
int button_abort(dialog_window *dlg, dialog_item_state *) {
    queue_deferred_call(abort_later, dlg->spec->user_data);
    return 0;
}
int button_abort_delete(dialog_window *dlg, dialog_item_state *) {
    queue_deferred_call(abort_delete_later, dlg->spec->user_data);
    return 0;
}

// Returns a new text for the caller to free. Until a valid transfer has run for 100 milliseconds
// it is just the state's text, as no useful speed exists yet.
char *download_progress_text(download_record *d, terminal *term) {
    transfer_progress *p = d->listener.progress;
    if (d->listener.state != state_transferring || !p || !p->valid || p->elapsed < 100) {
        const char *s = state_text_for_code(term, d->listener.state);
        return copy_text(s ? s : "");
    }
    char *s = new_growing_string();
    int l = 0;
    append_text(&s, &l, translate_text(text_ref(T_RECEIVED), term));
    append_char(&s, &l, ' ');
    size_text(&s, &l, d->position);
    if (p->size >= 0) {
        append_char(&s, &l, ' ');
        append_text(&s, &l, translate_text(text_ref(T_OF), term));
        append_char(&s, &l, ' ');
        size_text(&s, &l, p->size);
    }
    append_char(&s, &l, '\n');
    // elapsed counts milliseconds: 50000 bytes in 2500 ms give 500000 / 25, or 20000 bytes a
    // second. The early return above keeps the divisor at 1 or more.
    int64_t average = p->loaded * 10 / (p->elapsed / 100);
    append_text(&s, &l, translate_text(text_ref(p->elapsed < 20000 ? T_SPEED : T_AVERAGE_SPEED), term));
    append_char(&s, &l, ' ');
    size_text(&s, &l, average);
    append_text(&s, &l, "/s");
    // From 20 seconds on the first figure is labelled an average, and the current speed is added
    // beside it.
    if (p->elapsed >= 20000) {
        append_text(&s, &l, ", ");
        append_text(&s, &l, translate_text(text_ref(T_CURRENT_SPEED), term));
        append_char(&s, &l, ' ');
        size_text(&s, &l, p->window_bytes / 10);
        append_text(&s, &l, "/s");
    }
    append_char(&s, &l, '\n');
    append_text(&s, &l, translate_text(text_ref(T_ELAPSED_TIME), term));
    append_char(&s, &l, ' ');
    time_text(&s, &l, p->elapsed / 1000);
    // Below one byte a second there is no estimate to give.
    if (p->size >= 0 && p->loaded > 0 && average > 0) {
        append_text(&s, &l, ", ");
        append_text(&s, &l, translate_text(text_ref(T_ESTIMATED_TIME), term));
        append_char(&s, &l, ' ');
        // The position can pass the announced size, so the rest is held at 0 or above. With 600000
        // bytes left at 20000 a second the estimate is 30 seconds.
        int64_t left = p->size - d->position;
        time_text(&s, &l, (left > 0 ? left : 0) / average);
    }
    return s;
}

}  // namespace

// Returns a new text for the caller to free. "~/a" becomes HOME followed by "/a", and a relative
// "b" goes below the terminal's working directory. A form such as "~user/a" is not expanded and
// counts as relative.
char *expand_download_name(terminal *term, const char *name) {
    const char *home = getenv("HOME");
    if (name[0] == '~' && name[1] == '/' && home) {
        char *path = copy_text(home);
        concat_text(&path, name + 1);
        return path;
    }
    if (name[0] != '/' && term && term->cwd[0]) {
        char *path = copy_text(term->cwd);
        size_t n = strlen(path);
        if (n && path[n - 1] != '/') concat_text(&path, "/");
        concat_text(&path, name);
        return path;
    }
    return copy_text(name);
}

// The bytes of one name most Linux file systems take (NAME_MAX).
constexpr size_t longest_file_name = 255;

char *download_name_from_url(const char *url) {
    const char *start = nullptr;
    int length = 0;
    url_file_name(url, &start, &length);
    char *name = start ? copy_bytes(start, static_cast<size_t>(length)) : copy_text("");
    // The cut must come before the replacement below, which would turn the 0x01 mark into '_' and
    // leave the POST data in the name.
    char *cut = strchr(name, 0x01);
    if (cut) *cut = 0;
    for (char *p = name; *p; p++)
        if (*p == '/' || *p == '\\' || static_cast<unsigned char>(*p) < 32 || *p == 0x7F) *p = '_';
    // These are emptied before the leading dot is replaced; otherwise ".." would become "_." and
    // miss the fallback name.
    if (!strcmp(name, ".") || !strcmp(name, "..")) name[0] = 0;
    // A name offered for saving must not read as an option to the programs
    // that later see it, nor hide itself.
    if (name[0] == '-' || name[0] == '.') name[0] = '_';
    // A URL that names a directory (or nothing) still gets a file name:
    // offered alone, the directory would be taken for the file.
    if (!name[0]) {
        mem_free(name);
        name = copy_text("index.html");
    }
    // Past the file system's limit for one name no file could be made: the
    // name is cut, keeping a short extension, so that saving works.
    size_t n = strlen(name);
    if (n > longest_file_name) {
        const char *dot = strrchr(name, '.');
        // An extension is kept up to 16 bytes, its dot included. For a 300-byte name ending in
        // ".html" the last 5 bytes and the terminator move to offset 250, which gives 255 bytes.
        size_t extension = dot && n - static_cast<size_t>(dot - name) <= 16 ? n - static_cast<size_t>(dot - name) : 0;
        memmove(name + longest_file_name - extension, name + n - extension, extension + 1);
    }
    return name;
}

// Returns a descriptor open for writing, or -1 after showing the error on the terminal. A file the
// user saves also sets download_dir for the next time: "/a/b.txt" leaves "/a/".
int create_download_file(terminal *term, const char *name, int temporary) {
    char *path = expand_download_name(term, name);
    // A FIFO without a reader would hold the open, and with it every
    // terminal of the process; it fails at once instead.
    int flags = O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    int fd;
    // A viewer's file was made private and empty by temp_file_name_for_url;
    // it is never created again here, so nothing can stand in for it.
    if (temporary)
        do fd = open(path, flags | O_TRUNC | O_NOFOLLOW);
        while (fd < 0 && errno == EINTR);
    // The name was looked at when the user chose it; a link planted there
    // since then must not send the data elsewhere.
    else
        do fd = open(path, flags | O_CREAT | O_TRUNC | O_NOFOLLOW, 0666);
        while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        // errno is saved first, as the calls that build the box may change it.
        int error = errno;
        if (term) file_error_box(term, path, error);
        mem_free(path);
        return -1;
    }
    // The flag was meant for the open. Left on, it could make a write to a slow FIFO fail with
    // EAGAIN, which write_all takes for an error.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    set_binary_mode(fd);
    if (!temporary) {
        bounded_copy(download_dir, path, option_text_size);
        char *slash = strrchr(download_dir, '/');
        if (slash) slash[1] = 0;
        else download_dir[0] = 0;
    }
    mem_free(path);
    return fd;
}

// Creates an empty file and returns its path for the caller to free, or null when that fails. The
// URL's extension is kept, so a viewer that goes by the name can tell the type.
char *temp_file_name_for_url(const char *url) {
    const char *dir = getenv("TMPDIR");
    if (!dir || !*dir) dir = "/tmp";
    char *name = copy_text(dir);
    // dir is not empty after the fallback above, so there is a last byte to look at.
    if (name[strlen(name) - 1] != '/') concat_text(&name, "/");
    concat_text(&name, "zivraXXXXXX");
    const char *start = nullptr;
    int length = 0;
    int suffix = 0;
    url_file_name(url, &start, &length);
    if (start) {
        char *part = copy_bytes(start, static_cast<size_t>(length));
        char *cut = strchr(part, 0x01);
        if (cut) *cut = 0;
        char *dot = strrchr(part, '.');
        if (dot) {
            make_shell_safe(dot);
            // mkostemps has to know how many bytes follow the X's. The length is taken after
            // make_shell_safe, from the very text that is appended: ".pdf" gives 4.
            suffix = static_cast<int>(strlen(dot));
            concat_text(&name, dot);
        }
        mem_free(part);
    }
    // mkstemps makes the file itself, 0600 and exclusively, so no other
    // user can create or redirect it between naming and writing.
    int fd = mkostemps(name, suffix, O_CLOEXEC);
    if (fd < 0) {
        mem_free(name);
        return nullptr;
    }
    close(fd);
    return name;
}

void start_download(session *ses, const char *name) {
    if (!ses->download_url) return;
    // The record keeps the resolved path: a later "~" or working directory
    // must not change where the file is, or what a failure deletes.
    char *path = expand_download_name(ses->term, name);
    // An older download to the same path must end before the file is opened. Ended later, it would
    // cut the new file to its own position.
    abort_downloads_to_file(path);
    int fd = create_download_file(ses->term, name, 0);
    if (fd < 0) {
        mem_free(path);
        return;
    }
    download_record *d = new_download(ses, ses->download_url, path, fd);
    mem_free(path);
    // The record has to be in the list before the dialog opens, since open_download_dialog ignores
    // one that is not.
    add_to_list(downloads, d);
    queue_url_load(d->url, nullptr, &d->listener, 0, 1);
    open_download_dialog(ses->term, d, ses);
}

// Goes on with the request already running for the user's question instead of loading again. With
// open_with_command set the given name is ignored and the data goes to a temporary file for that
// command.
void start_query_download(session *ses, const char *name) {
    if (!ses->query_request) return;
    const char *url = ses->query_request->url;
    char *temporary = nullptr;
    if (ses->open_with_command) {
        temporary = temp_file_name_for_url(url);
        if (!temporary) {
            drop_objreq(&ses->query_request);
            return;
        }
        name = temporary;
    }
    char *path = expand_download_name(ses->term, name);
    abort_downloads_to_file(path);
    int fd = create_download_file(ses->term, name, temporary != nullptr);
    if (fd < 0) {
        drop_objreq(&ses->query_request);
        // temp_file_name_for_url has already made this file, so a failure has to remove it as well
        // as free its name.
        if (temporary) {
            unlink(temporary);
            mem_free(temporary);
        }
        mem_free(path);
        return;
    }
    download_record *d = new_download(ses, url, path, fd);
    if (temporary) {
        // The viewer gets the file as one shell word whatever its name.
        char *quoted = shell_quote(path);
        d->program = fill_command_file_name(ses->open_with_command, quoted, nullptr);
        mem_free(quoted);
        mem_free(temporary);
        // The command is used up here, so a later query download in this session saves a file
        // unless a new command is set.
        free_slot(&ses->open_with_command);
        d->block = ses->open_with_block;
    }
    mem_free(path);
    add_to_list(downloads, d);
    // The transfer passes from the request to the record's listener. url points into the request,
    // and new_download has copied it by now.
    release_objreq(&ses->query_request, &d->listener, 0);
    open_download_dialog(ses->term, d, ses);
}

// Handles both arriving data and the end of the connection; a negative state means the end, and
// state_ok is one of those. Data is written before the end is dealt with, so the file is closed at
// its final position. The listener is part of the record, so neither may be touched after a
// destroy call.
void download_end_handler(connection_listener *listener, void *data) {
    download_record *d = static_cast<download_record *>(data);
    cached_document *doc = listener->cached;
    if ((listener->state == state_transferring || listener->state < 0) && doc) {
        if (doc->last_modified) d->remote_time = static_cast<time_t>(http_date_to_time(doc->last_modified));
        int redirected = 0;
        if (doc->redirect) {
            redirected = follow_redirect(d, doc);
            if (redirected > 0) return;
        }
        if (redirected == 0) {
            if (write_arrived_data(d, doc)) {
                // Read at once, before the calls below can change errno.
                int error = errno;
                if (!list_empty(sessions)) {
                    session *ses = download_session(d);
                    if (ses && ses->term) file_error_box(ses->term, d->file_name, error, T_ERROR_WRITING_TO_FILE);
                }
                detach_connection_from_cache(&d->listener, d->position);
                destroy_download(d);
                return;
            }
            detach_connection_from_cache(&d->listener, d->position);
        }
    }
    if (listener->state < 0) {
        if (listener->state == state_ok) {
            finish_ok(d);
        } else {
            // The box comes first, as it needs the record's URL. If bytes were written, a saved
            // file stays, cut at the position, while a viewer's file is removed by
            // destroy_download.
            end_with_error_box(d, listener->state);
            // A download that failed before its first byte leaves no empty
            // file behind (the file was made, or emptied, for it).
            if (!d->position) {
                destroy_download_delete_file(d);
                return;
            }
        }
        destroy_download(d);
        return;
    }
    redraw_dialog_of(d);
}

// The session that started a download may close before it ends, so d->ses is compared and not
// followed. The first session in the list then takes its place; with none left the result is null.
session *download_session(download_record *d) {
    session *s;
    foreach (session, s, sessions)
        if (s == d->ses) return s;
    return list_empty(sessions) ? nullptr : static_cast<session *>(sessions.next);
}

void open_download_dialog(terminal *term, download_record *d, session *ses) {
    if (!in_download_list(d) || !term) return;
    close_download_dialog(d);
    // The session that opened the dialog last becomes the one whose terminal gets the viewer or an
    // error box.
    d->ses = ses;
    // A viewer's file is deleted anyway when its download is aborted, so that dialog has no third
    // button.
    int with_delete = !d->program;
    // The spec and its items share one block, the items directly behind the spec, so handing over
    // the spec frees both.
    long size = static_cast<long>(sizeof(dialog_spec)) + 4L * static_cast<long>(sizeof(dialog_item_spec));
    dialog_spec *spec = static_cast<dialog_spec *>(mem_calloc(size));
    spec->title = text_ref(T_DOWNLOAD);
    spec->layout = layout_download_dialog;
    download_dialog_layout = layout_download_dialog;
    spec->abort_hook = dialog_closed;
    spec->user_data = d;
    spec->items = reinterpret_cast<dialog_item_spec *>(spec + 1);
    dialog_item_function actions[3] = {button_background, button_abort, button_abort_delete};
    const int labels[3] = {T_BACKGROUND, T_ABORT, T_ABORT_AND_DELETE_FILE};
    for (int i = 0; i < 2 + with_delete; i++) {
        spec->items[i].kind = DIALOG_BUTTON;
        // Enter and Escape both belong to the first button, so leaving the dialog by key keeps the
        // download going.
        spec->items[i].group = i ? 0 : BUTTON_ENTER | BUTTON_ESCAPE;
        spec->items[i].function = actions[i];
        spec->items[i].label = text_ref(labels[i]);
    }
    open_dialog(term, spec, owned_blocks_make(spec, nullptr));
    if (in_download_list(d)) d->dialog = top_window(term);
}

void show_download_dialog(terminal *term, void *download, void *ses) {
    open_download_dialog(term, static_cast<download_record *>(download), static_cast<session *>(ses));
}

// Lays the dialog out twice: first without a terminal, which just measures and moves y, then with
// it to draw. Both passes must advance by the same lines, or the frame will not fit its content.
void layout_download_dialog(dialog_window *dlg) {
    terminal *term = dlg->win->term;
    download_record *d = download_of_dialog(dlg);
    if (!d) return;
    d->dialog = dlg->win;
    if (!graphics_mode) repaint_windows_below(dlg->win);
    int braille = terminal_is_braille(term);
    screen_cell attribute = braille ? dialog_attr_field : dialog_attr_normal;
    char *url = shown_url(d->url);
    char *progress = download_progress_text(d, term);
    transfer_progress *p = d->listener.progress;
    // A bar needs a known size; a negative one means the server gave none.
    int bar = d->listener.state == state_transferring && p && p->valid && p->size >= 0;
    const int line = dialog_line_height(), margin = dialog_box_margin();

    int least = 0, full = 0;
    text_max_word_width(term, url, &least, 0);
    text_max_word_width(term, progress, &least, 0);
    buttons_max_width(term, dlg->items, dlg->item_count, &least);
    text_max_line_width(term, url, &full, 0);
    text_max_line_width(term, progress, &full, 0);
    buttons_row_width(term, dlg->items, dlg->item_count, &full);
    int w = dialog_widest_content(term);
    // The order of these limits decides which one wins. The width is raised to what the content
    // needs at least, then cut to the terminal, except in braille mode. Without a bar it also
    // shrinks to the longest line, and a bar then claims its own minimum.
    if (w < least) w = least;
    if (!braille && w > term->width - margin) w = term->width - margin;
    if (!bar && w > full) w = full;
    const int least_bar = graphics_mode ? 20 * bfu_field_char_width : 20;
    if (bar && w < least_bar) w = least_bar;
    if (w < 1) w = 1;
    w = dialog_fit_title(dlg, w);

    int y = 0, measured = 0;
    dialog_layout_text(dlg, nullptr, url, 0, &y, w, &measured, attribute, 0);
    y += line;
    // One line for the bar and one blank; the drawing pass adds the same two.
    if (bar) y += 2 * line;
    dialog_layout_text(dlg, nullptr, progress, 0, &y, w, &measured, attribute, 0);
    y += line;
    dialog_layout_buttons(dlg, nullptr, dlg->items, dlg->item_count, 0, &y, w, &measured, ALIGN_CENTER);
    dlg->width = w + margin;
    dlg->height = y + dialog_box_extra_height();
    dialog_center(dlg);
    dialog_draw_frame(dlg);

    int x = dialog_content_x(dlg);
    y = dialog_first_line(dlg);
    dialog_layout_text(dlg, term, url, x, &y, w, nullptr, attribute, 0);
    y += line;
    if (bar) {
        // More bytes than announced may arrive, so done is capped to keep the bar inside its box
        // and the figure at 100.
        int64_t total = p->size, done = d->position;
        if (done > total) done = total;
        // An empty document is complete from the start.
        int percent = total > 0 ? static_cast<int>(done * 100 / total) : 100;
        if (graphics_mode) {
            char tail[16];
            snprintf(tail, sizeof tail, "] %3d%%", percent);
            int open_w = gfx_text_width("[", 0), tail_w = gfx_text_width(tail, 0);
            int width = w - open_w - tail_w;
            if (width < 0) width = 0;
            // The product is 64 bits wide because done is. A bar 200 pixels wide with 250 of 1000
            // bytes done is filled for 50.
            int64_t filled = total > 0 ? width * done / total : width;
            int bar_x = x + gfx_dialog_draw_text(dlg, bfu_style_normal, x, y, "[");
            drawing_surface *s = term->drawing_surface;
            int mid = bar_x + static_cast<int>(filled);
            if (mid > bar_x) current_display_driver->fill_rect(s, bar_x, y, mid, y + line, bfu_fg_color);
            if (bar_x + width > mid) current_display_driver->fill_rect(s, mid, y, bar_x + width, y + line, bfu_bg_color);
            gfx_dialog_cover(dlg, bar_x, y, bar_x + width, y + line);
            gfx_dialog_draw_text(dlg, bfu_style_normal, x + w - tail_w, y, tail);
        } else {
            // The opening bracket takes one cell and the tail, such as "] 25%", five. A width of
            // 26 leaves 20 for the bar, of which 5 are filled at 25 percent.
            int width = w - 6;
            if (braille && width > 33) width = 33;
            if (width < 1) width = 1;
            int64_t filled = total > 0 ? width * done / total : width;
            screen_put_text(term, x, y, 1, "[", attribute);
            for (int i = 0; i < width; i++)
                screen_put_cell(term, x + 1 + i, y, i < filled ? (braille ? 0x7F2A : 0x0700) : ' ' | attribute);
            char tail[16];
            int n = snprintf(tail, sizeof tail, "]%3d%%", percent);
            screen_put_text(term, x + 1 + width, y, n, tail, attribute);
        }
        y += 2 * line;
    }
    dialog_layout_text(dlg, term, progress, x, &y, w, nullptr, attribute, 0);
    y += line;
    dialog_layout_buttons(dlg, term, dlg->items, dlg->item_count, x, &y, w, nullptr, ALIGN_CENTER);
    mem_free(url);
    mem_free(progress);
}

void close_download_dialog(download_record *d) {
    if (!d->dialog) return;
    window *w = d->dialog;
    // Cleared before the window closes, so that dialog_closed or a nested call finds no dialog
    // left to handle.
    d->dialog = nullptr;
    close_window(w);
}

// Ends a download in any state and frees its record, which must not be used afterwards. The dialog
// and the transfer go first, while the record is still whole, so that neither can call back into
// freed memory.
void destroy_download(download_record *d) {
    close_download_dialog(d);
    cancel_transfer(d);
    free_slot(&d->url);
    cut_and_close(d);
    // A program still set means that no viewer was started, so its temporary file is of no use.
    if (d->program) {
        unlink(d->file_name);
        free_slot(&d->program);
    }
    free_slot(&d->file_name);
    del_from_list(d);
    mem_free(d);
}

// Closes and removes a saved file while its name still exists; a viewer's file is left to
// destroy_download, which removes it itself.
void destroy_download_delete_file(download_record *d) {
    if (!d->program) {
        cut_and_close(d);
        unlink(d->file_name);
    }
    destroy_download(d);
}

// Names are compared as text with the resolved paths in the records, so the caller passes a result
// of expand_download_name. The next link is read before a record is freed.
void abort_downloads_to_file(const char *name) {
    download_record *d, *next;
    for (d = static_cast<download_record *>(downloads.next); d != reinterpret_cast<download_record *>(&downloads);
         d = next) {
        next = d->next;
        if (!strcmp(d->file_name, name)) destroy_download(d);
    }
}

int download_writes_file(terminal *term, const char *name) {
    // Resolved in the same way as when a download starts, so a relative name can match a record.
    char *path = expand_download_name(term, name);
    int found = 0;
    download_record *d;
    foreach (download_record, d, downloads)
        if (!strcmp(d->file_name, path)) found = 1;
    mem_free(path);
    return found;
}

// Each call takes the first record out of the list, which ends the loop. Saved files keep the
// bytes that arrived; files meant for a viewer are removed.
void cancel_all_downloads(void) {
    while (!list_empty(downloads)) destroy_download(static_cast<download_record *>(downloads.next));
}

// Downloads for a viewer do not count: with just those running the answer is 0.
int downloads_in_progress(void) {
    download_record *d;
    foreach (download_record, d, downloads)
        if (!d->program) return 1;
    return 0;
}
