// Loading a frame's document: formatting and drawing it as its pieces
// arrive, and the cache of formatted documents.
#ifndef ZIVRA_SESSION_FRAME_LOADING_H
#define ZIVRA_SESSION_FRAME_LOADING_H

#include "core/format_options.h"

struct objreq;
struct frame_data;
struct formatted_document;
struct frameset_layout;

void frame_load_callback(objreq *request, void *frame);
void format_frame(frame_data *frame);
void reformat_frame_tree(frame_data *frame);
void create_subframes(frame_data *frame, const frameset_layout *layout, const format_options *options);
// NULL while the request holds no data; reused tells whether it came from
// the cache.  A NULL frame formats without one (the dump).
formatted_document *get_formatted_document(frame_data *frame, objreq *request, const char *url,
                                           const format_options *options, int *reused = nullptr);
formatted_document *format_new_document(frame_data *frame, objreq *request, const char *url,
                                        const format_options *options, int *reused);
void release_formatted_document(formatted_document **slot);
int document_fully_loaded(formatted_document *document);
int document_has_changed_subresource(formatted_document *document);
int frame_tree_complete(frame_data *frame);
int formatted_document_is_current(formatted_document *document);
// A long page shows its first screen while the whole page is laid out from
// the event loop.  Pending: that layout is still going on for the frame.
int whole_layout_pending(frame_data *frame);
// For what needs the whole page (its end, a search): the rest is laid out
// now and shown in place of the first screen.
void finish_whole_layout(frame_data *frame);
// The frame lets the page go: its layout in progress is thrown away.
void drop_whole_layout(frame_data *frame);
// 2: documents cached and shown; 3: shown in frames.
int formatted_info(int what);

#endif
