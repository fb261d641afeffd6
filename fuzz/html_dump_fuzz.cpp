// What -dump does with a page's bytes: header lines (the part before the
// first NUL, which may name a charset or a refresh) and the body go through
// the head scan, the HTML parser and the text formatter under options taken
// from the first bytes, and the result is written as a text dump.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>

#include "core/charsets.h"
#include "format/format_entry.h"
#include "format/formatted_document.h"
#include "fuzz/fuzz_support.h"
#include "net/document_cache.h"
#include "session/text_dump.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static int sink = open("/dev/null", O_WRONLY | O_CLOEXEC);
    fuzz::quiet_errors();
    fuzz::leak_check leaks;
    fuzz::input in(data, size);
    unsigned a = in.byte(), b = in.byte();
    format_options options{};
    options.width = 10 + static_cast<int>(in.pick(240));
    options.height = 25;
    options.y = 1;
    options.kind = a & 1 ? format_kind_plain_text : format_kind_html;
    options.numbered_links = a >> 1 & 1;
    options.tables = a >> 2 & 1;
    options.auto_refresh = a >> 3 & 1;
    options.hard_assume = a >> 4 & 1;
    options.table_order = a >> 5 & 1;
    options.image_names = a >> 6 & 1;
    options.margin = static_cast<int>(b % 10);
    options.terminal_code_page = b & 0x10 ? codepage_utf8 : static_cast<int>(in.pick(codepage_count));
    options.assumed_code_page = static_cast<int>(in.pick(codepage_count));
    options.text_color = 0xBFBFBF;
    options.link_color = 0xFFFFFF;
    options.visited_color = 0x00FFFF;
    std::string header = "HTTP/1.0 200 OK\r\n" + in.piece('\0');
    std::string body = in.rest();

    char url[] = "http://example.com/dir/page.html";
    cached_document source{};
    source.url = url;
    source.header = header.data();
    formatted_document *document = new_formatted_document(&options);
    format_document_source(&source, body.data(), body.data() + body.size(), document, b >> 5 & 1);
    write_text_dump(document, sink);
    free_formatted_document(document);
    free_xlat_tables();
    leaks.verify("a page");
    return 0;
}
