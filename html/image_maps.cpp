/*
 * Finds one MAP element in raw HTML and turns its usable A and AREA tags into menu entries, each
 * tied to a map_link with the area's URL, target, shape and handlers. scan_image_map first reads
 * the head for the character set, then makes one forward pass over the text: next_tag finds the
 * tags from the shared position p, and read_a_label moves p further over the text of an A. The
 * areas and their texts hang on one owned_blocks, which the caller receives together with the
 * menu, or which is freed whole on failure.
 */
#include "html/image_maps.h"

#include <string>
#include <unordered_set>

#include "core/charsets.h"
#include "core/document_charset.h"
#include "html/head_scan.h"
#include "html/neighbours.h"
#include "html/tag_scanner.h"
#include "net/url.h"
#include "terminal/menu.h"
#include "terminal/message_box.h"

namespace {

// The name points into the document and is not NUL-terminated, so the lengths must agree before
// the bytes are compared: "MAP" matches neither "MAPS" nor "/MAP".
int tag_is(const char *name, int length, const char *wanted) {
    return static_cast<int>(std::strlen(wanted)) == length && !compare_bytes_nocase(name, wanted, length);
}

// The next well-formed tag at or after p, comments and stray '<' skipped;
// 0 at the end of the text.
int next_tag(const char **p, const char *end, const char **lt, const char **name, int *length,
             const char **attributes, const char **after) {
    // Each turn returns a tag or moves *p forward, so the loop ends. On success *p is not yet past
    // the tag; the caller has to set it to *after, or the next call finds the same tag again.
    while (*p < end) {
        const char *q = static_cast<const char *>(std::memchr(*p, '<', static_cast<size_t>(end - *p)));
        if (!q) break;
        if (end - q >= 2 && (q[1] == '!' || q[1] == '?')) {
            *p = skip_html_comment(q, end);
            continue;
        }
        // A nonzero result means that no tag starts here. Only the '<' is stepped over, because a
        // real tag may begin soon after it.
        if (parse_tag(q, end, name, length, attributes, after)) {
            *p = q + 1;
            continue;
        }
        *lt = q;
        return 1;
    }
    *p = end;
    return 0;
}

int ends_a_label(const char *name, int length) {
    // Without its slash an end tag compares like a start tag, so "/A" is tested as "A".
    if (*name == '/') name++, length--;
    return tag_is(name, length, "A") || tag_is(name, length, "MAP") || tag_is(name, length, "AREA");
}

// The raw text after an A tag up to the next A, MAP or AREA tag (either
// kind), which *p is left in front of; NULL at the end of the text.
char *read_a_label(const char **p, const char *end) {
    char *label = new_growing_string();
    int length = 0;
    const char *q = *p;
    // Tags and comments are dropped while the text between them is kept, so "<B>Go</B> on" gives
    // "Go on". A '<' that starts no tag stays in the label as text.
    while (q < end) {
        const char *lt = static_cast<const char *>(std::memchr(q, '<', static_cast<size_t>(end - q)));
        if (!lt) break;
        append_bytes(&label, &length, q, static_cast<int>(lt - q));
        if (end - lt >= 2 && (lt[1] == '!' || lt[1] == '?')) {
            q = skip_html_comment(lt, end);
            continue;
        }
        const char *name, *after;
        int name_length;
        if (parse_tag(lt, end, &name, &name_length, nullptr, &after)) {
            append_char(&label, &length, '<');
            q = lt + 1;
            continue;
        }
        // The ending tag is left for the caller to read: an AREA must still become an area of its
        // own, and a /MAP must still end the map.
        if (ends_a_label(name, name_length)) {
            *p = lt;
            return label;
        }
        q = after;
    }
    // NULL stands for an unterminated label and makes the whole scan fail. A label that is merely
    // empty is returned as an empty string.
    mem_free(label);
    return nullptr;
}

int nonempty(const char *t) { return t && *t; }

// What makes two areas the same menu entry: URL, target and onclick, each
// told apart from its absence.  A map may have very many areas, so they are
// looked up rather than compared with every earlier one.
std::string area_key(const map_link *a) {
    std::string key;
    // With url "u", an empty target and no onclick, the key is "1u", "1" and "0", each followed by
    // a NUL. The digit keeps an empty text apart from a missing one, and the NUL keeps
    // neighbouring texts from running together.
    for (const char *t : {a->url, a->target, a->onclick}) {
        key += t ? '1' : '0';
        if (t) key += t;
        key += '\0';
    }
    return key;
}

} // namespace

int scan_image_map(const char *header, const char *html, const char *end, const char *map_name, menu_entry **menu,
                   owned_blocks **blocks, const char *base_url, const char *default_target, int display_code_page,
                   int assumed_code_page, int hard_assume, int graphics) {
    char *head = new_growing_string();
    int head_length = 0;
    if (header) append_text(&head, &head_length, header);
    scan_html_head(html, end, &head, &head_length, nullptr, nullptr, nullptr, nullptr);
    xlat_table *table = nullptr;
    // The head scan has added its lines to those of the HTTP header, so both take part in the
    // choice. The table is used only for alt texts, which graphics mode keeps unconverted.
    if (!graphics)
        table = select_document_charset(head, display_code_page, assumed_code_page, nullptr, nullptr, hard_assume);
    mem_free(head);

    // The array has room for one entry beyond count, kept zeroed as the end mark. A map without
    // usable areas therefore still yields a valid, empty menu.
    menu_entry *entries = mem_calloc_array(menu_entry, 1);
    int count = 0, capacity = 1;
    std::unordered_set<std::string> seen;
    const char *p = html, *lt, *name, *attributes, *after;
    int length;
    for (;;) {
        if (!next_tag(&p, end, &lt, &name, &length, &attributes, &after)) {
            mem_free(entries);
            return -1;
        }
        p = after;
        if (!tag_is(name, length, "MAP")) continue;
        // Without a map name the first MAP in the text is taken, whatever its own name.
        if (!nonempty(map_name)) break;
        char *n = attribute_value(attributes, "name");
        int found = n && !compare_texts_nocase(n, map_name);
        if (n) mem_free(n);
        if (found) break;
    }
    owned_blocks *owned = owned_blocks_make(nullptr);
    auto fail = [&] {
        owned_blocks_free(owned);
        mem_free(entries);
        return -1;
    };
    for (;;) {
        if (!next_tag(&p, end, &lt, &name, &length, &attributes, &after)) return fail();
        p = after;
        if (tag_is(name, length, "/MAP")) break;
        int is_a = tag_is(name, length, "A");
        if (!is_a && !tag_is(name, length, "AREA")) continue;
        char *label = nullptr;
        if (is_a) {
            label = read_a_label(&p, end);
            if (!label) return fail();
        } else if (char *alt = attribute_value(attributes, "alt")) {
            if (graphics) {
                label = alt;
            } else {
                label = convert_text(table, alt, static_cast<int>(std::strlen(alt)), parse_options);
                mem_free(alt);
            }
        }
        char *href = attribute_url_value(attributes, "href");
        char *url = href ? resolve_relative_url(base_url, href) : nullptr;
        if (href) mem_free(href);
        // An area without href goes on with a NULL url, since its label or handlers can still make
        // an entry. One whose href cannot be resolved is dropped.
        if (href && !url) {
            if (label) mem_free(label);
            continue;
        }
        map_link *area = mem_calloc_record(map_link);
        area->url = url;
        area->target = target_attribute(attributes);
        if (!area->target) area->target = copy_text(default_target ? default_target : "");
        owned_blocks_add(&owned, area, area->target, nullptr);
        // The argument list ends at a NULL, so url, which may be NULL, is added by itself.
        if (url) owned_blocks_add(&owned, url, nullptr);
        attribute_to_owned_blocks(attributes, "shape", &area->shape, &owned);
        attribute_to_owned_blocks(attributes, "coords", &area->coords, &owned);
        attribute_to_owned_blocks(attributes, "onclick", &area->onclick, &owned);
        attribute_to_owned_blocks(attributes, "ondblclick", &area->ondblclick, &owned);
        attribute_to_owned_blocks(attributes, "onmousedown", &area->onmousedown, &owned);
        attribute_to_owned_blocks(attributes, "onmouseup", &area->onmouseup, &owned);
        attribute_to_owned_blocks(attributes, "onmouseover", &area->onmouseover, &owned);
        attribute_to_owned_blocks(attributes, "onmouseout", &area->onmouseout, &owned);
        attribute_to_owned_blocks(attributes, "onmousemove", &area->onmousemove, &owned);
        if (label) {
            collapse_whitespace(label);
            if (!*label) {
                mem_free(label);
                label = nullptr;
            } else {
                owned_blocks_add(&owned, label, nullptr);
            }
        }
        area->label = label;

        const char *candidates[] = {area->label,       area->url,         area->onclick,     area->onmousedown,
                                    area->onmouseup,   area->ondblclick,  area->onmouseover, area->onmouseout,
                                    area->onmousemove};
        // Text mode looks only at the label, the URL and onclick; graphics mode also accepts the
        // mouse handlers. The first nonempty text names the entry.
        const int searched = graphics ? 9 : 3;
        const char *entry_label = nullptr;
        for (int i = 0; i < searched && !entry_label; i++)
            if (nonempty(candidates[i])) entry_label = candidates[i];
        if (!entry_label) continue;
        // Only text mode merges duplicates. The key is recorded after the label test, so an area
        // left out for want of a label cannot suppress a later one with the same key. Skipped
        // areas stay in owned and are freed with the rest.
        if (!graphics && !seen.insert(area_key(area)).second) continue;
        char *text = copy_text(entry_label);
        owned_blocks_add(&owned, text, nullptr);
        // Room is needed for the new entry and the end mark. Capacity goes from 1 to 2 at the
        // first entry, to 4 at the second and to 8 at the fourth.
        if (count + 2 > capacity) {
            long grown = 2L * capacity;
            // If doubling would pass the byte limit, only the room needed now is requested; if
            // that is too much as well, too_large_block is called.
            if (grown > 0x7FFFFFFF / static_cast<long>(sizeof(menu_entry))) grown = count + 2L;
            if (grown > 0x7FFFFFFF / static_cast<long>(sizeof(menu_entry))) too_large_block(__FILE__, __LINE__);
            capacity = static_cast<int>(grown);
            entries = static_cast<menu_entry *>(mem_realloc(entries, static_cast<long>(sizeof(menu_entry)) * capacity));
        }
        entries[count++] = {text, "", "", follow_map_area_hook, area, 0, 0};
        entries[count] = menu_entry{};
    }
    // The array joins the owned blocks only now, because growing may move it and an address
    // registered earlier would be stale. Until here the failure path frees it separately.
    owned_blocks_add(&owned, entries, nullptr);
    *menu = entries;
    *blocks = owned;
    return 0;
}
