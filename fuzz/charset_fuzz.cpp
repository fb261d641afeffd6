// Text in every code page: the document's page chosen from header lines,
// conversion into the terminal's page with entities expanded, and the
// upper-casing and matching that searches use.
#include <cstdint>

#include "core/charsets.h"
#include "core/document_charset.h"
#include "core/format_options.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::quiet_errors();
    fuzz::leak_check leaks;
    fuzz::input in(data, size);
    int terminal = static_cast<int>(in.pick(codepage_count));
    int assumed = static_cast<int>(in.pick(codepage_count));
    unsigned flags = in.byte();
    std::string header = in.piece('\0');
    std::string text = in.rest();

    format_options options{};
    options.terminal_code_page = terminal;
    options.kind = flags & 1 ? format_kind_plain_text : format_kind_html;
    int page = -1, status = 0;
    xlat_table *table =
        select_document_charset(header.c_str(), terminal, assumed, &page, &status, static_cast<int>(flags >> 1 & 1));
    char *converted = convert_text(table, text.data(), static_cast<int>(text.size()), flags & 4 ? nullptr : &options);
    char *upcased = to_upcased_utf8(converted, terminal);
    utf8_match_upcased(upcased, header.c_str());
    char *pattern = utf8_upcase(header.c_str());
    utf8_match_upcased(upcased, pattern);
    upcase_in_codepage(&converted, terminal);
    mem_free(pattern);
    mem_free(upcased);
    mem_free(converted);
    // A single entity, and the name of a page, as a page and the user give them.
    entity_text(header.data(), static_cast<int>(header.size()), terminal);
    parse_numeric_entity(header.data(), static_cast<int>(header.size()));
    find_codepage(header.c_str());
    free_xlat_tables();
    leaks.verify("a text conversion");
    return 0;
}
