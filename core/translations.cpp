// UI translations: the language tables, the text lookup with its cache per
// language and code page, and the choice of the current language.
#include "core/translations.h"

#include "core/format_options.h"

const char text_reference_base[text_count] = {};

namespace {

// A language whose texts are still to be written: its charset, name and
// Accept-Language value, and NULL (English) for every other text.
constexpr language_table untranslated(const char *charset, const char *name, const char *accept_language) {
    language_table t{};
    for (int i = 0; i < text_count; i++) t.entries[i] = {i, nullptr};
    t.entries[0] = {0, nullptr};
    t.entries[1].text = charset;
    t.entries[2].text = name;
    t.entries[3].text = accept_language;
    t.entries[text_count] = {0, nullptr};
    return t;
}

constinit language_table table_indonesian = untranslated("us-ascii", "Bahasa Indonesian", "id");
constinit language_table table_belarusian = untranslated("koi8-ru", "Belarusian", "be");
constinit language_table table_brazilian = untranslated("ISO-8859-1", "Brazilian Portuguese", "pt-br, pt;q=0.9");
constinit language_table table_bulgarian = untranslated("cp1251", "Bulgarian", "bg");
constinit language_table table_catalan = untranslated("ISO-8859-1", "Catalan", "ca");
constinit language_table table_croatian = untranslated("ISO-8859-2", "Croatian", "hr");
constinit language_table table_czech = untranslated("iso8859-2", "Czech", "cs, sk;q=0.5");
constinit language_table table_danish = untranslated("ISO-8859-1", "Danish", "da");
constinit language_table table_dutch = untranslated("us-ascii", "Dutch", "nl");
constinit language_table table_estonian = untranslated("ISO-8859-15", "Estonian", "et");
constinit language_table table_finnish = untranslated("ISO-8859-1", "Finnish", "fi");
constinit language_table table_french = untranslated("ISO-8859-1", "French", "fr");
constinit language_table table_galician = untranslated("ISO-8859-1", "Galician", "gl");
constinit language_table table_german = untranslated("ISO-8859-1", "German", "de");
constinit language_table table_greek = untranslated("ISO-8859-7", "Greek", "el");
constinit language_table table_hungarian = untranslated("ISO-8859-2", "Hungarian", "hu");
constinit language_table table_icelandic = untranslated("ISO-8859-1", "Icelandic", "is");
constinit language_table table_italian = untranslated("it-ascii", "Italian", "it");
constinit language_table table_lithuanian = untranslated("Windows-1257", "Lithuanian", "lt");
constinit language_table table_norwegian = untranslated("ISO-8859-1", "Norwegian", "no");
constinit language_table table_polish = untranslated("ISO-8859-2", "Polish", "pl");
constinit language_table table_portuguese = untranslated("ISO-8859-1", "Portuguese", "pt");
constinit language_table table_romanian = untranslated("ISO-8859-16", "Romanian", "ro");
constinit language_table table_russian = untranslated("koi8-r", "Russian", "ru");
constinit language_table table_serbian = untranslated("iso-8859-5", "Serbian", "sr");
constinit language_table table_slovak = untranslated("iso8859-2", "Slovak", "sk, cs;q=0.5");
constinit language_table table_spanish = untranslated("ISO-8859-1", "Spanish", "es");
constinit language_table table_swedish = untranslated("ISO-8859-1", "Swedish", "sv");
constinit language_table table_turkish = untranslated("8859-9", "Turkish", "tr");
constinit language_table table_ukrainian = untranslated("koi8-u", "Ukrainian", "uk");
// "hsb" is the language tag for Upper Sorbian; servers do not know "sb".
constinit language_table table_upper_sorbian = untranslated("ISO-8859-2", "Upper Sorbian", "hsb");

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

language_table *const language_tables[number_of_languages + 1] = {
    &language_table_english, &table_indonesian, &table_belarusian, &table_brazilian, &table_bulgarian,
    &table_catalan,          &table_croatian,   &table_czech,      &table_danish,    &table_dutch,
    &table_estonian,         &table_finnish,    &table_french,     &table_galician,  &table_german,
    &table_greek,            &table_hungarian,  &table_icelandic,  &table_italian,   &table_lithuanian,
    &table_norwegian,        &table_polish,     &table_portuguese, &table_romanian,  &table_russian,
    &table_serbian,          &table_slovak,     &table_spanish,    &table_swedish,   &table_turkish,
    &table_ukrainian,        &table_upper_sorbian, nullptr,
};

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
