// The configuration directory, the configuration files and the input
// history file.
#ifndef ZIVRA_CORE_CONFIG_FILES_H
#define ZIVRA_CORE_CONFIG_FILES_H

#include "core/options.h"

struct terminal;

// Ends in "/"; nullptr when no directory could be found or made.
extern char *config_dir;
// 1 unless an existing configuration directory was found.
extern int first_run;
// The program's own path (the first command-line word); start-up sets it.
extern const char *program_path;
// "Linux 6.1.0 x86_64" and the like; for the User-Agent and scripts.
constexpr int system_description_size = 1024;
extern char system_description[system_description_size];

void init_config_dir(void);
void system_name(void);

void load_config_files(void);
void load_config_file(const char *directory, const char *name);
// Applies a whole configuration text; messages name the path and the line.
void parse_config_text(const char *path, const char *text, const config_option *const *tables);
// One token: blanks separate, double quotes group, a backslash takes the
// next byte as it is.  A heap text, or nullptr when only blanks are left.
char *config_token(const char **cursor);
// The whole file with NUL bytes turned into blanks; nullptr on failure.
char *read_whole_file(const char *path);

// The file text of one table, under the generated-file comment line.
char *options_to_text(const config_option *table);
// The file's new text from its old one: the table's options in place of
// their old lines, every other line kept as it was, new options at the end.
char *merge_options_text(const char *old_text, const config_option *table);
// Replaces the file through a new temporary file in its directory: 0, or an
// error number.
int write_file_atomic(const char *path, const char *text);
// 0 or -1; a failure is shown on the terminal when one is given.
int write_config_file(const char *directory, const char *name, const config_option *table, terminal *term);
int save_options(terminal *term);
int save_html_options(terminal *term);

// The dialogs and the graphics drivers live above; start-up sets these.
// The box says why a configuration file could not be written.
extern void (*config_write_error_hook)(terminal *term, int error);
// Saving the options saves the graphics driver's settings first.
extern void (*save_graphics_driver_options_hook)(void);

#endif
