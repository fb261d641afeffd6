// UI translations: the text lookup with its cache per language and code
// page, and the choice of the current language.  The tables themselves are
// generated: core/ui_texts_en.cpp and core/ui_texts_languages.cpp.
#include "core/translations.h"

#include "core/format_options.h"

const char text_reference_base[text_count] = {};

namespace {

// Not looked up before a terminal without a profile asks for a text.
int utf8_codepage = -2;

int codepage_of_utf8(void) {
    if (utf8_codepage == -2) utf8_codepage = find_codepage("UTF-8");
    return utf8_codepage;
}

int target_codepage(terminal *term) {
    if (!term) return 0;
    int cp = terminal_charset_hook ? terminal_charset_hook(term) : -1;
    if (cp < 0) cp = codepage_of_utf8();
    if (cp < 0 || cp >= codepage_count) internal_error("translate_text: bad code page %d", cp);
    return cp;
}

// The only step that needs the character-set unit: a language text in the
// target code page, with its entities expanded there.
char *convert_language_text(const char *text, int from, int to) {
    format_options options{};
    options.terminal_code_page = to;
    return convert_text(xlat_table_for(from, to), text, static_cast<int>(strlen(text)), &options);
}

char *make_cache_entry(const language_table *language, int n, int target) {
    const char *text = language->entries[n].text;
    if (!text) return copy_text(language_table_english.entries[n].text);
    return convert_language_text(text, current_language_codepage, target);
}

const char *printable(const char *text) { return text ? text : "(none)"; }

language_table *table_of(int language, const char *caller) {
    if (language < 0 || language >= number_of_languages) internal_error("%s: no language %d", caller, language);
    return language_tables[language];
}

} // namespace

int current_language;
int current_language_codepage;
char **translation_cache[number_of_languages][codepage_count];
int (*terminal_charset_hook)(terminal *term);

const char *translate_text(const char *text, terminal *term) {
    int n = text_reference_number(text);
    if (n < 0) return text;
    int target = target_codepage(term);
    language_table *language = language_tables[current_language];
    char **&cache = translation_cache[current_language][target];
    if (!cache) {
        if (current_language_codepage == 0 || current_language_codepage == target) {
            // Shown as stored; an untranslated text is pointed at its
            // English text so the next lookup finds it at once.
            language_entry &e = language->entries[n];
            if (!e.text) e.text = language_table_english.entries[n].text;
            return e.text;
        }
        cache = mem_calloc_array(char *, text_count);
    }
    if (!cache[n]) cache[n] = make_cache_entry(language, n, target);
    return cache[n];
}

const char *english_text(const char *text) {
    int n = text_reference_number(text);
    return n < 0 ? text : language_table_english.entries[n].text;
}

int language_count(void) { return number_of_languages; }

const char *name_of_language(int language) { return table_of(language, "name_of_language")->entries[2].text; }

void select_language(int language) {
    const language_table *table = table_of(language, "select_language");
    const char *name = printable(table->entries[2].text);
    for (int i = 0; i < text_count; i++)
        if (table->entries[i].index != i) internal_error("Bad table for language %s. Run script synclang.", name);
    current_language = language;
    const char *charset = table->entries[1].text;
    int cp = charset ? find_codepage(charset) : -1;
    if (cp == -1) internal_error("Unknown charset for language %s.", name);
    current_language_codepage = cp;
}

void reset_translation_cache(void) {
    for (auto &row : translation_cache)
        for (char **&cache : row) cache = nullptr;
    current_language = 0;
    current_language_codepage = 0;
}

void free_translation_cache(void) {
    for (auto &row : translation_cache)
        for (char **&cache : row) {
            if (!cache) continue;
            for (int i = 0; i < text_count; i++)
                if (cache[i]) mem_free(cache[i]);
            mem_free(cache);
            cache = nullptr;
        }
}
