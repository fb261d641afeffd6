// Tag soup from a fixed mix of fragments: every reader must stay inside the
// text and free what it made, whatever the order of the pieces.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "html/head_scan.h"
#include "html/image_maps.h"
#include "terminal/message_box.h"
#include "tests/html/html_fixture.h"

namespace {

// Start and end tags are listed singly, so they meet in the wrong order or without a partner. Open
// quotes, comment starts and a lone < can swallow the fragments behind them.
const char *const fragments[] = {
    "<p>", "</p>", "<b>", "</b>", "<a href=x>", "</a>", "<a name=n>", "<ul>", "<li>", "</ul>", "<ol type=I>",
    "<dl>", "<dt>", "<dd>", "</dl>", "<pre>", "</pre>", "\t", "\r\n", "  ", "word", "&amp;", "&#", "&#65;",
    "<", ">", "'", "\"", "<!--", "-->", "<!x>", "<?", "<select>", "<option value=v>", "<optgroup label=g>",
    "</select>", "<select multiple name=m>", "<textarea rows=2>", "</textarea>", "<form action=f>", "</form>",
    "<input>", "<input type=image src=i>", "<button>", "</button>", "<table>", "<tr>", "<td>", "<th>",
    "</table>", "<frameset cols=*,20%>", "<frame src=s>", "</frameset>", "<iframe src=i>", "<img src=a alt>",
    "<img usemap=#m ismap>", "<object data=o>", "</object>", "<embed src=e>", "<hr size=1>", "<br>", "<h2>",
    "</h2>", "<center>", "<font size=+1 color=red>", "</font>", "<script>", "</script>", "<style>", "<title>",
    "</title>", "<meta http-equiv=Refresh content='1;url=u'>", "<map name=m>", "<area href=h alt=a>", "</map>",
    "<base href=b/>", "<link rel=x href=l>", "<noframes>", "\x01", "<sub>", "<sup>", "<invert>", "<div align=center>",
};

TEST_F(HtmlTest, TagSoupNeverLeavesTheText) {
    uint32_t seed = 12345;
    auto next = [&seed] {
        // A linear congruential generator that wraps at 32 bits. The low bits of such a generator
        // repeat after a few steps, so the upper 16 are used. The fixed seed makes a failing round
        // come back in the next run.
        seed = seed * 1103515245u + 12345u;
        return seed >> 16;
    };
    const size_t count = sizeof fragments / sizeof fragments[0];
    for (int round = 0; round < 300; round++) {
        std::string html;
        int pieces_in_round = 1 + static_cast<int>(next() % 40);
        for (int i = 0; i < pieces_in_round; i++) html += fragments[next() % count];
        // A block of exactly the text and its NUL, so that a reader that
        // passes the end is caught by the address sanitizer.
        std::vector<char> buffer(html.begin(), html.end());
        buffer.push_back(0);
        // push_back may leave spare room behind the NUL, where a read past the end would go
        // unnoticed.
        buffer.shrink_to_fit();
        const char *start = buffer.data();
        const char *end = start + html.size();
        // The settings change with periods of 3, 2, 5, 4 and 7 rounds, so they meet in ever new
        // mixtures over the 300 rounds.
        graphics_mode = round % 3 == 0;
        options.display_images = round % 2;
        options.frames = round % 5 != 0;
        options.tables = round % 4 == 0;
        make_stack("http://host/dir/page.html");
        // These globals point into this round's buffer, which is freed when the round ends, so
        // they must be set anew before each parse.
        document_source_start = start;
        document_source_end = end;
        reset_form_lookup();
        parse_html_range(start, end, on_text, on_break, on_special, this, round % 7 ? nullptr : "\nRefresh: 2");
        int bases = 0;
        // The list's head has another type than the elements, so the walk compares plain addresses
        // and stops before it would read the head as an element.
        for (open_element *e = top_element(); static_cast<void *>(e) != &html_stack; e = e->next)
            bases += e->stop_mark == stop_part_base;
        ASSERT_EQ(bases, 1) << html; // elements may stay open, but the part's base survives

        char *header = new_growing_string();
        int header_length = 0;
        // These start as null because a page need not set them; below, only those that were set
        // are freed.
        char *title = nullptr, *background = nullptr, *bgcolor = nullptr;
        event_handlers *events = nullptr;
        scan_html_head(start, end, &header, &header_length, &title, &background, &bgcolor, &events);
        for (char *t : {header, title, background, bgcolor})
            if (t) mem_free(t);
        free_event_handlers(events);

        menu_entry *menu;
        owned_blocks *blocks;
        // Zero means success, and only then do menu and blocks hold something. Both are
        // uninitialised before the call, so after a failure there is nothing to free.
        if (!scan_image_map(nullptr, start, end, "m", &menu, &blocks, "http://host/", "", 0, 0, 0, round % 2))
            owned_blocks_free(blocks);
        // The parse handed these form fields over to the fixture, and clearing the vector would
        // only drop the pointers.
        for (form_field *f : fields) free_form_field(f);
        fields.clear();
        out.clear();
        pieces.clear();
        specials.clear();
    }
    graphics_mode = 0;
}

} // namespace
