// The HTML options copied into formatting options, for every unit that
// formats a document.
#ifndef ZIVRA_CORE_OPTION_HELPERS_H
#define ZIVRA_CORE_OPTION_HELPERS_H

#include "core/format_options.h"
#include "core/options.h"

// Every HTML option but "target in new window" goes into the formatting
// options of a document.
inline void copy_html_options(const struct html_options *from, format_options *to) {
    to->assumed_code_page = from->assume_codepage;
    to->hard_assume = from->hard_assume;
    to->tables = from->tables;
    to->frames = from->frames;
    to->images = from->images;
    to->image_names = from->image_names;
    to->margin = from->margin;
    to->numbered_links = from->numbered_links;
    to->table_order = from->table_order;
    to->auto_refresh = from->auto_refresh;
    to->font_size = from->font_size;
    to->display_images = from->display_images;
    to->image_scale = from->image_scale;
}

#endif
