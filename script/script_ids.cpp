#include "script/script_ids.h"

#include "net/object_request.h"
#include "net/url.h"
#include "session/frames.h"
#include "session/session.h"

static frame_data *find_frame_number(frame_data *f, int number) {
    if (!f) return nullptr;
    if (f->id == number) return f;
    frame_data *sub;
    foreach (frame_data, sub, f->subframes)
        if (frame_data *found = find_frame_number(sub, number)) return found;
    return nullptr;
}

frame_data *jsint_find_document(int32_t id) {
    int type = id & 0xFF;
    if (type != 1 && type != 2) return nullptr;
    session *ses;
    foreach (session, ses, sessions)
        if (frame_data *f = find_frame_number(ses->top_frame, id >> 8)) return f;
    return nullptr;
}

int jsint_same_host(frame_data *a, frame_data *b) {
    if (!a || !b || !a->loading_request || !b->loading_request) return 0;
    char *ha = url_host(a->loading_request->url);
    char *hb = url_host(b->loading_request->url);
    int same = !compare_texts_nocase(ha, hb);
    mem_free(ha);
    mem_free(hb);
    return same;
}

int32_t jsint_frame_window_id(frame_data *f) { return (f->id << 8) | 2; }
