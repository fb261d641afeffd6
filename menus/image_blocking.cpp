// The image-blocking pattern list and its matcher.
#include "menus/image_blocking.h"

#include "core/ui_texts.h"
#include "core/zivra.h"
#include "format/formatted_document.h"
#include "session/key_dispatch.h"
#include "session/session.h"
#include "session/view_state.h"
#include "terminal/input_box.h"

list_entry image_block_list = LIST_ENTRY_HEAD_INIT(image_block_list);

// Whole-text wildcard match.  After a '*' fails further on, the match goes
// back to just after the last '*' and lets it take one more byte, so the
// work stays linear in practice and never recurses.
static int pattern_matches(const char *pattern, const char *text) {
    const char *star = nullptr, *resume = nullptr;
    while (*text) {
        if (*pattern == '*') {
            star = pattern++;
            resume = text;
        } else if (*pattern && (*pattern == '?' || *pattern == *text)) {
            pattern++;
            text++;
        } else if (star) {
            pattern = star + 1;
            text = ++resume;
        } else {
            return 0;
        }
    }
    while (*pattern == '*') pattern++;
    return !*pattern;
}

int is_url_blocked(const char *url) {
    for (list_entry *l = image_block_list.next; l != &image_block_list; l = l->next)
        if (pattern_matches(reinterpret_cast<image_block_pattern *>(l)->pattern, url)) return 1;
    return 0;
}

int image_block_add(void *, const char *pattern) {
    image_block_pattern *p = mem_calloc_record(image_block_pattern);
    p->pattern = copy_text(pattern);
    add_to_list(image_block_list, p);
    return 0;
}

void image_blocks_free(void) {
    while (!list_empty(image_block_list)) {
        image_block_pattern *p = reinterpret_cast<image_block_pattern *>(image_block_list.next);
        del_from_list(p);
        mem_free(p->pattern);
        mem_free(p);
    }
}

// The list editor that shows the patterns does not exist yet, so there is
// no window to open.
void image_block_manager_open(terminal *, void *, void *) {}

static void block_entered(void *, char *text) { image_block_add(nullptr, text); }

void image_block_dialog(terminal *, void *, void *data) {
    session *ses = static_cast<session *>(data);
    frame_data *f = active_frame(ses);
    if (!f || !f->vs || !f->document) return;
    int i = f->vs->cursor_link;
    if (i < 0 || i >= f->document->link_count || !f->document->links[i].image_url) return;
    input_field_dialog(ses->term, nullptr, text_ref(T_BLOCK_IMAGE), text_ref(T_ADD_IMAGE_URL_TO_BLOCK), ses, nullptr,
                       4096, f->document->links[i].image_url, 0, 0, nullptr, text_ref(T_OK), block_entered,
                       text_ref(T_CANCEL), nullptr, nullptr);
}
