// Terminal profiles: how frames, colours and the cursor are written for one
// TERM name.  The configuration file and the terminal options dialog fill
// the list; the screen output reads the profile of each terminal.
#ifndef ZIVRA_TERMINAL_TERMINAL_PROFILE_H
#define ZIVRA_TERMINAL_TERMINAL_PROFILE_H

#include "core/zivra.h"

// Frame modes.
enum {
    frame_mode_none = 0,    // "No frames"
    frame_mode_vt100 = 1,   // "VT 100 frames"
    frame_mode_linux = 2,   // "Linux or OS/2 frames"
    frame_mode_koi8r = 3,   // "KOI8-R frames"
    frame_mode_freebsd = 4, // "FreeBSD frames"
};

constexpr int terminal_profile_name_size = 32;

struct terminal_profile {
    terminal_profile *next;
    terminal_profile *prev;
    char name[terminal_profile_name_size]; // TERM name, at most 31 bytes
    int frame_mode;                        // 0-4, see above
    int use_11m;                           // "Use ^[[11m" in frame mode 2
    int restrict_frames;                   // "Restrict frames in cp850/852"
    int block_cursor;                      // "Block cursor"
    int color;                             // "Color"; off is monochrome
    int braille;                           // "Braille terminal"
    int charset;                           // code page of the terminal
};

// Newest first.
extern list_head terminal_profiles;

// Used when no profile matches a TERM name.  Its code page is UTF-8 when the
// locale is, else 7-bit ASCII.
extern terminal_profile default_terminal_profile;
int default_terminal_charset(void);

// The profile of a TERM name (ASCII case ignored), or the default profile.
// Read-only: settings are changed through find_or_add_terminal_profile.
const terminal_profile *find_terminal_profile(const char *name);

// The profile a terminal takes: the one of its TERM name, or when there is
// none the default profile in UTF-8 for a console whose locale is UTF-8,
// else in 7-bit ASCII.
const terminal_profile *terminal_profile_for(const char *name, int utf8_console);

// The profile of a TERM name, made from the default profile (name cut to 31
// bytes) and put at the head of the list when there is none yet.  Runs
// resolve_terminal_profiles after adding.
terminal_profile *find_or_add_terminal_profile(const char *name);

// Gives every terminal the profile of its TERM name again.  The terminal
// list installs the walk; until it does, there are no terminals to update.
void resolve_terminal_profiles(void);
extern void (*resolve_terminal_profiles_hook)(void);

// At shutdown.
void free_terminal_profiles(void);

#endif
