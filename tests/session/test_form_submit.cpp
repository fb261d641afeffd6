// Form submission: the successful controls of a form and the URLs and
// bodies that carry them.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include <unistd.h>

#include "core/charsets.h"
#include "html/forms.h"
#include "session/form_submit.h"
#include "text_view_fixture.h"

namespace {

class FormSubmit : public TextView {
  protected:
    terminal_profile profile{};
    void SetUp() override {
        TextView::SetUp();
        profile = *pt.t->profile;
        profile.charset = find_codepage("ISO-8859-1");
        pt.t->profile = &profile;
    }
    form_field *field(const char *name, int type = 0) {
        form_field *c;
        foreach (form_field, c, doc()->form_fields)
            if (c->name && !strcmp(c->name, name) && (!type || c->type == type)) return c;
        ADD_FAILURE() << "no control " << name;
        return nullptr;
    }
    void type_into(const char *name, const char *text) {
        form_field_state *s = lookup_field_state(frame, field(name));
        mem_free(s->value);
        s->value = copy_text(text);
    }
    std::string submit(form_field *control) {
        char *url = build_submit_url(&ses, frame, control, nullptr);
        if (!url) return "(none)";
        std::string s = url;
        mem_free(url);
        return s;
    }
    std::string submit(const char *name) { return submit(field(name)); }
};

std::string hex_of(const std::string &bytes) {
    std::string s;
    char b[3];
    for (unsigned char c : bytes) {
        snprintf(b, sizeof b, "%02x", c);
        s += b;
    }
    return s;
}

TEST(FormEscape, SafeBytesStayEverythingElseIsEscaped) {
    struct {
        const char *in, *out;
    } cases[] = {
        {"x y", "x+y"}, {"\xE9", "%E9"}, {"~", "%7E"}, {"*", "%2A"}, {"aZ09-._", "aZ09-._"},
        {"a&b=c", "a%26b%3Dc"}, {"\r\n", "%0D%0A"}, {"+%", "%2B%25"}, {"\xFF", "%FF"},
    };
    for (auto &c : cases) {
        char *s = new_growing_string();
        int l = 0;
        append_form_escaped(c.in, &s, &l);
        EXPECT_STREQ(s, c.out) << c.in;
        mem_free(s);
    }
}

TEST_F(FormSubmit, GetQueriesJoinTheActionAndKeepItsFragment) {
    struct {
        const char *action, *url;
    } cases[] = {
        {"http://h/p?q=1#top", "http://h/p?q=1&a=1#top"},
        {"http://h/p", "http://h/p?a=1"},
        {"http://h/p#f", "http://h/p?a=1#f"},
        {"http://h/?x", "http://h/?x&a=1"},
    };
    for (auto &c : cases) {
        show(std::string("<form action=\"") + c.action + "\"><input name=a value=1><input type=submit name=s>"
             "</form>");
        EXPECT_EQ(submit("a"), c.url) << c.action;
    }
}

TEST_F(FormSubmit, SuccessfulControlsInSourceOrder) {
    show("<form action=http://h/f><input name=a><input type=password name=p value=pw>"
         "<input type=checkbox name=c1 value=on1 checked><input type=checkbox name=c2 value=on2>"
         "<input type=radio name=r value=r1><input type=radio name=r value=r2 checked>"
         "<select name=sel><option value=o1>one<option value=o2 selected>two</select>"
         "<select name=empty></select>"
         "<textarea name=t>x\ny</textarea><input type=hidden name=h value=\"h v\">"
         "<input name=\"\" value=nameless><input type=button name=b value=bv>"
         "<input type=submit name=go value=Go><input type=submit name=other value=Other>"
         "<input type=reset name=rs></form>");
    type_into("a", "x y");
    EXPECT_EQ(submit(field("go")),
              "http://h/f?a=x+y&p=pw&c1=on1&r=r2&sel=o2&t=x%0D%0Ay&h=h+v&go=Go");
    // The other submit button sends only itself.
    EXPECT_EQ(submit(field("other")),
              "http://h/f?a=x+y&p=pw&c1=on1&r=r2&sel=o2&t=x%0D%0Ay&h=h+v&other=Other");
}

// A disabled control is never sent, whatever its kind or state; a
// read-only one is.
TEST_F(FormSubmit, DisabledControlsAreNotSent) {
    struct {
        const char *control, *query;
    } cases[] = {
        {"<input name=x value=1 disabled>", ""},
        {"<input name=x value=1 readonly>", "x=1&"},
        {"<input name=x value=1 readonly disabled>", ""},
        {"<input type=password name=x value=1 disabled>", ""},
        {"<input type=hidden name=x value=1 disabled>", ""},
        {"<input type=checkbox name=x value=1 checked disabled>", ""},
        {"<input type=radio name=x value=1 checked disabled>", ""},
        {"<select name=x disabled><option selected>1</select>", ""},
        {"<select name=x multiple disabled><option selected>1</select>", ""},
        {"<select name=x multiple><option selected>1</select>", "x=1&"},
        {"<textarea name=x disabled>1</textarea>", ""},
        {"<input type=file name=x disabled>", ""},
    };
    for (auto &c : cases) {
        show(std::string("<form action=http://h/f>") + c.control + "<input type=submit name=go value=Go></form>");
        EXPECT_EQ(submit("go"), std::string("http://h/f?") + c.query + "go=Go") << c.control;
    }
}

// Typed text is held in the terminal's code page, the page's own values in
// the document's; both travel in the FORM's accept-charset, else in the
// document's code page, and what that lacks goes as "&#N;".
TEST_F(FormSubmit, ValuesTravelInTheFormsCharset) {
    const char *zoe = "Zo\xC3\xAB \xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82";  // "Zoë Привет"
    struct {
        const char *page, *accept, *terminal, *typed, *query;
    } cases[] = {
        {"utf-8", nullptr, "utf-8", zoe, "a=Zo%C3%AB+%D0%9F%D1%80%D0%B8%D0%B2%D0%B5%D1%82&h=%C3%A9"},
        {"iso-8859-1", nullptr, "utf-8", zoe,
         "a=Zo%EB+%26%231055%3B%26%231088%3B%26%231080%3B%26%231074%3B%26%231077%3B%26%231090%3B&h=%E9"},
        {"utf-8", "ISO-8859-5", "utf-8", zoe, "a=Zo%26%23235%3B+%BF%E0%D8%D2%D5%E2&h=%26%23233%3B"},
        // The first label known here counts.
        {"iso-8859-1", "no-such-page, KOI8-R utf-8", "utf-8", "\xD0\x9F\xC3\xA9", "a=%F0%26%23233%3B&h=%26%23233%3B"},
        {"iso-8859-2", "no-such-page", "utf-8", "\xC3\xA9\xC5\x91", "a=%E9%F5&h=%E9"},
        // An 8-bit terminal's text, and a malformed byte of a UTF-8 one.
        {"utf-8", nullptr, "iso-8859-1", "\xE9", "a=%C3%A9&h=%C3%A9"},
        {"iso-8859-1", nullptr, "iso-8859-1", "\xE9", "a=%E9&h=%E9"},
        {"iso-8859-1", nullptr, "utf-8", "x\xFFy", "a=x%26%2365533%3By&h=%E9"},
        {"utf-8", nullptr, "utf-8", "\x01", "a=%C2%A0&h=%C3%A9"},
        // Within one code page bytes go as they are, even ones it leaves undefined.
        {"iso-8859-1", nullptr, "iso-8859-1", "\x96\x01", "a=%96%A0&h=%E9"},
        {"utf-8", nullptr, "utf-8", "x\xFFy", "a=x%FFy&h=%C3%A9"},
        {"iso-8859-1", "utf-8", "iso-8859-1", "\x96", "a=%2A&h=%C3%A9"},
    };
    for (auto &c : cases) {
        int page = find_codepage(c.page);
        options.terminal_code_page = find_codepage(c.terminal);
        profile.charset = options.terminal_code_page;
        // The hidden value is an e with acute accent in the page's own bytes.
        std::string e_acute = codepage_is_utf8(page) ? "\xC3\xA9" : "\xE9";
        std::string accept = c.accept ? std::string(" accept-charset=\"") + c.accept + "\"" : "";
        show(std::string("<meta http-equiv=Content-Type content=\"text/html; charset=") + c.page + "\"><form" +
             accept + " action=http://h/f><input name=a><input type=hidden name=h value=\"" + e_acute +
             "\"></form>");
        ASSERT_EQ(doc()->code_page, page) << c.page;
        type_into("a", c.typed);
        EXPECT_EQ(submit("a"), std::string("http://h/f?") + c.query) << c.page << " " << (c.accept ? c.accept : "");
    }
    free_xlat_tables();
}

TEST(FormCharset, AcceptCharsetListsTakeTheirFirstKnownLabel) {
    struct {
        const char *list;
        int cp;
    } cases[] = {
        {nullptr, -1},           {"", -1},          {"utf-8", codepage_utf8},  {" , UTF8 ", codepage_utf8},
        {"x-unknown iso-8859-2", 2}, {"UNKNOWN", -1}, {"koi8-r,utf-8", 29}, {"iso-8859-11\twindows-1251", 16},
    };
    for (auto &c : cases) EXPECT_EQ(accept_charset_code_page(c.list), c.cp) << (c.list ? c.list : "(null)");
}

TEST_F(FormSubmit, ImageButtonsSendTheirClick) {
    show("<form action=http://h/f><input type=image name=go src=i.png></form>");
    EXPECT_EQ(submit("go"), "http://h/f?go.x=1&go.y=1");
    show("<form action=http://h/f><input type=image name=go value=v src=i.png></form>");
    EXPECT_EQ(submit("go"), "http://h/f?go.x=1&go.y=1&go=v");
}

TEST_F(FormSubmit, PostUrlCarriesTypeAndHexBody) {
    show("<form method=post action=http://h/f><input name=a value=1><input type=submit name=s></form>");
    std::string expected = std::string("http://h/f\001application/x-www-form-urlencoded\n") + "613d31";
    EXPECT_EQ(submit(field("a")), expected);
}

TEST_F(FormSubmit, JavascriptActionIsReturnedAlone) {
    show("<form action=\"JavaScript:go()\"><input name=a value=1></form>");
    EXPECT_EQ(submit("a"), "JavaScript:go()");
}

TEST_F(FormSubmit, ResetPutsDefaultsBackAndLoadsNothing) {
    show("<form action=http://h/f><input name=a value=d><input type=checkbox name=c checked>"
         "<input type=reset name=r></form>");
    type_into("a", "changed");
    lookup_field_state(frame, field("c"))->state = 0;
    EXPECT_EQ(submit("r"), "(none)");
    EXPECT_STREQ(lookup_field_state(frame, field("a"))->value, "d");
    EXPECT_EQ(lookup_field_state(frame, field("c"))->state, 1);
}

TEST_F(FormSubmit, FormHasSubmitSeesSubmitAndImageButtonsOfItsOwnForm) {
    show("<form action=a><input name=a></form><form action=b><input name=b><input type=submit></form>"
         "<form action=c><input name=c><input type=image src=x></form>");
    EXPECT_EQ(form_has_submit(doc(), field("a")), 0);
    EXPECT_EQ(form_has_submit(doc(), field("b")), 1);
    EXPECT_EQ(form_has_submit(doc(), field("c")), 1);
}

const std::string first_boundary = std::string(27, '-') + std::string(29, '0');

TEST_F(FormSubmit, MultipartBodiesByteForByte) {
    show("<form method=post enctype=multipart/form-data action=http://h/f><input name=a value=1>"
         "<textarea name=t>x\ny</textarea><input type=submit name=s value=Send></form>");
    std::string b = first_boundary;
    std::string body = "--" + b + "\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n" + "--" + b +
                       "\r\nContent-Disposition: form-data; name=\"t\"\r\n\r\nx\r\ny\r\n" + "--" + b +
                       "\r\nContent-Disposition: form-data; name=\"s\"\r\n\r\nSend\r\n" + "--" + b + "--\r\n";
    EXPECT_EQ(submit("s"), "http://h/f\001multipart/form-data; boundary=" + b + "\n" + hex_of(body));
}

TEST_F(FormSubmit, MultipartBoundaryAvoidsTheBodyAndEmptyFormsCloseAtOnce) {
    list_head none;
    init_list(none);
    char boundary[form_boundary_length];
    char *text;
    int length;
    encode_multipart(&ses, &none, &text, &length, boundary, {-1, -1, -1});
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::string(text, length), "--" + first_boundary + "--\r\n");
    mem_free(text);

    show("<form method=post enctype=multipart/form-data action=http://h/f><input name=a></form>");
    type_into("a", first_boundary.c_str());
    list_head values;
    collect_submitted_values(frame, field("a"), &values);
    encode_multipart(&ses, &values, &text, &length, boundary, {-1, -1, -1});
    free_submitted_values(&values);
    ASSERT_NE(text, nullptr);
    std::string b(boundary, form_boundary_length);
    EXPECT_EQ(b, first_boundary.substr(0, 55) + "1");
    EXPECT_EQ(std::string(text, length), "--" + b + "\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n" +
                                             first_boundary + "\r\n--" + b + "--\r\n");
    mem_free(text);
}

TEST_F(FormSubmit, MultipartFilePartsSendTheFileAndItsShortName) {
    char path[] = "/tmp/zivra-form-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    std::string content(3000, 'q');
    content[1500] = '\0';
    ASSERT_EQ(write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
    close(fd);
    show("<form method=post enctype=multipart/form-data action=http://h/f><input type=file name=up></form>");
    type_into("up", path);
    list_head values;
    collect_submitted_values(frame, field("up"), &values);
    char boundary[form_boundary_length];
    char *text;
    int length;
    encode_multipart(&ses, &values, &text, &length, boundary, {-1, -1, -1});
    ASSERT_NE(text, nullptr);
    std::string b(boundary, form_boundary_length);
    EXPECT_EQ(std::string(text, length), "--" + b + "\r\nContent-Disposition: form-data; name=\"up\"; filename=\"" +
                                             std::string(path + 5) + "\"\r\n\r\n" + content + "\r\n--" + b +
                                             "--\r\n");
    mem_free(text);

    // A file that cannot be read stops the encoding.
    unlink(path);
    encode_multipart(&ses, &values, &text, &length, boundary, {-1, -1, -1});
    EXPECT_EQ(text, nullptr);
    free_submitted_values(&values);
}

// A backslash is part of a file's name here, not a separator.
TEST_F(FormSubmit, FilePartsNameTheLastComponentAndTheTextCharset) {
    char dir[] = "/tmp/zivra-form-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string path = std::string(dir) + "/C:\\dir\\a.html";
    FILE *f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fputs("<p>", f);
    fclose(f);
    show("<form method=post enctype=multipart/form-data action=http://h/f><input type=file name=up>"
         "<input type=file name=none></form>");
    type_into("up", path.c_str());
    list_head values;
    collect_submitted_values(frame, field("up"), &values);
    char boundary[form_boundary_length];
    char *text;
    int length;
    encode_multipart(&ses, &values, &text, &length, boundary, {-1, -1, -1});
    free_submitted_values(&values);
    unlink(path.c_str());
    rmdir(dir);
    ASSERT_NE(text, nullptr);
    std::string b(boundary, form_boundary_length);
    EXPECT_EQ(std::string(text, length),
              "--" + b + "\r\nContent-Disposition: form-data; name=\"up\"; filename=\"C:\\dir\\a.html\"\r\n"
              "Content-Type: text/html; charset=ISO-8859-1\r\n\r\n<p>\r\n"
              "--" + b + "\r\nContent-Disposition: form-data; name=\"none\"; filename=\"\"\r\n\r\n\r\n"
              "--" + b + "--\r\n");
    mem_free(text);
}

// The file's name is quoted so that no server reads it short, and a
// relative name is the file of the terminal's own directory.
TEST_F(FormSubmit, FileNamesAreQuotedSafelyAndRelativeNamesAreTheTerminals) {
    char dir[] = "/tmp/zivra-form-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const struct {
        const char *name;
        const char *sent; // null: refused
    } cases[] = {
        {"we\"ird;name.txt", "we%22ird;name.txt"},
        {"back\\slash.txt", "back\\slash.txt"},
        {"line\nbreak.txt", nullptr},
        {"carriage\rreturn.txt", nullptr},
    };
    show("<form method=post enctype=multipart/form-data action=http://h/f><input type=file name=up></form>");
    // The program runs elsewhere; the terminal's user is in dir.
    std::strcpy(pt.t->cwd, dir);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = std::string(dir) + "/" + c.name;
        FILE *f = fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        fputs("body", f);
        fclose(f);
        type_into("up", c.name);
        list_head values;
        collect_submitted_values(frame, field("up"), &values);
        char boundary[form_boundary_length];
        char *text;
        int length;
        encode_multipart(&ses, &values, &text, &length, boundary, {-1, -1, -1});
        free_submitted_values(&values);
        unlink(path.c_str());
        if (!c.sent) {
            EXPECT_EQ(text, nullptr);
            continue;
        }
        ASSERT_NE(text, nullptr);
        std::string b(boundary, form_boundary_length);
        EXPECT_EQ(std::string(text, length), "--" + b + "\r\nContent-Disposition: form-data; name=\"up\"; filename=\"" +
                                                 c.sent + "\"\r\n\r\nbody\r\n--" + b +
                                                 "--\r\n");
        mem_free(text);
    }
    rmdir(dir);
}

TEST_F(FormSubmit, ServerMapLinksTakeTheClick) {
    show("<a href=\"http://h/map?0,0\">m</a><a href=http://h/x>x</a>");
    char *u = link_url(&ses, frame, &doc()->links[0], nullptr);
    EXPECT_STREQ(u, "http://h/map?0,0");
    mem_free(u);
    click_map_flag = 1;
    click_x = 12;
    click_y = 7;
    u = link_url(&ses, frame, &doc()->links[0], nullptr);
    EXPECT_STREQ(u, "http://h/map?12,7");
    mem_free(u);
    u = link_url(&ses, frame, &doc()->links[1], nullptr);
    EXPECT_STREQ(u, "http://h/x");
    mem_free(u);
    click_map_flag = 0;
    click_x = click_y = 1;
}

}  // namespace
