// The list editor's model: walking the shown items of a list or tree,
// inserting, replacing, deleting and moving items, and the selections.
#include "menus/list_editor.h"

#include "core/ui_texts.h"
#include "core/zivra.h"
#include "terminal/dialog.h"
#include "terminal/message_box.h"

namespace {

// Yields the flag bit itself, not 0 or 1, so use it as a truth value only; is_open_folder below
// gives a plain 0 or 1.
int is_folder(const list_entry *e) { return e->flags & list_item_folder; }
int is_open_folder(const list_entry *e) { return is_folder(e) && (e->flags & list_item_open); }

// The first item after the folder's contents.
list_entry *after_contents(const list_manager *lm, list_entry *folder) {
    // Items stand in one ring in tree order, so a folder's contents are the run of deeper items
    // right behind it. With depths 0, 1, 2, 0 the call on the first item returns the fourth. The
    // head ends the walk when the folder comes last.
    list_entry *p = folder->next;
    while (p != lm->head && p->depth > folder->depth) p = p->next;
    return p;
}

// Passing the head as before appends at the end of the ring. The links of before are changed last
// because its old prev is still needed for the first and third lines.
void link_before(list_entry *item, list_entry *before) {
    item->prev = before->prev;
    item->next = before;
    before->prev->next = item;
    before->prev = item;
}

// 1 when item lies in the block first..last.
int block_holds(list_entry *first, list_entry *last, list_entry *item) {
    // The item is compared before the end test, so last itself counts as inside. Last must be
    // reachable from first, or a missing item would keep the loop running.
    for (list_entry *p = first;; p = p->next) {
        if (p == item) return 1;
        if (p == last) return 0;
    }
}

// Keeps the cursor on screen after items moved around it: current stays
// where it is and top follows it.
void fit_view_to_current(list_manager *lm) {
    // An index of -1 means that a closed folder now hides the item. A hidden top, or a current
    // above top, puts current on the first row; a hidden current sends both to the head.
    int top_index = visible_item_index(lm, lm->top);
    int current_index = visible_item_index(lm, lm->current);
    if (top_index < 0 || current_index < 0 || current_index < top_index) {
        lm->top = lm->current;
        lm->current_row = 0;
        if (current_index < 0) {
            lm->top = lm->current = lm->head;
        }
        return;
    }
    lm->current_row = current_index - top_index;
    // With height 10, top at index 3 and current at index 15, the row starts as 12; three steps of
    // top bring it to 9, the last row.
    while (lm->current_row > lm->height - 1 && lm->current_row > 0) {
        lm->top = next_visible_item(lm, lm->top);
        lm->current_row--;
    }
}

} // namespace

// Only the pointer is compared and item is never read, so callers can ask about an item that may
// have been freed while a dialog was open.
int list_holds(const list_manager *lm, const list_entry *item) {
    const list_entry *p = lm->head;
    do {
        if (p == item) return 1;
        p = p->next;
    } while (p != lm->head);
    return 0;
}

// A closed folder is stepped over together with its contents. After the last shown item the result
// is the head, which the walks below use as their end mark.
list_entry *next_visible_item(const list_manager *lm, list_entry *item) {
    if (!lm->is_tree || !is_folder(item) || is_open_folder(item)) return item->next;
    return after_contents(lm, item);
}

list_entry *prev_visible_item(const list_manager *lm, list_entry *item) {
    if (!lm->is_tree) return item->prev;
    // The head gets limit 0, so the climb below ends at a top-level item instead of going on to
    // the head.
    int limit = item == lm->head ? 0 : item->depth;
    // A previous item that is no deeper is the parent or a shown neighbour, so no closed folder
    // can hide it.
    if (item->depth >= item->prev->depth) return item->prev;
    list_entry *candidate = item->prev;
    // The item before is deeper, so it may be hidden. The climb through its parents keeps the
    // outermost closed folder, since that is the one on screen. From a depth 2 item inside a
    // closed depth 1 folder in an open depth 0 folder, the answer is the depth 1 folder; with no
    // closed folder it is the item before. This relies on correct parent links.
    for (list_entry *x = item->prev; x; x = x->parent) {
        if (is_folder(x) && !is_open_folder(x)) candidate = x;
        if (x->depth <= limit) break;
    }
    return candidate;
}

list_entry *last_visible_item(const list_manager *lm) { return prev_visible_item(lm, lm->head); }

int visible_item_count(const list_manager *lm) {
    int n = 0;
    list_entry *x = lm->head;
    do {
        n++;
        x = next_visible_item(lm, x);
    } while (x != lm->head);
    return n;
}

// Gives -1 for an item hidden in a closed folder as well as for one that is not in the list;
// fit_view_to_current relies on this.
int visible_item_index(const list_manager *lm, list_entry *item) {
    int n = 0;
    list_entry *x = lm->head;
    do {
        if (x == item) return n;
        n++;
        x = next_visible_item(lm, x);
    } while (x != lm->head);
    return -1;
}

// Gives at least 1, because the top row is counted before any test.
int filled_row_count(const list_manager *lm) {
    int rows = 0;
    list_entry *x = lm->top;
    do {
        rows++;
        x = next_visible_item(lm, x);
    } while (rows < lm->height && x != lm->head);
    return rows;
}

void recompute_current_row(list_manager *lm) {
    int row = 0;
    list_entry *x = lm->top;
    while (x != lm->current) {
        x = next_visible_item(lm, x);
        row++;
        if (x == lm->top) return; // current is not shown from top: keep the row
    }
    lm->current_row = row;
}

int folder_has_contents(const list_manager *lm, list_entry *item) {
    // The head test matters for an empty folder at the end of the list, where the next item is the
    // head and not a child.
    return lm->is_tree && is_folder(item) && item->next != lm->head && item->next->depth > item->depth;
}

// Closing a folder calls this. list_move_selected walks shown items only, so a mark left inside
// would be passed over unseen and show up again when the folder opens.
void clear_selection_inside(const list_manager *lm, list_entry *folder) {
    for (list_entry *p = folder->next; p != lm->head && p->depth > folder->depth; p = p->next)
        p->flags &= static_cast<uint8_t>(~list_item_selected);
}

void list_unselect_all(list_manager *lm) {
    list_entry *p = lm->head;
    do {
        p->flags &= static_cast<uint8_t>(~list_item_selected);
        p = p->next;
    } while (p != lm->head);
}

void list_insert_new_item(dialog_window *, void *after, list_entry *item, list_manager *lm) {
    list_entry *a = static_cast<list_entry *>(after);
    // The list may have been read again while the dialog was open.
    if (!list_holds(lm, a)) a = lm->head;
    // The cursor can be as outdated as the insert position, and the steps below read its links, so
    // the view is reset before anything is linked.
    if (!list_holds(lm, lm->current)) list_manager_reset_view(lm);
    // The new item goes before the next shown item: behind the whole contents of a closed folder,
    // but as the first child of an open one.
    link_before(item, next_visible_item(lm, a));
    // Behind an open folder of depth 2 the item becomes its child at depth 3; behind a closed one
    // it is a sibling at depth 2.
    if (a == lm->head || (lm->is_tree && is_open_folder(a))) {
        item->parent = a;
        item->depth = a->depth + 1;
    } else {
        item->parent = a->parent;
        item->depth = a->depth;
    }
    if (!lm->is_tree) {
        item->depth = 0;
        item->parent = lm->head;
    }
    // When the cursor still stands on the item inserted after, this step lands on the new item. If
    // the row runs off the bottom, top moves down one item instead.
    lm->current = next_visible_item(lm, lm->current);
    if (++lm->current_row > lm->height - 1) {
        lm->current_row = lm->height - 1;
        lm->top = next_visible_item(lm, lm->top);
    }
    lm->changed = 1;
    list_redraw(lm);
}

void list_replace_edited_item(dialog_window *, void *target, list_entry *item, list_manager *lm) {
    list_entry *t = static_cast<list_entry *>(target);
    // The edited copy goes in place of the item unless the list was read
    // again meanwhile and the item is gone.
    if (list_holds(lm, t)) lm->copy_item(item, t);
    // The edited item was never linked into the list, so it is freed here whether or not its
    // fields were copied. The target keeps its own place and links.
    lm->delete_item(item);
    lm->changed = 1;
    list_redraw(lm);
}

void list_delete_entry(list_manager *lm, list_entry *item) {
    // The delete question may be answered after the list has changed, so the item is looked up
    // again before it is read.
    if (item == lm->head || !list_holds(lm, item)) return;
    // Each delete unlinks the item behind the folder, so item->next moves on by itself until the
    // folder is empty.
    if (folder_has_contents(lm, item))
        while (item->next != lm->head && item->next->depth > item->depth) lm->delete_item(item->next);
    if (lm->current == item) {
        // The cursor has to leave the item before it is freed, because these steps read its links.
        // The next item takes over the same row.
        if (item->next != lm->head) {
            // The first row may be the deleted item itself: the one that
            // takes its place goes there.
            if (lm->top == item) lm->top = item->next;
            lm->current = item->next;
        } else {
            // The last item has no successor, so the cursor goes up. On the first row top must go
            // up with it; elsewhere the row number drops by one.
            if (lm->current_row == 0)
                lm->top = prev_visible_item(lm, lm->top);
            else
                lm->current_row--;
            lm->current = prev_visible_item(lm, lm->current);
        }
        lm->delete_item(item);
    } else {
        lm->delete_item(item);
        // The cursor or top may have been among the contents just freed, so neither is kept.
        lm->current = lm->top = lm->head;
        lm->current_row = 0;
    }
    lm->changed = 1;
    list_redraw(lm);
}

int list_move_selected(list_manager *lm) {
    int count = 0, top_moved = 0;
    list_entry *head = lm->head;
    // d is the item behind which the next block goes. It starts at the cursor, which stays in
    // place: if marked, it is only unmarked and counted.
    list_entry *d = lm->current;
    if (d->flags & list_item_selected) {
        d->flags &= static_cast<uint8_t>(~list_item_selected);
        count++;
    }
    for (list_entry *x = head->next; x != head;) {
        list_entry *n = next_visible_item(lm, x);
        int selected = x->flags & list_item_selected;
        // A folder that encloses the cursor cannot move into itself. It loses its mark and is
        // counted, but stays where it is.
        int encloses_current = 0;
        if (lm->is_tree)
            for (list_entry *p = lm->current; p; p = p->parent)
                if (p == x) encloses_current = 1;
        if (encloses_current || !selected) {
            if (selected) {
                x->flags &= static_cast<uint8_t>(~list_item_selected);
                count++;
            }
            x = n;
            continue;
        }
        // An open folder moves with its whole contents and stays open.
        if (lm->is_tree && is_open_folder(x)) n = after_contents(lm, x);
        list_entry *p = x->prev;
        // x to last is the block to move. For a closed folder n already lies behind the hidden
        // contents, so they travel along too.
        list_entry *last = n->prev;
        list_entry *b = next_visible_item(lm, d);
        if (x == lm->top && n != head) {
            lm->top = n;
            top_moved = 1;
        }
        if (lm->is_tree) {
            list_entry *parent;
            int depth;
            if (d == head || is_open_folder(d)) {
                parent = d;
                depth = d->depth + 1;
            } else {
                parent = d->parent;
                depth = d->depth;
            }
            // All depths in the block shift by the same amount. A folder at depth 0 with a child
            // at 1, put into an open folder of depth 2, becomes 3 and the child 4. Only x gets a
            // new parent, since the inner parent links point inside the block.
            int change = depth - x->depth;
            for (list_entry *q = x;; q = q->next) {
                q->depth += change;
                if (q == last) break;
            }
            x->parent = parent;
        }
        // No relinking when the target position is at the block's start, right behind it or inside
        // it; cutting the block out would then break the ring.
        if (b != x && last->next != b && !block_holds(x, last, b)) {
            p->next = n;
            n->prev = p;
            list_entry *bp = b->prev;
            bp->next = x;
            x->prev = bp;
            last->next = b;
            b->prev = last;
        }
        // Marks inside the block go too, so its members do not move again on their own. A block
        // moved further down is met again by the walk, and the cleared mark keeps it in place.
        for (list_entry *q = x;; q = q->next) {
            q->flags &= static_cast<uint8_t>(~list_item_selected);
            if (q == last) break;
        }
        // Later blocks go behind this one, which keeps their order: in a flat list with the cursor
        // on A and marks on C and E, the result begins A, C, E.
        d = x;
        count++;
        x = n;
    }
    if (top_moved) {
        lm->current = lm->top;
        lm->current_row = 0;
    } else {
        fit_view_to_current(lm);
    }
    if (count) {
        lm->changed = 1;
        list_redraw(lm);
    }
    return count;
}

int list_manager_open(list_manager *lm, list_entry *head, terminal *term, session *ses) {
    if (lm->is_open) {
        message_box(term, nullptr, text_ref(T_INFO), ALIGN_CENTER, lm->already_open_text, nullptr, 1, text_ref(T_OK),
                    nullptr, BUTTON_ENTER | BUTTON_ESCAPE);
        return 1;
    }
    lm->head = head;
    lm->is_open = 1;
    // Only the first opening sets the cursor. Later ones keep the old current and top, so a client
    // that frees items in between must reset the view first.
    if (!lm->current) {
        lm->current = lm->top = head;
        lm->current_row = 0;
        lm->manager_window = nullptr;
    }
    list_manager_open_window(lm, term, ses);
    return 0;
}

void list_manager_reset_view(list_manager *lm) {
    lm->current = lm->top = lm->head;
    lm->current_row = 0;
    if (lm->manager_window) list_redraw(lm);
}

list_entry *search_list(list_entry *start, const char *text, int direction,
                        int (*matches)(list_entry *, const char *)) {
    list_entry *e = start;
    do {
        // Stepping before testing makes start the last candidate. The continue below still reaches
        // the loop condition, so a search that starts on the head ends as well.
        e = direction == 1 ? e->next : e->prev;
        if (e->depth < 0) continue;
        if (matches(e, text)) return e;
    } while (e != start);
    return nullptr;
}

text_reference edit_dialog_title(int is_new, text_reference edit_title, text_reference add_title) {
    text_reference title;
    if (is_new == 0)
        title = edit_title;
    else if (is_new == 1)
        title = add_title;
    else
        internal_error("Unsupported dialog title.\n");
    return title;
}
