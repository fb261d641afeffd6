// The "pmshell" driver's thread, windows and events.  The window thread
// owns the message loop; the main thread asks it for windows through
// requests and takes the queued events back through a wake-up pipe, one
// event per call, so windows interleave with the rest of the main loop.
#include "display/pm_driver.h"

#include <pthread.h>
#include <semaphore.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>

#include "core/console.h"
#include "core/event_loop.h"
#include "core/os_layer.h"
#include "display/input_codes.h"

namespace {

// A lock that one thread may take and another release: requests hand it
// from the window thread to the main thread.
sem_t lock_sem;
sem_t event_sem; // posted when a request is done, and at thread start and end
// The main loop watches the read end. The window thread writes a byte when pending_windows stops
// being empty, and pm_pipe_read takes it out when the list is empty again.
int wakeup_pipe[2] = {-1, -1};
int wakeup_fd = -1;
// Cleared before the thread starts; afterwards request 4 sets it on the window thread, whose loop
// tests it.
int quit_flag;
// Written before the thread's first post of event_sem and read after the wait for it, so it needs
// no lock.
const char *thread_error;
pm_window message_window;
pthread_t pm_thread;

constexpr int hash_size = 64;
pm_client_window *window_hash[hash_size];
// Windows with queued events. A window's pending field tells whether it is linked here, so it is
// never added twice.
list_head pending_windows = {&pending_windows, &pending_windows};

// The request being served: one at a time.  served is set when the window
// thread has taken the lock for the main thread.
int request_code;
void *request_argument;
// Atomic because pm_request can read it without having waited on event_sem, when the connection is
// lost.
std::atomic<int> request_served;

struct caption_request {
    pm_client_window *window;
    const char *text;
};

constexpr size_t pm_thread_stack = 256 * 1024;

// A signal can interrupt sem_wait; going on then would mean entering without the lock or before
// the awaited post.
void wait_semaphore(sem_t *s) {
    while (sem_wait(s) != 0 && errno == EINTR) {
    }
}

// Runs one request on the window thread. Codes 1 to 3 (create, destroy, set the caption) return
// with the lock held, whether the window thread took it or the last line did, so the caller must
// call pm_unlock. Code 4 asks the thread to end and returns without the lock.
void pm_request(int code, void *argument) {
    request_code = code;
    request_argument = argument;
    // Cleared before the message is posted, or it could wipe out the answer of a quick window
    // thread.
    request_served = 0;
    pm_post_user_message(message_window);
    // Without a connection the window thread ends, or has ended, without
    // serving it; its last post wakes a request already waiting.
    if (!pm_connection_lost()) wait_semaphore(&event_sem);
    // The caller holds the lock after the requests that hand it over.
    if (code != 4 && !request_served) pm_lock();
}

// hash_back points at whichever pointer leads to this window, the bucket head or the previous
// window's hash_next, so removal needs no walk along the chain. Window 130 goes to bucket 130 % 64
// = 2.
void pm_hash_add(pm_client_window *w) {
    pm_client_window **bucket = &window_hash[w->client % hash_size];
    w->hash_next = *bucket;
    if (*bucket) (*bucket)->hash_back = &w->hash_next;
    w->hash_back = bucket;
    *bucket = w;
}

void pm_hash_remove(pm_client_window *w) {
    // A null hash_back means the window is not in the table, so removing it again does nothing.
    if (!w->hash_back) return;
    *w->hash_back = w->hash_next;
    if (w->hash_next) w->hash_next->hash_back = w->hash_back;
    w->hash_back = nullptr;
}

pm_client_window *pm_hash_find(pm_window client) {
    for (pm_client_window *w = window_hash[client % hash_size]; w; w = w->hash_next)
        if (w->client == client) return w;
    return nullptr;
}

// Events are added at the head: next is the newest, and prev is the oldest, which pm_pipe_read
// takes.
pm_queued_event *newest_event(pm_client_window *w) {
    return list_empty(w->events) ? nullptr : static_cast<pm_queued_event *>(w->events.next);
}

void pm_message_proc(void) {
    switch (request_code) {
    case 1: {
        pm_client_window *w = static_cast<pm_client_window *>(request_argument);
        w->client = pm_create_std_window("Zivra");
        w->frame = w->client;
        // The lock is taken here on behalf of the main thread, which releases it. Messages for the
        // new window that reach pm_client_proc wait until pm_open_surface has entered it in the
        // hash table.
        pm_lock();
        // Set before the post, so that the woken main thread does not try to take the lock a
        // second time.
        request_served = 1;
        sem_post(&event_sem);
        break;
    }
    case 2: {
        pm_client_window *w = static_cast<pm_client_window *>(request_argument);
        pm_destroy_window(w->frame);
        // Holding the lock until pm_close_surface has unhashed the window keeps late messages from
        // reaching its record.
        pm_lock();
        request_served = 1;
        sem_post(&event_sem);
        break;
    }
    case 3: {
        caption_request *r = static_cast<caption_request *>(request_argument);
        pm_set_window_text(r->window->frame, r->text);
        pm_lock();
        request_served = 1;
        sem_post(&event_sem);
        break;
    }
    // No lock and no post here: the post at the end of pm_thread_main is what wakes the caller.
    case 4: quit_flag = 1; break;
    default: break;
    }
}

void set_mouse_position(pm_client_window *w, const pm_message *m) {
    // x goes in the low 16 bits and y in the high 16: (300, 200) becomes 200 * 65536 + 300 =
    // 13107500.
    w->last_mouse = (static_cast<uint32_t>(m->x) & 0xffff) | (static_cast<uint32_t>(m->y) & 0xffff) << 16;
}

// Button numbers of the window system (1 left, 2 middle, 3 right) as the
// event's button code and the bit of held_buttons.
int button_code(int b) { return b - 1; }
// Buttons 1, 2 and 3 give bits 1, 2 and 4.
int button_bit(int b) { return 1 << (b - 1); }

void pm_client_proc(const pm_message *m) {
    pm_lock();
    pm_client_window *w = pm_hash_find(m->window);
    // Messages for windows not yet entered or already removed are dropped.
    if (!w) {
        pm_unlock();
        return;
    }
    switch (m->kind) {
    case PM_SIZE:
        // pm_queue_resize records each size at once, so a repeated report of the same size queues
        // nothing.
        if (m->width != w->width || m->height != w->height) pm_queue_resize(w, m->width, m->height);
        break;
    case PM_PAINT: pm_queue_redraw(w, m->x, m->y, m->x + m->width, m->y + m->height); break;
    // A close request reaches the window as a Ctrl-C key, in order with typed keys.
    case PM_CLOSE: pm_queue_event(w, PM_EVENT_KEY, KBD_CTRL_C, 0, 0, 0); break;
    // Nothing can be shown or asked any more: the terminal closes at once.
    case PM_DESTROYED: pm_queue_event(w, PM_EVENT_KEY, KBD_CLOSE, 0, 0, 0); break;
    case PM_VSCROLL:
    case PM_HSCROLL: {
        // The codes are B_MOVE (48) plus the fine wheel steps 10, 11, 14 and 15: 0x3a is 48 + 10.
        // A negative button value picks the even one of each pair.
        int code = m->kind == PM_VSCROLL ? (m->button < 0 ? 0x3a : 0x3b) : (m->button < 0 ? 0x3e : 0x3f);
        int x = static_cast<int>(w->last_mouse & 0xffff), y = static_cast<int>(w->last_mouse >> 16 & 0xffff);
        // All ones means that no pointer position is known yet, so the message's own is used.
        if (w->last_mouse == 0xffffffffu) x = m->x, y = m->y;
        // Each notch scrolls: only moves and drags collapse.
        pm_queue_event(w, PM_EVENT_MOUSE, x, y, code, 0);
        break;
    }
    case PM_MOUSEMOVE: {
        uint32_t now = (static_cast<uint32_t>(m->x) & 0xffff) | (static_cast<uint32_t>(m->y) & 0xffff) << 16;
        // A move to the position already known queues nothing.
        if (now == w->last_mouse) break;
        w->last_mouse = now;
        int code = B_MOVE;
        // With several buttons held, left wins over middle and middle over right: held bits 5
        // (left and right) give a left drag.
        if (w->held_buttons & 1)
            code = B_DRAG | B_LEFT;
        else if (w->held_buttons & 2)
            code = B_DRAG | B_MIDDLE;
        else if (w->held_buttons & 4)
            code = B_DRAG | B_RIGHT;
        pm_queue_mouse(w, m->x, m->y, code);
        break;
    }
    case PM_BUTTONDOWN:
        w->held_buttons |= button_bit(m->button);
        set_mouse_position(w, m);
        pm_queue_event(w, PM_EVENT_MOUSE, m->x, m->y, button_code(m->button), 0);
        break;
    case PM_BUTTONUP:
        // A release counts only if its press was seen by this window. The test has to come before
        // the bit is cleared.
        if (w->held_buttons & button_bit(m->button))
            pm_queue_event(w, PM_EVENT_MOUSE, m->x, m->y, B_UP | button_code(m->button), 0);
        w->held_buttons &= ~button_bit(m->button);
        set_mouse_position(w, m);
        break;
    case PM_CHAR: {
        int key, flags;
        if (pm_translate_key(m, &key, &flags)) pm_queue_event(w, PM_EVENT_KEY, key, flags, 0, 0);
        break;
    }
    default: break;
    }
    pm_unlock();
}

// Posts event_sem once when the start has succeeded or failed, once for each request served under
// codes 1 to 3, and once at the end. pm_start and pm_request wait for these posts.
void *pm_thread_main(void *) {
    message_window = pm_create_message_window();
    if (!message_window) {
        thread_error = "Could not create msg window.\n";
        sem_post(&event_sem);
        return nullptr;
    }
    sem_post(&event_sem);
    while (!quit_flag) {
        pm_message m;
        // A nonzero result ends the loop just as quit_flag does.
        if (pm_get_message(&m)) break;
        if (m.kind == PM_USER && m.window == message_window)
            pm_message_proc();
        else if (m.kind != PM_NONE && m.kind != PM_USER)
            pm_client_proc(&m);
    }
    // The X server went away: every window closes as when another client
    // destroys it, and the program ends the way it does when the last
    // window is closed, saving what it keeps.
    if (pm_connection_lost()) {
        pm_lock();
        for (pm_client_window *bucket : window_hash)
            for (pm_client_window *w = bucket; w; w = w->hash_next) pm_queue_event(w, PM_EVENT_KEY, KBD_CLOSE, 0, 0, 0);
        pm_unlock();
    }
    pm_destroy_window(message_window);
    message_window = 0;
    sem_post(&event_sem);
    return nullptr;
}

int start_pm_thread(void) {
    pthread_attr_t attr;
    if (pthread_attr_init(&attr)) return -1;
    pthread_attr_setstacksize(&attr, pm_thread_stack);
    sigset_t all, old;
    sigfillset(&all);
    // A new thread inherits the signal mask, so blocking everything around pthread_create leaves
    // signals to the other threads. The caller's own mask is restored right after.
    pthread_sigmask(SIG_BLOCK, &all, &old);
    int r = pthread_create(&pm_thread, &attr, pm_thread_main, nullptr);
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    pthread_attr_destroy(&attr);
    return r ? -1 : 0;
}

void flush_display(void) { pm_flush(); }

// "WIDTHxHEIGHT", each 1 to 32767 (what X can make): 0, else -1.
int parse_window_size(const char *text, int *width, int *height) {
    // Both numbers wait here until the whole text is accepted, so a failure leaves the caller's
    // width and height alone. "1024x768" gives 1024 and 768; "800x" fails at the missing second
    // digit.
    long v[2];
    const char *p = text;
    for (int i = 0; i < 2; i++) {
        if (*p < '0' || *p > '9') return -1;
        // Reading stops once n exceeds 32767, so n gets no higher than 327679 and cannot overflow.
        long n = 0;
        while (*p >= '0' && *p <= '9' && n <= 32767) n = n * 10 + (*p++ - '0');
        if (n < 1 || n > 32767) return -1;
        v[i] = n;
        if (i == 0 && *p != 'x' && *p != 'X') return -1;
        if (i == 0) p++;
    }
    // Anything after the second number makes the text invalid.
    if (*p) return -1;
    *width = static_cast<int>(v[0]);
    *height = static_cast<int>(v[1]);
    return 0;
}

char *pm_start(const char *mode, const char *display_name) {
    int width = 800, height = 600;
    if (mode && *mode && parse_window_size(mode, &width, &height)) {
        char *clean = copy_text(mode);
        strip_control_chars(clean);
        char *error = copy_text("Invalid window size \"");
        concat_text(&error, clean);
        concat_text(&error, "\": give it as WIDTHxHEIGHT, for example 1024x768.\n");
        mem_free(clean);
        return error;
    }
    pm_set_window_size(width, height);
    pm_reset_bitmap_count();
    char *error = nullptr;
    if (pm_open_display(display_name, &error)) return error;
    if (!pm_screen_pixel_format()) {
        pm_close_display();
        return copy_text("The X display has neither a true-colour visual of 16 or 24 bits nor a palette of 8 or 4 bits.\n");
    }
    pm_driver.pixel_format = pm_screen_pixel_format();
    const char *failure = nullptr;
    // How far the setup got: 1 once event_sem exists, 2 once the pipe does too. The failure path
    // undoes just that much.
    int made = 0;
    if (sem_init(&event_sem, 0, 0)) {
        failure = "Could not create event semaphore.\n";
    } else if (made = 1, create_pipe(wakeup_pipe)) {
        failure = "Could not create pipe.\n";
    } else {
        made = 2;
        // The window thread writes while holding the lock, so a write that blocked would hold up
        // the main thread as well.
        set_nonblocking(wakeup_pipe[1]);
        wakeup_fd = wakeup_pipe[1];
        for (pm_client_window *&b : window_hash) b = nullptr;
        init_list(pending_windows);
        // The lock starts at 1, free, whereas event_sem starts at 0 so that the first wait lasts
        // until the thread posts.
        sem_init(&lock_sem, 0, 1);
        quit_flag = 0;
        thread_error = nullptr;
        if (start_pm_thread()) {
            failure = "Could not start thread.\n";
        } else {
            // Waits until the thread has its message window or has set thread_error.
            wait_semaphore(&event_sem);
            if (thread_error) {
                failure = thread_error;
                // The thread returns after reporting its error, so this join is short.
                pthread_join(pm_thread, nullptr);
            }
        }
        if (failure) sem_destroy(&lock_sem);
    }
    if (failure) {
        if (made >= 2) {
            close(wakeup_pipe[0]);
            close(wakeup_pipe[1]);
            wakeup_pipe[0] = wakeup_pipe[1] = wakeup_fd = -1;
        }
        if (made >= 1) sem_destroy(&event_sem);
        pm_close_display();
        return copy_text(failure);
    }
    // The hooks are set only after everything has succeeded; pm_stop_thread clears them.
    set_handlers(wakeup_pipe[0], pm_pipe_read, nullptr, pm_pipe_error, nullptr);
    flush_graphics_hook = flush_display;
    graphics_clipboard_write = pm_set_clipboard_text;
    graphics_clipboard_read = pm_get_clipboard_text;
    graphics_primary_read = pm_get_primary_text;
    return nullptr;
}

drawing_surface *pm_open_surface(void) {
    pm_client_window *w = mem_calloc_record(pm_client_window);
    w->last_mouse = 0xffffffffu;
    init_list(w->events);
    // The lock is held from here to pm_unlock, on the failure path too.
    pm_request(1, w);
    if (!w->client) {
        pm_unlock();
        mem_free(w);
        return nullptr;
    }
    w->ps = pm_get_ps(w->client);
    drawing_surface *s = mem_calloc_record(drawing_surface);
    s->driver = &pm_driver;
    s->driver_data = w;
    w->surface = s;
    int width, height;
    // If the size cannot be read, the surface starts as 0 x 0.
    if (pm_query_window_size(w->client, &width, &height)) width = height = 0;
    w->width = width;
    w->height = height;
    s->size = gfx_rect{0, width, 0, height};
    s->clip = s->size;
    pm_set_clip(w->ps, 0, 0, width, height);
    // Entered last, when the surface and size are set, so pm_client_proc finds only complete
    // windows.
    pm_hash_add(w);
    pm_unlock();
    return s;
}

void pm_close_surface(drawing_surface *s) {
    pm_client_window *w = static_cast<pm_client_window *>(s->driver_data);
    pm_release_ps(w->ps);
    pm_request(2, w);
    // Once unhashed under the lock, the window can get no further events, so its queue can be
    // emptied after pm_unlock.
    pm_hash_remove(w);
    if (w->pending) {
        // The wake-up byte may stay in the pipe; pm_pipe_read then finds the list empty, reads the
        // byte and delivers nothing.
        del_from_list(w);
        w->pending = 0;
    }
    pm_unlock();
    while (!list_empty(w->events)) {
        pm_queued_event *e = static_cast<pm_queued_event *>(w->events.next);
        del_from_list(e);
        // Events come from malloc, hence free and not mem_free.
        free(e);
    }
    mem_free(w);
    mem_free(s);
}

const char *pm_current_settings(void) { return nullptr; }

void pm_set_caption(drawing_surface *s, const char *utf8) {
    char *text = copy_text(utf8);
    // A title is one line, and control bytes from a page never reach the
    // window manager.
    for (unsigned char *p = reinterpret_cast<unsigned char *>(text); *p; p++)
        if (*p < 0x20 || *p == 0x7f) *p = ' ';
    caption_request r = {static_cast<pm_client_window *>(s->driver_data), text};
    // The text has to outlive the request, so it is freed only afterwards.
    pm_request(3, &r);
    pm_unlock();
    mem_free(text);
}

// Rows of the virtual-key table: key code and flags.
struct virtual_key_entry {
    int key;
    int flags;
};
constexpr int virtual_key_rows = 66;
// Built at compile time, where an index outside the rows is an error. Rows not set keep key 0,
// which pm_translate_key takes as no mapping.
constexpr auto make_virtual_key_table() {
    struct table {
        virtual_key_entry rows[virtual_key_rows];
    } t = {};
    t.rows[VK_BREAK] = {KBD_CTRL_C, 0};
    t.rows[VK_BACKSPACE] = {KBD_BS, 0};
    t.rows[VK_TAB] = {KBD_TAB, 0};
    // Flag 1 is KBD_SHIFT, which marks walking backwards.
    t.rows[VK_BACKTAB] = {KBD_TAB, 1};
    t.rows[VK_NEWLINE] = {KBD_ENTER, 0};
    t.rows[VK_ESC] = {KBD_ESC, 0};
    t.rows[VK_SPACE] = {' ', 0};
    t.rows[VK_PAGEUP] = {KBD_PAGE_UP, 0};
    t.rows[VK_PAGEDOWN] = {KBD_PAGE_DOWN, 0};
    t.rows[VK_END] = {KBD_END, 0};
    t.rows[VK_HOME] = {KBD_HOME, 0};
    t.rows[VK_LEFT] = {KBD_LEFT, 0};
    t.rows[VK_UP] = {KBD_UP, 0};
    t.rows[VK_RIGHT] = {KBD_RIGHT, 0};
    t.rows[VK_DOWN] = {KBD_DOWN, 0};
    t.rows[VK_INSERT] = {KBD_INS, 0};
    t.rows[VK_DELETE] = {KBD_DEL, 0};
    t.rows[VK_ENTER] = {KBD_ENTER, 0};
    // i = 0 gives -288, KBD_F1, and i = 11 gives -299, KBD_F12. The twelve VK_F codes have to be
    // consecutive.
    for (int i = 0; i < 12; i++) t.rows[VK_F1 + i] = {kbd_function_key(i + 1), 0};
    t.rows[VK_CLEAR] = {KBD_DEL, 0};
    return t;
}
constexpr auto pm_virtual_key_table = make_virtual_key_table();

} // namespace

// Entries are positional. The pixel format is 0 until pm_start stores the screen's.
display_driver pm_driver = {
    "pmshell",
    pm_start,
    pm_open_surface,
    pm_close_surface,
    pm_shutdown_driver,
    pm_current_settings,
    pm_new_bitmap_buffer,
    pm_upload_bitmap,
    pm_begin_rows,
    pm_end_rows,
    pm_free_bitmap,
    pm_blit_bitmap,
    pm_blit_bitmap_row,
    pm_map_color,
    pm_fill_rect_slot,
    pm_hline,
    pm_vline,
    pm_scroll_x,
    pm_scroll_y,
    pm_clip_to,
    default_suspend,
    default_resume,
    pm_set_caption,
    nullptr,
    0,
    0,
    0,
    0,
    0,
    nullptr,
};

// Not recursive: a thread that takes it twice waits for itself. The queue functions below do not
// lock, so their callers must hold it when the window thread is running.
void pm_lock(void) { wait_semaphore(&lock_sem); }
void pm_unlock(void) { sem_post(&lock_sem); }
void pm_set_wakeup_fd(int fd) { wakeup_fd = fd; }
int pm_wakeup_read_fd(void) { return wakeup_pipe[0]; }
pm_client_window *pm_window_of(drawing_surface *s) { return static_cast<pm_client_window *>(s->driver_data); }

// Returns 1 with both outputs set, or 0 with both untouched when the message carries no key.
int pm_translate_key(const pm_message *m, int *key_out, int *flags_out) {
    unsigned f = m->key_flags;
    if (f & (KC_KEYUP | KC_DEADKEY | KC_INVALIDCOMP)) return 0;
    int flags = 0;
    if (f & KC_SHIFT) flags |= 1;
    if (f & KC_CTRL) flags |= KBD_CTRL;
    if (f & KC_ALT) flags |= KBD_ALT;
    // Alt with keypad digits composes characters; no key of its own.
    if ((f & KC_ALT) && (f & KC_NUMPAD)) return 0;
    int key = 0;
    // The table applies only to keys that are not also characters; other messages fall through to
    // the character.
    if ((f & KC_VIRTUALKEY) && !(f & KC_CHAR) && m->virtual_key >= 0 && m->virtual_key < virtual_key_rows &&
        pm_virtual_key_table.rows[m->virtual_key].key) {
        key = pm_virtual_key_table.rows[m->virtual_key].key;
        flags |= pm_virtual_key_table.rows[m->virtual_key].flags;
        // Break already means Ctrl-C, so it is reported without the Ctrl flag whether or not Ctrl
        // was down.
        if (key == KBD_CTRL_C) flags &= ~KBD_CTRL;
    } else if (m->character) {
        key = static_cast<int>(m->character);
        // Without Ctrl, character 8 is Backspace; with Ctrl it stays 8 and becomes 'H' with
        // KBD_CTRL below.
        if (!(flags & KBD_CTRL)) {
            if (key == 13)
                key = KBD_ENTER;
            else if (key == 8)
                key = KBD_BS;
            else if (key == 9)
                key = KBD_TAB;
            else if (key == 27)
                key = KBD_ESC;
        }
        // Control characters turn into their letter plus Ctrl: 1 becomes 65, 'A'. The negative
        // KBD_ codes set above are left out by key >= 0.
        if (key >= 0 && key < 32) {
            key += 64;
            flags |= KBD_CTRL;
        }
        // Catches character 3, just turned into 'C', as well as a plain 'c' with Ctrl held.
        if ((key == 'C' || key == 'c') && (flags & KBD_CTRL)) {
            key = KBD_CTRL_C;
            flags &= ~KBD_CTRL;
        }
    }
    if (!key) return 0;
    *key_out = key;
    *flags_out = flags;
    return 1;
}

// ---------------------------------------------------------------------------
// Queues

void pm_queue_event(pm_client_window *w, int type, int a, int b, int c, int d) {
    pm_queued_event *e = static_cast<pm_queued_event *>(malloc(sizeof(pm_queued_event)));
    // Without memory the event is dropped before either list is touched.
    if (!e) return;
    e->type = type;
    e->a = a;
    e->b = b;
    e->c = c;
    e->d = d;
    if (!w->pending) {
        // One byte stands for the whole list: three events queued in a row write only one.
        if (list_empty(pending_windows) && wakeup_fd >= 0) {
            ssize_t r = write(wakeup_fd, "x", 1);
            (void)r;
        }
        add_to_list(pending_windows, w);
        w->pending = 1;
    }
    add_to_list(w->events, e);
}

// Merges with the newest event only, so order is kept: two moves become one at the last position,
// but move, press, move stay three.
void pm_queue_mouse(pm_client_window *w, int x, int y, int button) {
    pm_queued_event *e = newest_event(w);
    if (e && e->type == PM_EVENT_MOUSE && e->c == button) {
        e->a = x;
        e->b = y;
        return;
    }
    pm_queue_event(w, PM_EVENT_MOUSE, x, y, button, 0);
}

int pm_find_event(pm_client_window *w, int type, pm_queued_event **found) {
    pm_queued_event *e;
    foreachback (pm_queued_event, e, w->events) {
        if (e->type != type) continue;
        if (found) *found = e;
        return 1;
    }
    return 0;
}

void pm_queue_redraw(pm_client_window *w, int x1, int y1, int x2, int y2) {
    // pm_queue_resize removes a waiting redraw in turn, so a resize and a redraw are never queued
    // together for one window.
    if (pm_find_event(w, PM_EVENT_RESIZE, nullptr)) return;
    pm_queued_event *e;
    if (pm_find_event(w, PM_EVENT_REDRAW, &e)) {
        // The merged area is the box around both: 0 to 10 and 90 to 100 become 0 to 100, with the
        // gap included.
        e->a = std::min(e->a, x1);
        e->c = std::max(e->c, x2);
        e->b = std::min(e->b, y1);
        e->d = std::max(e->d, y2);
        return;
    }
    pm_queue_event(w, PM_EVENT_REDRAW, x1, y1, x2, y2);
}

void pm_queue_resize(pm_client_window *w, int width, int height) {
    // Recorded at once for comparing later messages; the surface's own size changes only when the
    // event is delivered.
    w->width = width;
    w->height = height;
    pm_queued_event *e;
    if (pm_find_event(w, PM_EVENT_REDRAW, &e)) {
        del_from_list(e);
        free(e);
    }
    if (pm_find_event(w, PM_EVENT_RESIZE, &e)) {
        // A resize still waiting takes the latest size, so the sizes in between are skipped.
        e->c = width;
        e->d = height;
        return;
    }
    pm_queue_event(w, PM_EVENT_RESIZE, 0, 0, width, height);
}

void pm_pipe_read(void *) {
    pm_lock();
    pm_client_window *w = nullptr;
    pm_queued_event *e = nullptr;
    if (!list_empty(pending_windows)) {
        // The window that has waited longest, and its oldest event. It keeps its place until its
        // queue is empty.
        w = static_cast<pm_client_window *>(pending_windows.prev);
        if (!list_empty(w->events)) {
            e = static_cast<pm_queued_event *>(w->events.prev);
            del_from_list(e);
        }
        if (list_empty(w->events)) {
            del_from_list(w);
            w->pending = 0;
        }
    }
    // While windows are still pending the byte stays in the pipe, so the main loop calls again for
    // the next event.
    if (list_empty(pending_windows)) {
        char c;
        if (read(wakeup_pipe[0], &c, 1) != 1) {
            pm_unlock();
            pm_pipe_error(nullptr);
            free(e);
            return;
        }
    }
    // Released before any handler runs, because handlers may scroll or close the surface, and
    // those take the lock.
    pm_unlock();
    if (!e) return;
    drawing_surface *s = w->surface;
    switch (e->type) {
    case PM_EVENT_KEY:
        if (s->key_handler) s->key_handler(s, e->a, e->b);
        break;
    case PM_EVENT_MOUSE:
        if (s->mouse_handler) s->mouse_handler(s, e->a, e->b, e->c);
        break;
    case PM_EVENT_REDRAW: {
        // Left, right, top, bottom: the rectangle's order, not the event's.
        gfx_rect r = {e->a, e->c, e->b, e->d};
        if (s->redraw_handler) s->redraw_handler(s, &r);
        break;
    }
    case PM_EVENT_RESIZE:
        s->size.x2 = e->c;
        s->size.y2 = e->d;
        if (s->resize_handler) s->resize_handler(s);
        break;
    default: break;
    }
    // The event was unlinked before delivery, so it is still ours even if the handler closed the
    // window. w and s must not be used here.
    free(e);
}

void pm_pipe_error(void *) {
    print_error("exception on pm pipe");
    // Stops the main loop from calling back; the pipe is closed later by pm_stop_thread.
    set_handlers(wakeup_pipe[0], nullptr, nullptr, nullptr, nullptr);
}

// ---------------------------------------------------------------------------
// Stopping

void pm_stop_thread(void) {
    pm_request(4, nullptr);
    pthread_join(pm_thread, nullptr);
    // Unregistered before closing, so the main loop does not watch a descriptor number that may be
    // reused.
    set_handlers(wakeup_pipe[0], nullptr, nullptr, nullptr, nullptr);
    close(wakeup_pipe[0]);
    close(wakeup_pipe[1]);
    wakeup_pipe[0] = wakeup_pipe[1] = wakeup_fd = -1;
    // The thread posts to the semaphores until it ends, so they are destroyed only after the join.
    sem_destroy(&event_sem);
    sem_destroy(&lock_sem);
    flush_graphics_hook = nullptr;
    graphics_clipboard_write = nullptr;
    graphics_clipboard_read = nullptr;
    graphics_primary_read = nullptr;
    // Asked before the display is closed, for the message and exit value below.
    bool lost = pm_connection_lost();
    pm_close_display();
    if (lost) {
        print_error("ERROR: the connection to the X display was lost; history and bookmarks were saved before "
                    "exiting");
        exit_value = 4;
    }
}
