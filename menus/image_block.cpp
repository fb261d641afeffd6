// The image-blocking pattern list.
#include "menus/image_block.h"

#include "core/zivra.h"

list_entry image_block_list = LIST_ENTRY_HEAD_INIT(image_block_list);

int image_block_add(void *, const char *pattern) {
    image_block_pattern *p = mem_calloc_record(image_block_pattern);
    p->pattern = copy_text(pattern);
    add_to_list(image_block_list, p);
    return 0;
}

void image_blocks_free(void) {
    // The head is read again each round, and the entry is unlinked before it is freed, so no freed
    // link is followed.
    while (!list_empty(image_block_list)) {
        // The cast holds because head is the first member.
        image_block_pattern *p = reinterpret_cast<image_block_pattern *>(image_block_list.next);
        del_from_list(p);
        mem_free(p->pattern);
        mem_free(p);
    }
}
