// A formatted document per test, with a check that the test frees every
// block it allocated.
#ifndef ZIVRA_TESTS_FORMAT_FORMAT_FIXTURE_H
#define ZIVRA_TESTS_FORMAT_FORMAT_FIXTURE_H

#include <gtest/gtest.h>

#include <string>

#include "core/zivra.h"
#include "format/format_entry.h"
#include "format/formatted_document.h"
#include "net/document_cache.h"

class FormatTest : public testing::Test {
  protected:
    long live_blocks = 0;
    format_options options{};
    formatted_document *doc = nullptr;
    const char *what; // named in the leak message

    explicit FormatTest(const char *leak_name) : what(leak_name) {}
    void SetUp() override { live_blocks = dbg_live_blocks(); }
    void TearDown() override {
        if (doc) free_formatted_document(doc);
        doc = nullptr;
        EXPECT_EQ(dbg_live_blocks(), live_blocks) << what << " leaked";
    }
    // The characters of a line, without their attributes.
    std::string line_text(int y) {
        std::string s;
        for (int x = 0; x < doc->lines[y].length; x++) s += static_cast<char>(line_cell(doc->lines[y], x) & 0xFF);
        return s;
    }
};

// Documents formatted from HTML source at a fixed URL.
class SourceFormatTest : public FormatTest {
  protected:
    cached_document source{};
    char url[32] = {};

    SourceFormatTest(const char *leak_name, const char *page_url) : FormatTest(leak_name) {
        bounded_copy(url, page_url, sizeof url);
        source.url = url;
    }
    void format(const std::string &html, char *header = nullptr) {
        if (doc) free_formatted_document(doc);
        source.header = header;
        doc = new_formatted_document(&options);
        format_document_source(&source, html.data(), html.data() + html.size(), doc, 0);
    }
};

#endif
