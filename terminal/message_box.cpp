// Message boxes and the blocks that dialogs own.
#include "terminal/message_box.h"

#include <climits>
#include <cstdarg>
#include <cstring>

#include "core/ui_texts.h"
#include "core/zivra.h"
#include "terminal/dialog.h"
#include "terminal/dialog_layout.h"

namespace {

// Builds message boxes out of variable argument lists and keeps the heap blocks that a dialog
// owns. A block list is one heap record that may move when it grows, so the functions that append
// take the address of the caller's pointer. A message box turns its arguments into a dialog spec
// and an array of texts, adds both to the caller's blocks and hands everything to the dialog code.
// A pressed button comes back through one shared handler, which calls the caller's function and
// closes the window.
owned_blocks *new_owned_blocks(void) {
    owned_blocks *ob = static_cast<owned_blocks *>(mem_alloc(static_cast<long>(sizeof(owned_blocks))));
    ob->count = 0;
    ob->blocks = reinterpret_cast<void **>(ob + 1);
    return ob;
}

// The slots the record has room for: the count rounded up to a power of
// two, so that a menu of very many entries grows in few steps.
long slots_for(int count) {
    // A count of 5 gives 8 slots. A count of 0 gives none, which makes the first append grow the
    // record.
    long n = 1;
    while (n < count) n *= 2;
    return count ? n : 0;
}

void append_block(owned_blocks **slot, void *block) {
    owned_blocks *ob = *slot;
    // The limit keeps the record's size in bytes within an int even after the slot count is
    // rounded up.
    if (ob->count >= INT_MAX / static_cast<int>(sizeof(void *)) / 2 - 4) too_large_block(__FILE__, __LINE__);
    // The capacity is not stored but worked out from the count, so the record grows only at 0 and
    // at powers of two: from 4 blocks to 5 it gets 8 slots, and the next three fit.
    if (ob->count + 1 > slots_for(ob->count)) {
        long size = static_cast<long>(sizeof(owned_blocks)) +
                    slots_for(ob->count + 1) * static_cast<long>(sizeof(void *));
        ob = static_cast<owned_blocks *>(mem_realloc(ob, size));
        // The slots lie inside the record itself, so the pointer to them is stale once the record
        // has moved.
        ob->blocks = reinterpret_cast<void **>(ob + 1);
    }
    ob->blocks[ob->count++] = block;
    *slot = ob;
}

// The first null ends the list, so a null block in the middle hides those after it.
void append_blocks(owned_blocks **slot, void *block, va_list args) {
    for (; block; block = va_arg(args, void *)) append_block(slot, block);
}

typedef void (*button_function)(void *data);

// Calls the caller's function with the box's data, then closes the box.
int message_box_button(dialog_window *dlg, dialog_item_state *item) {
    button_function function = reinterpret_cast<button_function>(item->spec->user_data);
    if (function) function(dlg->spec->user_data2);
    // Closing comes last, because the spec read above is among the blocks freed with the dialog.
    close_window(dlg->win);
    return 0;
}

} // namespace

owned_blocks *owned_blocks_make(void *block, ...) {
    owned_blocks *ob = new_owned_blocks();
    va_list args;
    va_start(args, block);
    append_blocks(&ob, block, args);
    va_end(args);
    return ob;
}

// The list may move, so only the pointer in the slot is valid afterwards, not earlier copies of
// it.
void owned_blocks_add(owned_blocks **slot, void *block, ...) {
    if (!*slot) *slot = new_owned_blocks();
    va_list args;
    va_start(args, block);
    append_blocks(slot, block, args);
    va_end(args);
}

// A block must be in the list only once, or it would be freed twice. The slots need no free of
// their own, being part of the record.
void owned_blocks_free(owned_blocks *blocks) {
    if (!blocks) return;
    for (int i = 0; i < blocks->count; i++) mem_free(blocks->blocks[i]);
    mem_free(blocks);
}

// Title, texts and labels are stored as pointers, not copied; those on the heap belong in blocks
// so that they last as long as the dialog.
void message_box(terminal *term, owned_blocks *blocks, const char *title, int alignment, ...) {
    va_list args;
    va_start(args, alignment);
    const char **pieces;
    if (alignment & ALIGN_PIECES) {
        int count = 0, capacity = 4;
        pieces = static_cast<const char **>(mem_alloc(capacity * static_cast<long>(sizeof(char *))));
        for (const char *piece; (piece = va_arg(args, const char *));) {
            // One slot stays free for the closing null: with capacity 4, the array doubles before
            // the fourth piece is stored.
            if (count + 1 >= capacity) {
                if (capacity > INT_MAX / 2 / static_cast<int>(sizeof(char *))) too_large_block(__FILE__, __LINE__);
                capacity *= 2;
                pieces = static_cast<const char **>(mem_realloc(pieces, capacity * static_cast<long>(sizeof(char *))));
            }
            pieces[count++] = piece;
        }
        pieces[count] = nullptr;
    } else {
        pieces = static_cast<const char **>(mem_alloc(2 * static_cast<long>(sizeof(char *))));
        // A single text has no null after it in the arguments; an extra one would be taken for the
        // user data.
        pieces[0] = va_arg(args, const char *);
        pieces[1] = nullptr;
    }
    void *user_data = va_arg(args, void *);
    int buttons = va_arg(args, int);
    if (buttons < 0 || buttons > 0xFFFF) internal_error("message_box: bad button count %d", buttons);

    dialog_spec *spec = new_dialog_spec(buttons);
    spec->title = title;
    spec->layout = message_box_layout;
    spec->user_data = pieces;
    spec->user_data2 = user_data;
    spec->alignment = alignment;
    int kept = 0;
    for (int i = 0; i < buttons; i++) {
        const char *label = va_arg(args, const char *);
        button_function function = va_arg(args, button_function);
        int flags = va_arg(args, int);
        // The skip comes after all three arguments are read, or the next button would start at the
        // wrong one. Kept buttons close ranks: with the second of three left out, the others fill
        // items 0 and 1.
        if (!label) continue;
        dialog_item_spec *item = &spec->items[kept++];
        item->kind = DIALOG_BUTTON;
        item->group = flags;
        item->function = message_box_button;
        item->user_data = reinterpret_cast<void *>(function);
        item->label = label;
    }
    va_end(args);
    // The list is created here if the caller passed none; from now on the spec and the array of
    // texts live as long as the dialog.
    owned_blocks_add(&blocks, spec, pieces, nullptr);
    open_dialog(term, spec, blocks);
}

void show_config_write_error(terminal *term, int error) {
    // Of the two nulls after the reason, the first ends the pieces and the second is the user
    // data. The null after the label means that the button only closes the box.
    message_box(term, nullptr, text_ref(T_CONFIG_ERROR), 1 | 0x80, text_ref(T_UNABLE_TO_WRITE_TO_CONFIG_FILE), ": ",
                std::strerror(error), nullptr, nullptr, 1, text_ref(T_CANCEL), nullptr, 1 | 2);
}
