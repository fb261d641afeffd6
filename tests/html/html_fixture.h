// A recording formatter for parser tests: text pieces with the formatting of
// the top element, line breaks as '\n', and the special items.
#ifndef ZIVRA_TESTS_HTML_FIXTURE_H
#define ZIVRA_TESTS_HTML_FIXTURE_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/event_loop.h"
#include "core/format_options.h"
#include "core/zivra.h"
#include "html/element_stack.h"
#include "html/forms.h"
#include "html/frames.h"
#include "html/html_parser.h"
#include "html/images.h"
#include "html/neighbours.h"
#include "html/select_textarea.h"
#include "html/event_handlers.h"

// Runs the HTML parser over a string and records what it hands to its callbacks, so that tests can
// compare plain strings and vectors. parse() passes the fixture itself as the state pointer:
// on_text fills out and pieces, on_break adds to out, and on_special fills specials, fields and
// framesets. The parser works on globals, so SetUp points them at this object and builds the
// element stack before each test. TearDown frees what was collected, puts the globals back and
// compares the number of live blocks with the one SetUp took.
struct recorded_piece {
    std::string text;
    int flags;
    std::string link;
    std::string target;
    int align;
    int left_margin;
    int font_size;
    form_field *control;
};

class HtmlTest : public testing::Test {
  protected:
    format_options options{};
    std::string out;
    std::vector<recorded_piece> pieces;
    std::vector<std::string> specials;
    // The fixture owns these records. A test that frees one itself must also take it out of the
    // vector, or TearDown frees it a second time.
    std::vector<form_field *> fields;
    std::vector<frameset_layout *> framesets;
    std::vector<std::string> frames;
    // The answer to special_real_document. With 0 the parser does a measuring pass, and
    // special_field_store then gets NULL even when store is set.
    int real_document = 1;
    // Where a real document's controls are made; NULL makes each its own block.
    form_field_store *store = nullptr;
    long live_blocks = 0;

    void SetUp() override {
        options.width = 80;
        options.height = 25;
        options.color_mode = 3;
        options.tables = 1;
        options.frames = 1;
        options.auto_refresh = 1;
        parse_options = &options;
        graphics_mode = 0;
        table_nesting_level = 0;
        part_margin = 0;
        // Counted before make_stack allocates, so the stack's own blocks belong to the balance
        // that TearDown checks.
        live_blocks = dbg_live_blocks();
        make_stack("http://host/dir/page.html");
    }

    // A derived class that holds blocks of its own has to free them before it calls this, since
    // the last step here counts what is still live.
    void TearDown() override {
        clear_html_stack_for_tests();
        // Fields go before the store: a record made in the store lies in the store's blocks, and
        // it may still hold texts set later that have to be freed through it.
        for (form_field *f : fields) free_form_field(f);
        free_form_field_store(store);
        for (frameset_layout *f : framesets) {
            for (int i = 0; i < f->count; i++) {
                if (f->entries[i].name) mem_free(f->entries[i].name);
                if (f->entries[i].url) mem_free(f->entries[i].url);
            }
            if (f->onload) mem_free(f->onload);
            mem_free(f);
        }
        // The form context and the lookup position outlive a parse, so they are dropped before the
        // next test brings another string.
        free_form_context();
        reset_form_lookup();
        parse_options = &default_format_options;
        graphics_mode = 0;
        document_source_start = document_source_end = nullptr;
        EXPECT_EQ(dbg_live_blocks(), live_blocks) << "blocks leaked";
    }

    // The formatter's bottom element and the base element of a part.
    void make_stack(const char *url) {
        // Dropping the earlier stack lets a test call this again between parses. The width and
        // margins are copied from options here, so a later change to options does not reach
        // elements that already exist.
        clear_html_stack_for_tests();
        open_element *e = mem_calloc_record(open_element);
        e->font_size = 3;
        e->base_url = new_shared_text(url);
        e->para.width = options.width;
        e->para.left_margin = e->para.right_margin = options.margin;
        e->para.definition_margin = options.margin;
        e->line_breaks = 1;
        e->stop_mark = stop_here;
        e->link_color[2] = 0xFF;
        add_to_list(html_stack, e);
        // The push puts a second element on top, so the mark set through top_element() lands on
        // that one and the bottom element keeps stop_here.
        push_open_element();
        top_element()->stop_mark = stop_part_base;
    }


    // Formatting is read from the top element at the moment of the call and copied into the
    // record, because the element may be gone when the test looks. The result is the text's width,
    // with a character reference counted as one: a bracketed "Go" with a non-breaking space on
    // either side gives 6.
    static int on_text(void *state, const char *text, int length) {
        HtmlTest *t = static_cast<HtmlTest *>(state);
        open_element *e = top_element();
        t->out.append(text, static_cast<size_t>(length));
        t->pieces.push_back({std::string(text, static_cast<size_t>(length)), e->text_flags,
                             e->link ? e->link : "", e->target ? e->target : "", e->para.align,
                             e->para.left_margin, e->font_size, e->form_control});
        int n = 0;
        for (int i = 0; i < length; i++) {
            if (text[i] == '&') {
                // A reference may have up to nine characters between the ampersand and the
                // semicolon. Without a semicolon in that reach, the ampersand counts as an
                // ordinary character.
                int j = i + 1;
                while (j < length && text[j] != ';' && j - i < 10) j++;
                if (j < length && text[j] == ';') i = j;
            }
            n++;
        }
        return n;
    }
    static void on_break(void *state) { static_cast<HtmlTest *>(state)->out += '\n'; }
    // Codes that need an answer return from inside the switch; the others fall out of it, are
    // added to specials and return NULL.
    static void *on_special(void *state, int code, void *arg) {
        HtmlTest *t = static_cast<HtmlTest *>(state);
        std::string s = std::to_string(code) + ":";
        switch (code) {
        case special_anchor:
        case special_script:
        case special_base: s += arg ? static_cast<char *>(arg) : "(null)"; break;
        case special_form_field: t->fields.push_back(static_cast<form_field *>(arg)); break;
        case special_xlat_table: t->specials.push_back(s); return nullptr;
        case special_real_document: return reinterpret_cast<void *>(static_cast<intptr_t>(t->real_document));
        case special_field_store: return t->real_document ? t->store : nullptr;
        case special_frameset: {
            frameset_params *p = static_cast<frameset_params *>(arg);
            int n = p->columns * p->rows;
            // Layout and entries share one block. The fill position, names and URLs are not set
            // here, so the code relies on the block being zeroed.
            frameset_layout *f = static_cast<frameset_layout *>(
                mem_calloc(static_cast<long>(sizeof(frameset_layout) + sizeof(frameset_entry) * n)));
            f->count = n;
            f->columns = p->columns;
            f->rows = p->rows;
            for (int i = 0; i < n; i++) {
                // Entries run row by row: with 3 columns, entry 4 is column 1 of row 1.
                f->entries[i].width = p->column_widths[i % p->columns];
                f->entries[i].height = p->row_heights[i / p->columns];
            }
            for (int i = 0; i < p->columns; i++) s += (i ? "," : "") + std::to_string(p->column_widths[i]);
            s += "/";
            for (int i = 0; i < p->rows; i++) s += (i ? "," : "") + std::to_string(p->row_heights[i]);
            s += p->parent ? " nested" : "";
            t->framesets.push_back(f);
            t->specials.push_back(s);
            return f;
        }
        case special_frame: {
            frame_params *p = static_cast<frame_params *>(arg);
            s += std::string(p->name) + "=" + p->url;
            frameset_layout *f = p->frameset;
            // Moves on to the next cell and wraps after the last column. Once the rows are full
            // the position stays put, so surplus frames change nothing.
            if (f->fill_row < f->rows && ++f->fill_column == f->columns) f->fill_column = 0, f->fill_row++;
            break;
        }
        case special_image: {
            image_spec *i = static_cast<image_spec *>(arg);
            s += std::string(i->url) + " w" + std::to_string(i->width) + " a" + std::to_string(i->align);
            // The map URL is handed over with the call and must be freed here; the image's own URL
            // is not.
            if (i->map_url) s += std::string(" map ") + i->map_url, mem_free(i->map_url);
            break;
        }
        case special_nowrap: s += std::to_string(reinterpret_cast<intptr_t>(arg)); break;
        case special_refresh: {
            refresh_request *r = static_cast<refresh_request *>(arg);
            s += std::string(r->url ? r->url : "(null)") + "|" + std::to_string(r->delay);
            break;
        }
        case special_rule: {
            horizontal_rule *r = static_cast<horizontal_rule *>(arg);
            s += std::to_string(r->size) + "x" + std::to_string(r->width);
            break;
        }
        }
        t->specials.push_back(s);
        return nullptr;
    }

    void parse(const char *html, const char *header = nullptr) {
        // These globals go on pointing into html after the call, until the next parse or TearDown.
        // What was recorded before is kept, so a second parse appends to it.
        document_source_start = html;
        document_source_end = html + std::strlen(html);
        parse_html_range(html, document_source_end, on_text, on_break, on_special, this, header);
    }

    std::string parsed(const char *html) {
        parse(html);
        return out;
    }

    // The first piece that is the text; an empty record when there is none.
    const recorded_piece *piece(const std::string &text) const {
        // A test that looks for a missing text fails on values like flags -1 instead of reading
        // through NULL.
        static const recorded_piece none = {"(none)", -1, "(none)", "(none)", -1, -1, -1, nullptr};
        for (const recorded_piece &p : pieces)
            if (p.text == text) return &p;
        return &none;
    }

    std::string all_specials() const {
        std::string s;
        for (const std::string &x : specials) s += (s.empty() ? "" : " ") + x;
        return s;
    }
};

#endif
