// The links of a text-mode document in number order, with the first and
// last link that touches each line.
#ifndef ZIVRA_FORMAT_LINK_ORDER_H
#define ZIVRA_FORMAT_LINK_ORDER_H

struct formatted_document;

void order_links_by_line(formatted_document *document);

#endif
