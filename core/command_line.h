// The command line: one URL and any number of "-name value" options, read
// through the rows of the option tables.
#ifndef ZIVRA_CORE_COMMAND_LINE_H
#define ZIVRA_CORE_COMMAND_LINE_H

#include "core/options.h"

// Reads the arguments after the program's own name against the tables.
// Returns the URL argument, "" when none was given, or nullptr when parsing
// stopped (an error was reported, or a switch such as "-help" ended the run).
const char *parse_command_line(int count, char **args, const config_option *const *tables);

// The exit value for a run that parse_command_line stopped: 0 after "-help",
// "-version" or a successful "-lookup"; 3 for a rejected command line or a
// failed lookup.
extern int command_line_exit_value;
// "-lookup" asks the network layer's resolver, set at start-up; 0 with the
// name's first address written as text, nonzero on failure (with h_errno
// set when a resolver said why).
extern int (*resolve_name_now_hook)(const char *name, char *text, int size);

// The version string that "-version" prints.
extern const char zivra_version_text[];

// Numbers of the integer options: decimal or 0x-hexadecimal with an optional
// k/K (x 1024) or m/M (x 1048576) suffix, saturated to the int range.  The
// end of what was read (after the suffix) goes to *end.
int parse_size_number(const char *text, const char **end);
// 1048576 as 1M, 5120 as 5k, anything else in decimal.
void append_size_number(char **text, int *length, int number);

// The readers of the command-line-only kinds, for the option tables.
const char *cmdline_help(const config_option *row, char ***args, int *count);
const char *cmdline_lookup(const config_option *row, char ***args, int *count);
const char *cmdline_version(const config_option *row, char ***args, int *count);
const char *cmdline_set_flag(const config_option *row, char ***args, int *count);
const char *cmdline_clear_flag(const config_option *row, char ***args, int *count);
const char *cmdline_parameter_text(const config_option *row, char ***args, int *count);
const char *cmdline_force_html(const config_option *row, char ***args, int *count);
const char *cmdline_dump_mode(const config_option *row, char ***args, int *count);
// Every row that has a configuration reader: the next argument is its value.
const char *option_takes_parameter(const config_option *row, char ***args, int *count);

#endif
