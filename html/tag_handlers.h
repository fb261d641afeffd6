// The tag-table handlers for inline text, links, document colours,
// invisible elements, paragraphs, headings, rules, lists and the plain
// fallback of tables.  Each gets the tag's attribute text.
#ifndef ZIVRA_HTML_TAG_HANDLERS_H
#define ZIVRA_HTML_TAG_HANDLERS_H

// Declares one entry point per kind of element, all with the same signature, so one table of
// function pointers can hold them. A handler returns nothing, so its effect has to show in state
// kept elsewhere, and a caller can't test for failure. The attribute text is the run inside the
// tag that parse_tag points at. No zero byte marks the end of the tag, so a handler reads the text
// through the look-ups of html/tag_scanner.h, which stop at '>' or '<', rather than with plain
// string functions.
void handle_span_tag(const char *attributes);
void handle_bold_tag(const char *attributes);
void handle_italic_tag(const char *attributes);
void handle_underline_tag(const char *attributes);
void handle_quote_tag(const char *attributes);
void handle_strike_tag(const char *attributes);
void handle_fixed_tag(const char *attributes);
void handle_sub_tag(const char *attributes);
void handle_sup_tag(const char *attributes);
void handle_font_tag(const char *attributes);
void handle_invert_tag(const char *attributes);
void handle_a_tag(const char *attributes);
void handle_base_tag(const char *attributes);
void handle_body_tag(const char *attributes);
void handle_invisible_tag(const char *attributes);
void handle_script_tag(const char *attributes);
void handle_noscript_tag(const char *attributes);
void handle_br_tag(const char *attributes);
void handle_div_tag(const char *attributes);
void handle_center_tag(const char *attributes);
void handle_p_tag(const char *attributes);
void handle_hr_tag(const char *attributes);
void handle_heading_tag(const char *attributes);
void handle_blockquote_tag(const char *attributes);
void handle_address_tag(const char *attributes);
void handle_pre_tag(const char *attributes);
void handle_ul_tag(const char *attributes);
void handle_ol_tag(const char *attributes);
void handle_li_tag(const char *attributes);
void handle_dl_tag(const char *attributes);
void handle_dt_tag(const char *attributes);
void handle_dd_tag(const char *attributes);
void handle_table_tag(const char *attributes);
void handle_tr_tag(const char *attributes);
void handle_td_tag(const char *attributes);
void handle_th_tag(const char *attributes);
void handle_form_tag(const char *attributes);

// The DIV alignment rule on the top element.
void apply_div_alignment(const char *attributes);

#endif
