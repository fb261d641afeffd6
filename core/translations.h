// UI translations: the texts users see in menus, dialogs, message boxes and
// the status line, in 32 languages.  Code passes a text_reference (a token
// for text number N, see core/ui_texts.h) instead of a string; the text is
// looked up in the current language and converted into the code page of the
// terminal that shows it only when it is displayed.
#ifndef ZIVRA_CORE_TRANSLATIONS_H
#define ZIVRA_CORE_TRANSLATIONS_H

#include "core/charsets.h"
#include "core/zivra.h"

struct terminal;

// Text 0 is no text; 1 to 3 are the language's charset name, its name and
// its Accept-Language value; 4 to 438 the UI texts; 439 to 515 the menu
// hotkey letters.
constexpr int text_count = 516;

// Reserved only for its addresses: the reference for text N is the address
// of byte N.  Any other pointer handed to the lookup is literal text.
extern const char text_reference_base[text_count];

using text_reference = const char *;

constexpr text_reference text_ref(int n) { return text_reference_base + n; }

// N for a reference, -1 for literal text (NULL included).
inline int text_reference_number(const char *text) {
    uintptr_t d = reinterpret_cast<uintptr_t>(text) - reinterpret_cast<uintptr_t>(text_reference_base);
    return d < static_cast<uintptr_t>(text_count) ? static_cast<int>(d) : -1;
}
inline bool is_text_reference(const char *text) { return text_reference_number(text) >= 0; }

// One language: entry i holds text i (NULL: not translated, English is
// shown), entry 516 ends the table with {0, NULL}.  Writable: the lookup
// stores English fallbacks into it.
struct language_entry {
    int32_t index;
    const char *text;
};
constexpr int language_table_size = text_count + 1;
struct language_table {
    language_entry entries[language_table_size];
};

constexpr int number_of_languages = 32;

// In language-number order (English first), then NULL.
extern language_table *const language_tables[number_of_languages + 1];
extern language_table language_table_english;

// The current language and its code page (its text 1 resolved); both start
// at 0, English in 7-bit ASCII.
extern int current_language;
extern int current_language_codepage;

// Per (language, target code page): NULL, or 516 heap texts made on first
// use.  Arrays exist only where the language's texts need converting.
extern char **translation_cache[number_of_languages][codepage_count];

// The code page a terminal shows text in: its terminal profile's charset, or
// -1 for a terminal without a profile (graphics), which gets UTF-8.  The
// terminal unit installs it; while it is unset every terminal counts as one
// without a profile.
extern int (*terminal_charset_hook)(terminal *term);

// The text to show on a terminal (NULL: no terminal, 7-bit ASCII).  Literal
// text passes unchanged; a reference gives text N of the current language
// in the terminal's code page.  The result belongs to the language tables or
// the cache and stays valid until shutdown.
const char *translate_text(const char *text, terminal *term);

// A reference gives the English text N, unconverted; literal text passes.
const char *english_text(const char *text);

int language_count(void);

// Text 2 of a language's table, as stored.
const char *name_of_language(int language);

// Makes a language current after checking its table; a corrupt table or an
// unknown charset name is an internal error.
void select_language(int language);

// At start-up: no cache arrays, English current.
void reset_translation_cache(void);

// At shutdown: frees every cached text and array.
void free_translation_cache(void);

#endif
