// The script event handlers of an element, link or form control: the 13
// event attribute texts.  The HTML parser fills them, the element stack
// copies them, the formatters attach them to links and controls.
#ifndef ZIVRA_HTML_EVENT_HANDLERS_H
#define ZIVRA_HTML_EVENT_HANDLERS_H

// Each text is owned and NULL when the attribute is absent.
struct event_handlers {
    char *onmousemove;
    char *onmouseover;
    char *onmouseout;
    char *onmousedown;
    char *onmouseup;
    char *onclick;
    char *ondblclick;
    char *onblur;
    char *onfocus;
    char *onchange;
    char *onkeypress;
    char *onkeyup;
    char *onkeydown;
};

constexpr int event_handler_count = 13;

// The attribute names with their texts, in the order of the HTML
// attributes ("onclick" first) that listings and the parser use.
struct event_attribute {
    const char *name;
    char *event_handlers::*text;
};
extern const event_attribute event_attributes[event_handler_count];

// The texts in record order, for loops.
inline char **event_handler_texts(event_handlers *h) { return &h->onmousemove; }

// A new record with no texts when the slot holds none.
void ensure_event_handlers(event_handlers **slot);
// NULL does nothing.
void free_event_handlers(event_handlers *h);
// 0 when equal (two NULL records are equal), 1 when not.
int compare_event_handlers(const event_handlers *a, const event_handlers *b);
// Stores NULL or a deep copy of the source; the slot's old record is not freed.
void copy_event_handlers(event_handlers **slot, const event_handlers *source);
// Takes over every text the source has; 1 when anything changed.
int merge_event_handlers(event_handlers **slot, const event_handlers *source);
// "onclick:go(), onmouseover:hi()": a new text, never NULL.
char *list_event_handlers(const event_handlers *h);

#endif
