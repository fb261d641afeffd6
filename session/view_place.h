// A text view keeps its place in the page's text across a new layout of the
// page: after a resize, or an option that lays it out again, the view shows
// the text that was at its top, and the current link stays if it was on the
// screen.
#ifndef ZIVRA_SESSION_VIEW_PLACE_H
#define ZIVRA_SESSION_VIEW_PLACE_H

struct frame_data;

// Before the frames are laid out again: where each view of the tree stands.
void keep_view_places(frame_data *top);
// After a frame's new layout: its view goes back to the place kept for it
// (once); a place that cannot be found leaves the view as it is.
void restore_view_place(frame_data *frame);
// Places not used by the end of the new layout are dropped, so that a later
// layout (the page still coming in, say) does not move the view.
void drop_view_places(frame_data *top);

#endif
