// The terminal-profile list.
#include "terminal/terminal_profile.h"

#include "core/charsets.h"
#include "terminal/console_charset.h"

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
    return d;
}

terminal_profile *find_or_add_terminal_profile(const char *name) {
    terminal_profile *p;
    foreach (terminal_profile, p, terminal_profiles)
        if (!compare_texts_nocase(p->name, name)) return p;
    p = mem_calloc_record(terminal_profile);
    *p = *current_default_profile();
    bounded_copy(p->name, name, sizeof p->name);
    add_to_list(terminal_profiles, p);
    resolve_terminal_profiles();
    return p;
}

void resolve_terminal_profiles(void) {
    if (resolve_terminal_profiles_hook) resolve_terminal_profiles_hook();
}

void free_terminal_profiles(void) { free_list(terminal_profile, terminal_profiles); }
