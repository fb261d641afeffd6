// The configuration lines of the lists the menus keep: associations,
// extensions, the programs for mailto, telnet, tn3270 and mms, image blocks.
#include "menus/option_lists.h"

#include "core/options.h"
#include "core/zivra.h"
#include "menus/association_managers.h"
#include "menus/image_blocking.h"

// ---------------------------------------------------------------------------
// association LABEL CONTENT-TYPES PROGRAM FLAGS SYSTEM

static const char *read_association_line(const config_option *, const char **cursor) {
    static const char error[] = "Error reading association specification";
    line_tokens t(cursor, 5);
    if (t.count < 5) return error;
    const char *flags_text = t.token[3];
    if (!*flags_text) return error;
    int flags = 0;
    // The limit is tested after each digit, so a long run of digits cannot overflow the int: a
    // step starts from at most 31 and gives at most 319. "12" goes from 1 to 12, while "32" is
    // refused at its second digit.
    for (const char *p = flags_text; *p; p++) {
        if (*p < '0' || *p > '9') return error;
        flags = flags * 10 + (*p - '0');
        if (flags > 31) return error;
    }
    int system = one_digit(t.token[4], 9);
    if (system < 0) return error;

    association a{};
    a.label = t.token[0];
    a.content_types = t.token[1];
    a.program = t.token[2];
    // The low three bits are single switches. The number 21 is 16 + 4 + 1: run on the terminal,
    // ask first and, by the test below, block the terminal.
    a.run_on_terminal = flags & 1;
    a.run_in_xwindow = (flags >> 1) & 1;
    a.ask = (flags >> 2) & 1;
    // Bits 8 and 16 state outright whether the terminal is blocked: 8 alone means no, 16 means
    // yes, even beside 8. A line with neither takes the answer from the first two bits: 2 gives no
    // blocking, while 0, 1 and 3 give blocking.
    if (flags & 24)
        a.block_terminal = (flags >> 4) & 1;
    else
        a.block_terminal = !a.run_in_xwindow || a.run_on_terminal;
    a.system_id = system;
    association_add(&a);
    return nullptr;
}

static void write_association_lines(const config_option *row, char **text, int *length) {
    // The list is a ring closed by its head, so the walk, from the tail backwards, stops there and
    // an empty list writes nothing.
    for (list_entry *l = association_list.prev; l != &association_list; l = l->prev) {
        const association *a = reinterpret_cast<const association *>(l);
        write_option_key(row, text, length);
        append_quoted(text, length, a->label);
        append_char(text, length, ' ');
        append_quoted(text, length, a->content_types);
        append_char(text, length, ' ');
        append_quoted(text, length, a->program);
        append_char(text, length, ' ');
        // Exactly one of 16 and 8 is added, so the reader finds the blocking value stated and need
        // not derive it. An X window program that neither asks nor blocks becomes 2 + 8 = 10.
        int flags = a->run_on_terminal + 2 * a->run_in_xwindow + 4 * a->ask + (a->block_terminal ? 16 : 8);
        append_number(text, length, flags);
        append_char(text, length, ' ');
        append_number(text, length, a->system_id);
    }
}

// ---------------------------------------------------------------------------
// extension EXTENSIONS CONTENT-TYPE

static const char *read_extension_line(const config_option *, const char **cursor) {
    line_tokens t(cursor, 2);
    if (t.count < 2) return "Error reading extension specification";
    extension_entry e{};
    e.extensions = t.token[0];
    e.content_type = t.token[1];
    extension_add(&e);
    return nullptr;
}

static void write_extension_lines(const config_option *row, char **text, int *length) {
    for (list_entry *l = extension_list.prev; l != &extension_list; l = l->prev) {
        // The cast relies on the list links standing first in the entry, as it does for
        // associations and image blocks.
        const extension_entry *e = reinterpret_cast<const extension_entry *>(l);
        write_option_key(row, text, length);
        append_quoted(text, length, e->extensions);
        append_char(text, length, ' ');
        append_quoted(text, length, e->content_type);
    }
}

// ---------------------------------------------------------------------------
// mailto, telnet, tn3270, mms: PROGRAM SYSTEM

static const char *read_program_line(const config_option *row, const char **cursor) {
    line_tokens t(cursor, 2);
    // A wrong token count and an unusable system number both end as -1, so one test refuses
    // either.
    int system = t.count == 2 ? one_digit(t.token[1], 9) : -1;
    if (system < 0) return "Error reading program specification";
    // The row's value is the list given at registration, which lets one reader serve four
    // keywords.
    external_program_set(static_cast<list_head *>(row->value), t.token[0], system);
    return nullptr;
}

static void write_program_lines(const config_option *row, char **text, int *length) {
    list_head *programs = static_cast<list_head *>(row->value);
    external_program *p;
    foreachback(external_program, p, *programs) {
        // An entry whose program is empty has nothing to restore, so it gets no line.
        if (!*p->program) continue;
        write_option_key(row, text, length);
        append_quoted(text, length, p->program);
        append_char(text, length, ' ');
        append_number(text, length, p->system_id);
    }
}

// ---------------------------------------------------------------------------
// imageblock PATTERN

static const char *read_imageblock_line(const config_option *, const char **cursor) {
    char *pattern = config_token(cursor);
    if (!pattern) return "Error reading image block specification";
    image_block_add(nullptr, pattern);
    // The token belongs to this function, so it is freed here once the pattern has been added.
    mem_free(pattern);
    return nullptr;
}

static void write_imageblock_lines(const config_option *row, char **text, int *length) {
    for (list_entry *l = image_block_list.prev; l != &image_block_list; l = l->prev) {
        write_option_key(row, text, length);
        append_quoted(text, length, reinterpret_cast<const image_block_pattern *>(l)->pattern);
    }
}

void register_menus_option_lists(void) {
    register_option_list("association", read_association_line, write_association_lines, nullptr);
    register_option_list("extension", read_extension_line, write_extension_lines, nullptr);
    // These four rows differ only in keyword and list. The rows that pass null have functions that
    // name their list themselves.
    register_option_list("mailto", read_program_line, write_program_lines, &mailto_programs);
    register_option_list("telnet", read_program_line, write_program_lines, &telnet_programs);
    register_option_list("tn3270", read_program_line, write_program_lines, &tn3270_programs);
    register_option_list("mms", read_program_line, write_program_lines, &mms_programs);
    register_option_list("imageblock", read_imageblock_line, write_imageblock_lines, nullptr);
}
