// The HTTP reply: header helpers, status lines, framing split at every byte
// and the replies nginx will not send, from a scripted server.
#include <gtest/gtest.h>

#include "net/http_request.h"
#include "net/http_response.h"
#include "tests/net/http_fixture.h"

namespace {

// Copies the bytes by their explicit length, so a NUL inside the string stays part of the data.
// The allocation is the struct plus the bytes plus one, while capacity and length both name the
// byte count, so the buffer counts as full. The caller releases it with mem_free.
receive_buffer *buffer_of(const std::string &bytes) {
    receive_buffer *b = static_cast<receive_buffer *>(mem_calloc(static_cast<long>(sizeof(receive_buffer) + bytes.size() + 1)));
    b->capacity = static_cast<int>(bytes.size());
    b->length = static_cast<int>(bytes.size());
    memcpy(b->data, bytes.data(), bytes.size());
    return b;
}

// Gives the finder's result a plain int form for the tests: a positive value is the offset just
// past the blank line, 0 means the end has not come yet, and -1 means the bytes cannot be a
// header.
int header_end(const std::string &bytes) {
    receive_buffer *b = buffer_of(bytes);
    int r = find_http_header_end(b);
    mem_free(b);
    return r;
}

// The same three kinds of result as header_end, but for the single line that carries a chunk size:
// the offset just past its line end, 0 for more bytes needed, -1 for a line that is refused.
int chunk_line_end(const std::string &bytes) {
    receive_buffer *b = buffer_of(bytes);
    int r = find_chunk_line_end(b);
    mem_free(b);
    return r;
}

std::string field(const char *header, const char *name) {
    char *v = find_header_field(header, name, nullptr);
    std::string s = v ? v : "<none>";
    if (v) mem_free(v);
    return s;
}

std::string param(const char *value, const char *name) {
    char *v = find_header_param(value, name);
    std::string s = v ? v : "<none>";
    if (v) mem_free(v);
    return s;
}

TEST(HttpHeader, FieldsAndParameters) {
    // One header holds the awkward cases together: a name in mixed case, padding on both sides of
    // a value, a tab inside a value and a field that comes twice.
    const char *h = "HTTP/1.1 200 OK\r\nContent-type:  text/html; charset=latin2  \r\nX: a\tb\r\nSet-Cookie: a=1\r\n"
                    "Set-Cookie: b=2\r\n\r\n";
    EXPECT_EQ(field(h, "content-type"), "text/html; charset=latin2");
    // The value ends at the tab, so the b after it is dropped.
    EXPECT_EQ(field(h, "X"), "a");
    // The status line has no name and value of its own, so it must not be found as a field.
    EXPECT_EQ(field(h, "HTTP/1.1 200 OK"), "<none>");
    // A name has to match in full; being the start of Content-type is not enough.
    EXPECT_EQ(field(h, "Content"), "<none>");
    const char *from = h;
    std::vector<std::string> cookies;
    // The same variable is the place to search from and the place where the search left off, so
    // the next call goes on behind the field just found. The first call yields a=1, the second
    // b=2, and the third returns null, which ends the loop.
    while (char *v = find_header_field(from, "Set-Cookie", &from)) {
        cookies.push_back(v);
        mem_free(v);
    }
    EXPECT_EQ(cookies, (std::vector<std::string>{"a=1", "b=2"}));
    EXPECT_EQ(field(nullptr, "X"), "<none>");

    EXPECT_EQ(param("text/html; charset=latin2", "charset"), "latin2");
    // Spaces around the equals sign are skipped and the value stops at the next semicolon, but the
    // quotes stay in the result, so a caller that wants the bare word has to strip them.
    EXPECT_EQ(param("text/html;charset = \"x\";y=1", "charset"), "\"x\"");
    // The part before the first semicolon is the main value, not a parameter, so a lone charset=x
    // yields nothing.
    EXPECT_EQ(param("charset=x", "charset"), "<none>");
    EXPECT_EQ(param("a; charsetx=1", "charset"), "x=1");
    // A parameter with nothing behind the equals sign is found and empty, which differs from not
    // found.
    EXPECT_EQ(param("a; charset=", "charset"), "");
}

// The type a body has under its content codings: the outermost one's.
TEST(HttpHeader, EncodedBodyType) {
    struct row {
        const char *fields, *type; // null: not encoded
    } rows[] = {
        {"Content-Type: text/html\r\n", nullptr},
        {"Content-Encoding: identity\r\n", nullptr},
        {"Content-Encoding: gzip\r\n", "application/gzip"},
        {"content-encoding: X-GZIP\r\n", "application/gzip"},
        {"Content-Encoding: deflate\r\n", "application/zlib"},
        {"Content-Encoding: br\r\n", "application/x-brotli"},
        {"Content-Encoding: gzip, identity\r\n", "application/gzip"},
        {"Content-Encoding: gzip\r\nContent-Encoding: compress\r\n", "application/x-compress"},
        {"Content-Encoding: deflate,gzip\r\n", "application/gzip"},
        {"Content-Encoding: rot13\r\n", "application/octet-stream"},
        {"Content-Encoding: \r\n", nullptr},
    };
    for (const row &r : rows) {
        // The row's fields sit behind a fixed Content-Type of text/html, and the last line end
        // closes the header. The type of the plain body is thus known in each row and must not be
        // taken for the encoded one.
        std::string h = std::string("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n") + r.fields + "\r\n";
        char *t = encoded_body_type(h.c_str());
        // Null on either side becomes the text (none), because a std::string cannot be built from
        // a null pointer.
        EXPECT_EQ(t ? std::string(t) : "(none)", r.type ? r.type : "(none)") << r.fields;
        if (t) mem_free(t);
    }
}

// The version comes out as major times ten plus minor, so HTTP/1.1 is 11 and HTTP/1.0 is 10, with
// 0 where the line names none. The code must be three digits from 100 to 599: 099, 20, 600 and
// 2000 are all refused, and so is a second space in front of the code.
TEST(HttpHeader, StatusLines) {
    struct row {
        const char *text;
        int result, code, version;
    } rows[] = {
        {"HTTP/1.1 200 OK", 0, 200, 11}, {"HTTP 200", 0, 200, 0},   {"  http/1.0 404 x", 0, 404, 10},
        {"HTTP/1.1  200", -1, 0, 0},     {"HTTP/1.1 099", -1, 0, 0}, {"HTTX/1.1 200", -1, 0, 0},
        {"HTTP/1.1 20", -1, 0, 0},       {"HTTP/1.1 599 x", 0, 599, 11}, {"HTTP/1.1 600 x", -1, 0, 0},
        {"HTTP/1.0 999 Odd", -1, 0, 0},  {"HTTP/1.1 2000 OK", -1, 0, 0},
    };
    for (const row &r : rows) {
        int code = 0, version = 0;
        EXPECT_EQ(parse_status_line(r.text, &code, &version), r.result) << r.text;
        // The code and version are compared for accepted lines alone; the test asks nothing of
        // them after a -1.
        if (!r.result) {
            EXPECT_EQ(code, r.code) << r.text;
            EXPECT_EQ(version, r.version) << r.text;
        }
    }
}

TEST(HttpHeader, HeaderAndChunkLineEnds) {
    // The status line is 12 bytes, so two bare line feeds end the header at 14, two CR LF pairs at
    // 16, and one CR LF with a bare LF at 15. The body starts at that offset.
    EXPECT_EQ(header_end("HTTP/1.0 200\n\nbody"), 14);
    EXPECT_EQ(header_end("HTTP/1.0 200\r\n\r\nbody"), 16);
    EXPECT_EQ(header_end("HTTP/1.0 200\r\n\nbody"), 15);
    EXPECT_EQ(header_end("HTTP/1.0 200\r\nX: y\r\n"), 0);
    // A carriage return at the very end may still be followed by its line feed in the next read,
    // so the answer is to wait, not to refuse.
    EXPECT_EQ(header_end("HTTP/1.0 200\r\n\r"), 0);
    // The length of 21 is given because the string constructor would otherwise stop at the NUL and
    // the case would test nothing.
    EXPECT_EQ(header_end(std::string("HTTP/1.0 200\r\nX\0y\r\n\r\n", 21)), -1);
    EXPECT_EQ(header_end("HTTP/1.0 200\rX: y\r\n\r\n"), -1);
    // Here the byte after the carriage return is known and is not a line feed, so the header is
    // refused instead of waited for.
    EXPECT_EQ(header_end("HTTP/1.0 200\r\n\rX\r\n"), -1);
    EXPECT_EQ(chunk_line_end("5\r\nhello"), 3);
    EXPECT_EQ(chunk_line_end("5\nhello"), 2);
    // The extension is accepted, and the lone CR at the end means that the line feed is still to
    // come.
    EXPECT_EQ(chunk_line_end("5;ext\r"), 0);
    // A tab is refused in the chunk line even though the line is otherwise complete.
    EXPECT_EQ(chunk_line_end("5\tx\r\n"), -1);
}

TEST(HttpHeader, KillBufferData) {
    receive_buffer *b = buffer_of("abcdef");
    // Removes bytes from the front and moves the rest down: 2 of the 6 bytes go, and the remaining
    // 4 start at data again.
    kill_buffer_data(b, 2);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(b->data), static_cast<size_t>(b->length)), "cdef");
    kill_buffer_data(b, 4);
    EXPECT_EQ(b->length, 0);
    // The buffer is empty by now, so removing one byte asks for more than it holds, which must
    // abort. The death test runs the call in a child process, so b is still valid here and can be
    // freed below.
    EXPECT_DEATH(kill_buffer_data(b, 1), "called kill_buffer_data with bad value");
    mem_free(b);
}

using HttpReply = HttpTest;

// Every reply split into two sends at every byte gives the same document.
TEST_F(HttpReply, FramingSplitAtEveryByte) {
    // The three replies cover the three ways a body can end: by a stated length, by a last chunk
    // with a trailer behind it, and by the close of the connection after an interim reply.
    const std::string replies[] = {
        "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello",
        "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2;x=y\r\nhe\r\n3\r\nllo\r\n0\r\nTrailer: 1\r\n\r\n",
        "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.0 200 OK\n\nhello",
    };
    for (const std::string &reply : replies) {
        std::vector<peers::scripted_reply> script;
        // The split runs from 1 to size minus 1, so neither piece is empty. The first reply is 43
        // bytes long and so gives 42 scripted replies, one for each fetch of the loop below.
        for (size_t i = 1; i < reply.size(); i++) script.push_back({{reply.substr(0, i), reply.substr(i)}});
        peers::scripted_server server(script);
        // The bounds must equal those of the loop that built the script, since fetch number i is
        // answered by the split at i, and the messages rely on that.
        for (size_t i = 1; i < reply.size(); i++) {
            fetch_result f = fetch(server.url("/x"));
            EXPECT_EQ(f.state, objreq_finished) << reply << " split at " << i;
            EXPECT_EQ(f.body, "hello") << reply << " split at " << i;
            // For the third reply this also shows that the 100 was passed over and the code of the
            // final reply was kept.
            EXPECT_EQ(f.code, 200);
        }
    }
}

// The table separates two outcomes. A reply refused before its header is accepted ends as
// objreq_failed; one whose header was read but whose length, range or framing then proves wrong
// ends as objreq_incomplete, with the body bytes taken so far. A bad chunk size therefore leaves
// an empty body, while a missing line end after the chunk leaves hello.
TEST_F(HttpReply, RepliesThatFail) {
    struct row {
        const char *name;
        std::vector<std::string> pieces;
        bool endless;
        int state, listener_state;
        const char *body;
    } rows[] = {
        {"body cut short", {"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nhello"}, false, objreq_incomplete,
         state_read_error, "hello"},
        {"HTTP/1.0 body cut short", {"HTTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\nhello"}, false,
         objreq_incomplete, state_read_error, "hello"},
        {"chunk cut short", {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n9\r\nhello"}, false,
         objreq_incomplete, state_read_error, "hello"},
        {"largest length", {"HTTP/1.1 200 OK\r\nContent-Length: 9223372036854775807\r\n\r\nhello"}, false,
         objreq_incomplete, state_read_error, "hello"},
        {"length beyond any count", {"HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999\r\n\r\nhello"},
         false, objreq_incomplete, state_read_error, "hello"},
        {"bad chunk size", {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nhello\r\n0\r\n\r\n"}, false,
         objreq_incomplete, state_bad_http_response, ""},
        {"chunk without line end", {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhelloX0\r\n\r\n"}, false,
         objreq_incomplete, state_bad_http_response, "hello"},
        {"bare body", {"hello world\r\n\r\n"}, false, objreq_failed, state_bad_http_response, ""},
        {"NUL in header", {std::string("HTTP/1.1 200 OK\r\nX: \0\r\n\r\n", 24)}, false, objreq_failed,
         state_bad_http_response, ""},
        {"switching protocols", {"HTTP/1.1 101 Switching\r\n\r\n"}, false, objreq_failed, state_bad_http_response, ""},
        {"endless header", {"HTTP/1.1 200 OK\r\n"}, true, objreq_failed, state_bad_http_response, ""},
        {"range after the start", {"HTTP/1.1 206 Partial\r\nContent-Range: bytes 5-9/10\r\n\r\nhello"}, false,
         objreq_incomplete, state_bad_http_response, ""},
        {"two different lengths", {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: 2\r\n\r\nhello"}, false,
         objreq_incomplete, state_bad_http_response, ""},
    };
    retries = 2;
    for (const row &r : rows) {
        // Three copies of the reply are scripted, so that a repeated attempt meets the same fault
        // and not the end of the script.
        std::vector<peers::scripted_reply> script(3, peers::scripted_reply{r.pieces, false, r.endless});
        peers::scripted_server server(script);
        fetch_result f = fetch(server.url("/x"));
        EXPECT_EQ(f.state, r.state) << r.name;
        EXPECT_EQ(f.listener_state, r.listener_state) << r.name;
        EXPECT_EQ(f.body, r.body) << r.name;
        // The rows all ask for /x and their URLs differ just in the port, so the cache is emptied
        // to keep one row's partial document out of the next.
        shrink_document_cache(MR_ALL);
    }
}

// A peer that does not speak HTTP and keeps its end open is known by its
// first line, not by an end of header that never comes; so is a status
// outside 100..599.
TEST_F(HttpReply, PeersThatSpeakNoHttpAreRefusedAtOnce) {
    const char *const firsts[] = {
        "220 ftp.example.test FTP server ready\r\n",
        "hello, a bare body\n",
        "<html><body>no header at all",
        "HTTP/1.1 999 Odd\r\n",
        "HTTP/1.1 2000 OK\r\n",
    };
    for (const char *first : firsts) {
        peers::scripted_reply reply{{first}, true};
        // Marks the FTP greeting as sent without waiting for a request, since such a server speaks
        // first. The other peers answer after they have been asked.
        reply.unasked = std::string(first).compare(0, 4, "220 ") == 0;
        peers::scripted_server server({reply});
        fetch_result f = fetch(server.url("/x"));
        EXPECT_EQ(f.state, objreq_failed) << first;
        EXPECT_EQ(f.listener_state, state_bad_http_response) << first;
        // A reply that is not HTTP would be the same the next time, so it must not use up further
        // tries.
        EXPECT_EQ(server.connections(), 1) << first << ": not tried again";
    }
}

TEST_F(HttpReply, RepliesThatSucceed) {
    struct row {
        const char *name;
        std::string reply;
        int code;
        const char *body;
    } rows[] = {
        {"status line alone", "HTTP/1.0 200 OK\r\n\r\nbody to the end", 200, "body to the end"},
        {"no version", "HTTP 200 OK\n\nold server", 200, "old server"},
        {"HTTP/1.1 without length", "HTTP/1.1 200 OK\r\n\r\nto the end", 200, "to the end"},
        {"not found page", "HTTP/1.1 404 Not Found\r\nContent-Length: 4\r\n\r\ngone", 404, "gone"},
        {"unauthorized page", "HTTP/1.1 401 No\r\nWWW-Authenticate: Basic realm=\"r\"\r\nContent-Length: 2\r\n\r\nno",
         401, "no"},
        {"the same length twice", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\ncontent-length: 5\r\n\r\nhello", 200,
         "hello"},
        {"interim replies first",
         "HTTP/1.1 102 Processing\r\n\r\nHTTP/1.1 103 Early Hints\r\nLink: </s.css>; rel=preload\r\n\r\n"
         "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhints",
         200, "hints"},
    };
    for (const row &r : rows) {
        // The script has one reply of one piece and does not keep the connection open, so the
        // close marks the end of the bodies that have no length.
        peers::scripted_server server({{{r.reply}}});
        fetch_result f = fetch(server.url("/x"));
        // A 404 or 401 page is a complete document like the others; the error shows in the code,
        // not in the state.
        EXPECT_EQ(f.state, objreq_finished) << r.name;
        EXPECT_EQ(f.code, r.code) << r.name;
        EXPECT_EQ(f.body, r.body) << r.name;
    }
}

TEST_F(HttpReply, ExpiryAndRedirectFields) {
    struct row {
        std::string reply;
        long expires;
        const char *redirect;
        int redirect_get;
    } rows[] = {
        {"HTTP/1.1 200 OK\r\nCache-Control: max-age=60, no-cache\r\n", 1, nullptr, 0},
        {"HTTP/1.1 200 OK\r\nCache-Control: no-cache, max-age=60\r\n", 1, nullptr, 0},
        {"HTTP/1.1 200 OK\r\nPragma: no-cache\r\n", 1, nullptr, 0},
        {"HTTP/1.1 302 Found\r\nLocation: /y\r\n", 1, "/y", 0},
        {"HTTP/1.1 303 See\r\nLocation: /y\r\n", 0, "/y", 1},
        {"HTTP/1.1 301 Moved\r\nLocation: /y\r\n", 0, "/y", 0},
        {"HTTP/1.1 307 Temporary\r\nLocation: /y\r\n", 1, "/y", 0},
        {"HTTP/1.1 308 Permanent\r\nLocation: /y\r\n", 0, "/y", 0},
    };
    for (const row &r : rows) {
        // The rows stop after their last field; the zero length and the blank line added here
        // complete the reply, so it ends without waiting for a close.
        peers::scripted_server server({{{r.reply + "Content-Length: 0\r\n\r\n"}}});
        std::string url = server.url("/x");
        cached_document *e = nullptr;
        connection_listener l{};
        // The callback sees intermediate states too and stops the loop at a negative one, which is
        // final here. It captures nothing and signals through the global flag.
        l.end_callback = [](connection_listener *l, void *) {
            if (l->state < 0) loop_stop_requested = 1;
        };
        run_loop([&] { queue_url_load(url.c_str(), nullptr, &l, 0, 3); });
        ASSERT_EQ(find_cached_document(url.c_str(), &e), 0) << r.reply;
        // Just the value 1 is compared. A 0 in the table means anything but 1, so a real expiry
        // time would pass as well.
        EXPECT_EQ(e->expires == 1, r.expires == 1) << r.reply;
        // EXPECT_STREQ takes two null pointers as equal, which covers the rows without a redirect.
        EXPECT_STREQ(e->redirect, r.redirect) << r.reply;
        if (r.redirect) { EXPECT_EQ(e->redirect_get, r.redirect_get) << r.reply; }
        // This comes after the checks because e points into the cache, and the entry may be gone
        // once the cache is emptied.
        shrink_document_cache(MR_ALL);
    }
}

// The user of the request goes into a redirect only for the same scheme,
// host and port.
TEST_F(HttpReply, CredentialsFollowOnlyToTheSameOrigin) {
    struct row {
        std::string location, stored;
    } rows[] = {
        {"http://127.0.0.1:{PORT}/y", "http://user:@127.0.0.1:{PORT}/y"},
        {"https://127.0.0.1:{PORT}/y", "https://127.0.0.1:{PORT}/y"},
        {"http://127.0.0.1:1/y", "http://127.0.0.1:1/y"},
        {"http://other/y", "http://other/y"},
        {"/y", "/y"},
    };
    for (const row &r : rows) {
        peers::scripted_server server(
            {{{"HTTP/1.1 302 Found\r\nLocation: " + r.location + "\r\nContent-Length: 0\r\n\r\n"}}});
        std::string port = std::to_string(server.port());
        std::string url = "http://user@127.0.0.1:" + port + "/x";
        std::string stored = r.stored;
        // The port is known once the server runs, after the table and the script were written, so
        // the expected URL gets it here in place of the six characters of the placeholder.
        if (size_t at = stored.find("{PORT}"); at != std::string::npos) stored.replace(at, 6, port);
        connection_listener l{};
        l.end_callback = [](connection_listener *l, void *) {
            if (l->state < 0) loop_stop_requested = 1;
        };
        run_loop([&] { queue_url_load(url.c_str(), nullptr, &l, 0, 3); });
        cached_document *e = nullptr;
        ASSERT_EQ(find_cached_document(url.c_str(), &e), 0);
        EXPECT_STREQ(e->redirect, stored.c_str()) << r.location;
        shrink_document_cache(MR_ALL);
    }
}

// A 307 or 308 keeps a POST's method and body on the new URL, whatever
// the old-server quirk says (it speaks of 301 and 302 only); a 303 turns it
// into a GET.
TEST_F(HttpReply, PostsFollowRedirectsByCode) {
    struct row {
        const char *code;
        int bug_302;
        bool keeps_post;
    } rows[] = {{"307 Temporary", 0, true}, {"308 Permanent", 0, true}, {"303 See Other", 0, false},
                {"301 Moved", 0, true},     {"302 Found", 0, true},     {"307 Temporary", 1, true},
                {"308 Permanent", 1, true}, {"303 See Other", 1, false}, {"301 Moved", 1, false},
                {"302 Found", 1, false}};
    for (const row &r : rows) {
        SCOPED_TRACE(std::string("bug_302_redirect ") + std::to_string(r.bug_302));
        // The quirk is a global switch: at 1 a POST becomes a GET on a 301 or 302, at 0 it stays a
        // POST. The rows for 303, 307 and 308 come out the same under both values.
        http_bugs.bug_302_redirect = r.bug_302;
        // Kept open: a POST is never sent twice, so it must not meet a
        // socket that the server is closing.
        peers::scripted_server server(
            {{{std::string("HTTP/1.1 ") + r.code + "\r\nLocation: /to\r\nContent-Length: 0\r\n\r\n"}, true},
             {{"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"}}});
        // The \001 parts the address from the form data: the content type, a line feed, and the
        // body in hex. 4142 stands for the two bytes AB.
        fetch_result f = fetch(server.url("/from\001text/plain\n4142"));
        EXPECT_EQ(f.state, objreq_finished) << r.code;
        EXPECT_EQ(f.body, "ok") << r.code;
        // An ASSERT, because the next line reads the second request and would go past the end if
        // the redirect had not been followed.
        ASSERT_EQ(server.requests().size(), 2u) << r.code;
        std::string second = server.requests()[1];
        // Both texts are nine characters, so the H in the second is the start of the HTTP version
        // and shows that the path ends after /to.
        EXPECT_EQ(second.substr(0, 9), r.keeps_post ? "POST /to " : "GET /to H") << r.code;
        // The request must end in the decoded body if the POST was kept, and must not end in it
        // after a change to GET.
        EXPECT_EQ(second.substr(second.size() - 2) == "AB", r.keeps_post) << r.code;
        shrink_document_cache(MR_ALL);
    }
    // The last row leaves the global at 1 too, but setting it here keeps the state after the loop
    // independent of the order of the rows.
    http_bugs.bug_302_redirect = 1;

    // A 308 that points at itself ends as a cycle, not a hang.
    std::vector<peers::scripted_reply> loop;
    // The connections are kept open and twelve replies are on hand, so the client has room to go
    // round, and its own cycle check is what must end the load.
    for (int i = 0; i < 12; i++)
        loop.push_back({{"HTTP/1.1 308 Permanent\r\nLocation: /x\r\nContent-Length: 0\r\n\r\n"}, true});
    peers::scripted_server server(loop);
    fetch_result f = fetch(server.url("/x"));
    EXPECT_EQ(f.state, objreq_failed);
    EXPECT_EQ(f.listener_state, state_cyclic_redirect);
}

TEST_F(HttpReply, RedirectsOnlyToNetworkSchemes) {
    EXPECT_TRUE(redirect_allowed("http://h/", "https://h/"));
    EXPECT_TRUE(redirect_allowed("ftp://h/", "http://h/"));
    // The first argument is where the redirect comes from, the second where it leads. A network
    // page may not send the reader to file or smb, while a local file URL may lead to another one,
    // such as a directory's name with its slash.
    EXPECT_FALSE(redirect_allowed("http://h/", "file:///etc/passwd"));
    EXPECT_FALSE(redirect_allowed("https://h/", "smb://h/share"));
    EXPECT_TRUE(redirect_allowed("file:///tmp/d", "file:///tmp/d/"));

    peers::scripted_server server({{{"HTTP/1.1 302 Found\r\nLocation: file:///etc/passwd\r\nContent-Length: 0\r\n\r\n"}}});
    fetch_result f = fetch(server.url("/x"));
    EXPECT_EQ(f.state, objreq_failed);
    EXPECT_EQ(f.listener_state, state_redirect_refused);
    // The refused target must not take the place of the address that was asked for.
    EXPECT_EQ(f.url, server.url("/x"));
}

TEST_F(HttpReply, KeepAliveReuseAndClose) {
    {
        peers::scripted_server server({{{"HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\na"}, true},
                                       {{"HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nb"}, true}});
        EXPECT_EQ(fetch(server.url("/1")).body, "a");
        EXPECT_EQ(connection_info(8), 1);
        EXPECT_EQ(fetch(server.url("/2")).body, "b");
        // Two fetches over one connection show that the idle socket, counted just before, was
        // really used again.
        EXPECT_EQ(server.connections(), 1);
        // Drops the idle socket before the server goes out of scope, so the next block starts with
        // none left over.
        close_all_keepalive_sockets();
    }
    {
        // "Connection: close" holds for a reply without a body too.
        peers::scripted_server server({{{"HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n"}, true},
                                       {{"HTTP/1.1 304 Not Modified\r\nConnection: close\r\n\r\n"}, true},
                                       {{"HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nc"}, true}});
        // A 204 reaches the listener as a state of its own, not as an empty page.
        EXPECT_EQ(fetch(server.url("/1")).listener_state, state_no_content);
        EXPECT_EQ(connection_info(8), 0);
        fetch(server.url("/2"));
        EXPECT_EQ(connection_info(8), 0);
        EXPECT_EQ(fetch(server.url("/3")).body, "c");
        // Three requests on three connections: although the server keeps its end open, the client
        // has closed after both replies that said close.
        EXPECT_EQ(server.connections(), 3);
        close_all_keepalive_sockets();
    }
    {
        // The server drops the idle socket just as the next request comes:
        // the request goes again on a new socket and the host keeps its
        // flags.
        peers::scripted_server server({{{"HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\na"}, true},
                                       {{}, false},
                                       {{"HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nb"}, false}});
        EXPECT_EQ(fetch(server.url("/1")).body, "a");
        fetch_result f = fetch(server.url("/2"));
        EXPECT_EQ(f.body, "b");
        // The first connection served /1 and then swallowed the first attempt at /2; the second
        // carried the repeat.
        EXPECT_EQ(server.connections(), 2);
        // The failure is blamed on the idle socket and not on the host, in contrast to the next
        // block, where a fresh socket is closed.
        EXPECT_EQ(get_host_flags("127.0.0.1"), 0);
    }
    {
        // A fresh socket closed before any reply teaches the host to do
        // without Accept-Charset.
        peers::scripted_server server({{{}, false}, {{"HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nd"}, false}});
        fetch_result f = fetch(server.url("/1"));
        EXPECT_EQ(f.body, "d");
        EXPECT_EQ(get_host_flags("127.0.0.1"), host_flag_no_accept_charset);
        // Request 0 is the one that got no answer; request 1 is the repeat, which must already
        // leave the field out.
        EXPECT_EQ(server.requests()[1].find("Accept-Charset"), std::string::npos);
    }
}

// A server that drops an idle socket just as it is reused, by a reset or by
// bytes that break TLS where the reply should be: the request goes again on
// a new connection and spends none of its tries (one is all it has here),
// over http and https alike.  A POST the server may have acted on is not
// sent again.
TEST_F(HttpReply, AnIdleSocketDroppedAsItIsReusedCostsNoTry) {
    peers::tls_material tls;
    ASSERT_TRUE(tls.ok);
    // OpenSSL reads its default CA file from this variable, so the certificates made for the test
    // verify. The last argument replaces a value that is already set.
    setenv("SSL_CERT_FILE", tls.ca().c_str(), 1);
    // A fatal handshake_failure alert in the clear, as a TLS record.
    const std::string alert("\x15\x03\x03\x00\x02\x02\x28", 7);
    struct drop_case {
        const char *what;
        bool https;
        std::string bytes;
    } cases[] = {{"reset", false, ""}, {"reset", true, ""}, {"alert, then reset", true, alert}};
    for (const drop_case &k : cases) {
        SCOPED_TRACE(std::string(k.https ? "https: " : "http: ") + k.what);
        // With a single try allowed, a drop that was charged to the request would make the fetch
        // of /2 fail.
        net_retries() = 1;
        peers::scripted_reply dropped{{k.bytes}};
        dropped.reset = true;
        // The script runs over two connections: reply a and a drop on the first, then reply b and
        // a drop on the second. The second drop is there for the POST.
        peers::scripted_server server({{{"HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\na"}, true},
                                       dropped,
                                       {{"HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nb"}, true},
                                       dropped},
                                      false, k.https ? tls.cert("localhost") : "",
                                      k.https ? tls.key("localhost") : "");
        ASSERT_EQ(server.tls_ready(), k.https);
        // The certificate is made out to localhost, so the https URLs use that name, and the host
        // flags further down are looked up under it.
        auto url = [&](const std::string &path) { return k.https ? server.https_url(path) : server.url(path); };
        EXPECT_EQ(fetch(url("/1")).body, "a");
        fetch_result f = fetch(url("/2"));
        EXPECT_EQ(f.state, objreq_finished);
        EXPECT_EQ(f.body, "b");
        EXPECT_EQ(server.connections(), 2);
        EXPECT_EQ(get_host_flags(k.https ? "localhost" : "127.0.0.1"), 0);

        f = fetch(url("/form\001text/plain\n4142"));
        EXPECT_EQ(f.state, objreq_failed);
        // The four are /1, /2 on the dropped socket, /2 again, and the form. A fifth would mean
        // that the POST had been repeated.
        EXPECT_EQ(server.requests().size(), 4u) << "the POST went once";
        EXPECT_EQ(server.connections(), 2);
        close_all_keepalive_sockets();
    }
    unsetenv("SSL_CERT_FILE");
}

// A body that runs to the end of the stream, over TLS, from a server that
// sends its close_notify with the last data and then waits for ours: the
// close_notify is the end, seen at once.
TEST_F(HttpReply, CloseNotifyWithTheDataEndsTheBody) {
    peers::tls_material tls;
    ASSERT_TRUE(tls.ok);
    setenv("SSL_CERT_FILE", tls.ca().c_str(), 1);
    // HTTP/1.0 without a length leaves the end of the stream as the one sign that the body is
    // complete.
    peers::scripted_reply reply{{"HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n", "whole document"}};
    reply.close_notify = true;
    peers::scripted_server server({reply}, false, tls.cert("localhost"), tls.key("localhost"));
    ASSERT_TRUE(server.tls_ready());
    fetch_result f = fetch(server.https_url("/"));
    EXPECT_EQ(f.state, objreq_finished);
    EXPECT_EQ(f.listener_state, state_ok);
    EXPECT_EQ(f.body, "whole document");
    unsetenv("SSL_CERT_FILE");
}

// A form submitted again reaches the server again, even where the cache
// would serve its URL (aggressive caching is on); the cached reply serves
// only the history (mode 0).
TEST_F(HttpReply, AFormSentAgainIsSentAgain) {
    peers::scripted_server server({{{"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nfirst"}, true},
                                   {{"HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\nsecond"}, true}});
    // Without aggressive caching the second fetch would reach the server anyway, and the test
    // would prove nothing about forms.
    ASSERT_TRUE(net_aggressive_cache());
    // The body 613d31 is hex for a=1. It is the same in all three fetches, so they share one URL.
    std::string url = server.url("/order\001application/x-www-form-urlencoded\n613d31");
    EXPECT_EQ(fetch(url, 1).body, "first");
    EXPECT_EQ(fetch(url, 1).body, "second");
    // The script has no third reply, so this text can come from the cache alone, and it is the
    // later of the two.
    EXPECT_EQ(fetch(url, 0).body, "second") << "Back shows the page as it came";
    std::vector<std::string> asked = server.requests();
    ASSERT_EQ(asked.size(), 2u);
    for (const std::string &request : asked) EXPECT_EQ(request.substr(0, 11), "POST /order");
}

// Resuming at 1000 bytes: a 206 goes on, a 200 starts again, a changed
// Last-Modified throws the old part away.
TEST_F(HttpReply, ResumeWithRange) {
    std::string whole(2000, 'a');
    // The letters repeat every 26 bytes, and 1000 leaves a remainder of 12, so the second half
    // starts with m. Parts joined at a wrong offset would therefore show up in the comparison.
    for (size_t i = 0; i < whole.size(); i++) whole[i] = static_cast<char>('a' + i % 26);
    std::string rest = whole.substr(1000);
    struct row {
        const char *name;
        std::vector<peers::scripted_reply> script;
        int requests;
    } rows[] = {
        {"206",
         {{{"HTTP/1.1 206 Partial\r\nLast-Modified: X\r\nContent-Range: bytes 1000-1999/2000\r\nContent-Length: 1000\r\n\r\n" + rest}}},
         1},
        {"200", {{{"HTTP/1.1 200 OK\r\nLast-Modified: X\r\nContent-Length: 2000\r\n\r\n" + whole}}}, 1},
        {"changed",
         {{{"HTTP/1.1 206 Partial\r\nLast-Modified: Y\r\nContent-Range: bytes 1000-1999/2000\r\nContent-Length: 1000\r\n\r\n" + rest}},
          {{"HTTP/1.1 200 OK\r\nLast-Modified: Y\r\nContent-Length: 2000\r\n\r\n" + whole}}},
         2},
    };
    for (row &r : rows) {
        peers::scripted_server server(r.script);
        std::string url = server.url("/file");
        cached_document *e;
        // Builds by hand what a broken download leaves behind: the first 1000 bytes at offset 0
        // and the Last-Modified value X. The fetch then has to go on from there.
        get_or_create_cached_document(url.c_str(), &e);
        store_fragment(e, 0, whole.data(), 1000);
        e->last_modified = copy_text("X");
        fetch_result f = fetch(url, 1);
        EXPECT_EQ(f.state, objreq_finished) << r.name;
        EXPECT_EQ(f.body, whole) << r.name;
        std::vector<std::string> asked = server.requests();
        ASSERT_EQ(static_cast<int>(asked.size()), r.requests) << r.name;
        // The bytes held are 0 to 999, so the range starts at 1000 and is left open at the end.
        EXPECT_NE(asked[0].find("\r\nRange: bytes=1000-\r\n"), std::string::npos) << r.name;
        // Once the old part is thrown away there is nothing to resume, so the second request asks
        // for the whole file.
        if (r.requests == 2) { EXPECT_EQ(asked[1].find("Range:"), std::string::npos); }
        shrink_document_cache(MR_ALL);
    }
}

TEST_F(HttpReply, ServerQuirksRepeatAsHttp10) {
    // Both replies carry the same Server field. The first makes the client ask again as HTTP/1.0
    // and drop the x; the second is accepted, because the host is already marked by then.
    peers::scripted_server server({{{"HTTP/1.1 200 OK\r\nServer: Apache Coyote/1.1\r\nContent-Length: 1\r\n\r\nx"}},
                                   {{"HTTP/1.0 200 OK\r\nServer: Apache Coyote/1.1\r\nContent-Length: 1\r\n\r\ny"}}});
    fetch_result f = fetch(server.url("/"));
    EXPECT_EQ(f.body, "y");
    EXPECT_EQ(get_host_flags("127.0.0.1"), host_flag_http10);
    ASSERT_EQ(server.requests().size(), 2u);
    // The comparison takes in the carriage return, so the version must be the last thing on the
    // request line.
    EXPECT_EQ(server.requests()[1].substr(0, 15), "GET / HTTP/1.0\r");
}

TEST_F(HttpReply, FingerQueries) {
    peers::scripted_server server({{{"Login: joe\r\n", "Plan: none\r\n"}}, {{}}}, true);
    std::string base = "finger://joe@127.0.0.1:" + std::to_string(server.port()) + "/";
    fetch_result f = fetch(base);
    EXPECT_EQ(f.state, objreq_finished);
    EXPECT_EQ(f.body, "Login: joe\r\nPlan: none\r\n");
    f = fetch("finger://127.0.0.1:" + std::to_string(server.port()) + "/");
    EXPECT_EQ(f.state, objreq_finished);
    // In finger the close is the end of the text, so a server that sends nothing gives a finished,
    // empty document and not an error.
    EXPECT_EQ(f.body, "");
    // Without a user the query is just /W and the line end, with no space left behind.
    EXPECT_EQ(server.requests(), (std::vector<std::string>{"/W joe\r\n", "/W\r\n"}));
}

// The user is taken from the path when none stands before the host. A trailing slash and
// everything from the question mark on are dropped, and %20 is decoded to a space before the query
// is sent.
TEST_F(HttpReply, FingerUserFromThePath) {
    const struct {
        const char *path, *query;
    } rows[] = {
        {"/joe", "/W joe\r\n"},
        {"/joe/", "/W joe\r\n"},
        {"/j%20o", "/W j o\r\n"},
        {"/joe?x", "/W joe\r\n"},
    };
    for (const auto &r : rows) {
        peers::scripted_server server({{{"Plan: none\r\n"}}}, true);
        std::string host = "127.0.0.1:" + std::to_string(server.port());
        fetch_result f = fetch("finger://" + host + r.path);
        EXPECT_EQ(f.state, objreq_finished) << r.path;
        EXPECT_EQ(f.body, "Plan: none\r\n") << r.path;
        EXPECT_EQ(server.requests(), std::vector<std::string>{r.query}) << r.path;
    }
    peers::scripted_server server({{{"Plan: none\r\n"}}, {{}}}, true);
    std::string host = "127.0.0.1:" + std::to_string(server.port());
    fetch_result f = fetch("finger://ann@" + host + "/joe");
    EXPECT_EQ(server.requests(), std::vector<std::string>{"/W ann\r\n"}) << "the user in front of the host wins";
    // Decoded, %0D%0A would be a line end inside the query and would make two lines of it, so the
    // URL is refused as bad.
    f = fetch("finger://" + host + "/a%0D%0Ab");
    EXPECT_EQ(f.listener_state, state_bad_url) << "no line of its own in the query";
}

TEST_F(HttpReply, SharedRequestsFreeOnTheLastDrop) {
    peers::scripted_server server({{{"HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nx"}}});
    fetch_result f;
    objreq *first = nullptr, *second = nullptr;
    std::string url = server.url("/");
    // The upcall gets the address of f, so f has to outlive the request. The loop returns after
    // the load has ended, which is why the state can be checked below.
    run_loop([&] { start_objreq(nullptr, url.c_str(), nullptr, 0, 3, note_upcall, &f, &first); });
    share_objreq(first, &second);
    drop_objreq(&first);
    EXPECT_EQ(first, nullptr);
    // Dropping the first holder cleared its own pointer, but the request is still registered under
    // its id, because second holds it too.
    EXPECT_EQ(find_objreq(second->id), second);
    EXPECT_EQ(second->state, objreq_finished);
    // The id is saved first, since the drop below ends the last hold and second can no longer be
    // read after it.
    int id = second->id;
    drop_objreq(&second);
    EXPECT_EQ(find_objreq(id), nullptr);
}

} // namespace
