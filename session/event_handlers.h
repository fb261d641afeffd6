// The script event attributes of an element, a link or a form control.
#ifndef ZIVRA_SESSION_EVENT_HANDLERS_H
#define ZIVRA_SESSION_EVENT_HANDLERS_H

// Thirteen owned texts, each NULL when the attribute is absent.  Owners hold
// a pointer, NULL when the element gave none of them.
struct event_handlers {
    char *onmousemove, *onmouseover, *onmouseout, *onmousedown, *onmouseup, *onclick, *ondblclick;
    char *onblur, *onfocus, *onchange, *onkeypress, *onkeyup, *onkeydown;
};
constexpr int event_handler_count = 13;

void ensure_event_handlers(event_handlers **slot);
void free_event_handlers(event_handlers *record);
// 0 when equal (two NULL records are equal), 1 otherwise.
int compare_event_handlers(const event_handlers *a, const event_handlers *b);
// Stores NULL or a deep copy; the slot's old record is not freed.
void copy_event_handlers(event_handlers **slot, const event_handlers *source);

#endif
