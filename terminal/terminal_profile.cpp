// The terminal-profile list.
#include "terminal/terminal_profile.h"

#include "core/charsets.h"
#include "terminal/console_charset.h"
#include "terminal/terminfo.h"

#include <cstring>

list_head terminal_profiles = {&terminal_profiles, &terminal_profiles};

terminal_profile default_terminal_profile = {
    nullptr, nullptr, "", frame_mode_none, /*use_11m*/ 1, 0, 0, 0, 0, /*charset*/ 0,
};

void (*resolve_terminal_profiles_hook)(void) = nullptr;

int default_terminal_charset(void) {
    static int utf8 = -2;
    if (utf8 == -2) utf8 = find_codepage("utf-8");
    return console_is_utf8() && utf8 >= 0 ? utf8 : 0;
}

// The locale may be asked for only once the program runs (tests change it).
static terminal_profile *current_default_profile(void) {
    default_terminal_profile.charset = default_terminal_charset();
    return &default_terminal_profile;
}

// Terminals of today draw colours and line-drawing frames, so a type of
// the xterm family, the Linux console, or any type the terminal database
// gives eight colours or more starts with both; the vt100 and types the
// system does not know keep the plain defaults.
static bool type_has_colour(const char *name) {
    static const char *const kin[] = {"xterm", "tmux", "screen", "rxvt", "linux"};
    for (const char *k : kin) {
        size_t n = std::strlen(k);
        if (!compare_bytes_nocase(name, k, n) && (!name[n] || name[n] == '-' || name[n] == '.')) return true;
    }
    return terminfo_colors(name) >= 8;
}

// Box-drawing characters on a UTF-8 terminal, the VT100 line set elsewhere.
static void apply_type_defaults(terminal_profile *p, const char *name, int utf8) {
    if (!name || !type_has_colour(name)) return;
    p->color = 1;
    p->frame_mode = utf8 ? frame_mode_linux : frame_mode_vt100;
    p->use_11m = 0;
}

const terminal_profile *find_terminal_profile(const char *name) {
    terminal_profile *p;
    foreach (terminal_profile, p, terminal_profiles)
        if (!compare_texts_nocase(p->name, name)) return p;
    return current_default_profile();
}

const terminal_profile *terminal_profile_for(const char *name, int utf8_console) {
    const terminal_profile *p = find_terminal_profile(name);
    if (p != &default_terminal_profile) return p;
    static terminal_profile utf8_default, eight_bit_default;
    terminal_profile *d = utf8_console ? &utf8_default : &eight_bit_default;
    *d = default_terminal_profile;
    d->charset = utf8_console ? find_codepage("utf-8") : 0;
    apply_type_defaults(d, name, utf8_console);
    return d;
}

terminal_profile *find_or_add_terminal_profile(const char *name) {
    terminal_profile *p;
    foreach (terminal_profile, p, terminal_profiles)
        if (!compare_texts_nocase(p->name, name)) return p;
    p = mem_calloc_record(terminal_profile);
    *p = *current_default_profile();
    apply_type_defaults(p, name, codepage_is_utf8(p->charset));
    bounded_copy(p->name, name, sizeof p->name);
    add_to_list(terminal_profiles, p);
    resolve_terminal_profiles();
    return p;
}

void resolve_terminal_profiles(void) {
    if (resolve_terminal_profiles_hook) resolve_terminal_profiles_hook();
}

void free_terminal_profiles(void) { free_list(terminal_profile, terminal_profiles); }
