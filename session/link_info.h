// The document and header information boxes.
#ifndef ZIVRA_SESSION_LINK_INFO_H
#define ZIVRA_SESSION_LINK_INFO_H

struct session;

void show_document_info(session *ses);
void show_header_info(session *ses);

#endif
