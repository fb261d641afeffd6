// The "-source" output: body bytes in order as they arrive, then the end.
#include "app/dump_output.h"

#include <malloc.h>

#include <cerrno>
#include <cstdio>

#include "core/console.h"
#include "core/event_loop.h"
#include "core/option_helpers.h"
#include "core/options.h"
#include "core/translations.h"
#include "core/zivra.h"
#include "net/connection_state.h"
#include "net/document_cache.h"
#include "net/http_response.h"
#include "net/object_request.h"
#include "net/url.h"
#include "session/frame_loading.h"
#include "session/frames.h"
#include "session/navigation.h"
#include "session/state_text.h"
#include "session/text_dump.h"
#include "terminal/descriptor_utils.h"
#include "terminal/terminal_profile.h"

objreq *dump_request;
int64_t dump_position;

namespace {

// Writes whatever continues at the dump position; false after a failed
// write, which has been reported and ends the run.
bool write_source(objreq *r, int fd) {
    cached_document *e = r->document;
    if (!e) return true;
    // Detached from the start, a large body never piles up in the cache
    // before the first bytes are written.
    detach_object_connection(r, dump_position);
    for (;;) {
        fragment *f, *holding = nullptr;
        foreach (fragment, f, e->fragments)
            if (f->offset <= dump_position && dump_position < f->offset + f->length) {
                holding = f;
                break;
            }
        if (!holding) return true;
        int n = static_cast<int>(holding->offset + holding->length - dump_position);
        errno = 0;
        int written = write_all(fd, holding->data + (dump_position - holding->offset), n);
        if (written != n) {
            int error = errno;
            detach_object_connection(r, dump_position);
            if (written < 0)
                std::fprintf(stderr, "Error writing to stdout: %s.\n", std::strerror(error));
            else
                std::fprintf(stderr, "Can't write to stdout.\n");
            exit_value = 1;
            loop_stop_requested = 1;
            return false;
        }
        dump_position += n;
        detach_object_connection(r, dump_position);
    }
}

} // namespace

void dump_request_callback(objreq *r, void *) {
    if (r->state == objreq_waiting || (r->state == objreq_loading && dump_mode != 2)) return;
    int fd = output_handle();
    if (fd == -1) return;
    if (dump_mode == 2) {
        if (!write_source(r, fd)) return;
        if (r->state >= 0) return;
    }
    if (dump_mode == 1 && r->document) {
        // Compressed bytes laid out as text would be garbage that looks like
        // the page: say what came instead.
        if (char *type = encoded_body_type(r->document->header)) {
            char *coding = find_header_field(r->document->header, "Content-Encoding", nullptr);
            std::fprintf(stderr,
                         "ERROR: the server sent the document compressed (Content-Encoding: %s), which this "
                         "program does not decode; -source writes it as it came\n",
                         coding ? coding : type);
            if (coding) mem_free(coding);
            mem_free(type);
            exit_value = 1;
            loop_stop_requested = 1;
            return;
        }
        frame_data *frame = new_frame_data(nullptr, nullptr);
        if (!frame) {
            loop_stop_requested = 1;
            return;
        }
        format_options o{};
        o.width = dump_width;
        o.height = 25;
        o.x = 0;
        o.y = 1;
        // Without -codepage the dump speaks the locale's character set.
        o.terminal_code_page = dump_codepage == -1 ? default_terminal_charset() : dump_codepage;
        copy_html_options(&html_options, &o);
        // A view takes these from its session; the dump has none.
        o.frames = 0;
        o.scripts = 0;
        o.kind = classify_document(nullptr, r, nullptr);
        if (o.kind < 0) o.kind = format_kind_plain_text;
        o.text_color = 0xBFBFBF;
        o.background_color = 0x000000;
        o.link_color = 0xFFFFFF;
        o.visited_color = 0x00FFFF;
        o.frame_name = nullptr;
        text_dump_writer *writer = start_text_dump(fd, true);
        formatted_document *document = get_formatted_document(frame, r, r->url, &o);
        finish_text_dump(writer, document);
        clear_frame_data(frame);
        mem_free(frame);
    }
    // A reply that is empty by its nature (204, or 304 with nothing cached
    // to show) succeeded: there is just nothing to write.
    bool empty_success = !r->document && (r->listener.state == state_ok || r->listener.state == state_no_content);
    if (r->state != objreq_finished && !empty_success) {
        std::fprintf(stderr, "%s\n", english_text(state_text_for_code(nullptr, r->listener.state)));
        exit_value = 1;
    }
    loop_stop_requested = 1;
}

void start_dump_request(const char *url_text) {
    // The whole body passes through the cache in blocks that are freed as
    // soon as they are written: keep them for reuse rather than giving the
    // pages back to the system and taking them again for the next block.
    mallopt(M_TRIM_THRESHOLD, 16 << 20);
    char *directory = current_directory();
    char *url = guess_url(url_text, directory);
    if (!url) url = copy_text(url_text);
    start_objreq(nullptr, url, nullptr, 0, 3, dump_request_callback, nullptr, &dump_request);
    mem_free(url);
    if (directory) mem_free(directory);
}

void drop_dump_request(void) { drop_objreq(&dump_request); }
