// smb URLs through an external client program.  The client's standard
// output carries a file's bytes; its text output (listings, errors) is
// collected and turned into an HTML page whose names are links.
#include "net/smb.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

// Runs an external command-line client for each smb transfer and turns what it prints into a
// cached document. smb_connection_handler splits the URL, picks a file, directory or server-list
// run and forks the client with two pipes. The ready handlers store file bytes straight into the
// cache and gather text in the run state held in protocol_data. Once both pipes have ended,
// finish_smb_run reaps the child and stores the file, builds a page, redirects, fails or tries the
// other client. A nonzero position is the sign shared by these steps that file bytes have arrived.
extern char **environ;

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "core/event_loop.h"
#include "core/os_layer.h"
#include "core/zivra.h"
#include "net/document_cache.h"
#include "net/scheduler.h"
#include "net/sockets.h"
#include "net/url.h"

// The client that new transfers start with, shared by the whole process. finish_smb_run raises it
// to 1 when client 0 turns out not to be installed, and puts it back to 0 when client 1 is missing
// too, so that a later transfer looks for both again.
int smb_client_choice = 0;

namespace {

smb_run_state *run_of(connection *c) { return static_cast<smb_run_state *>(c->protocol_data); }

// Room for n more bytes of text and a NUL behind them.
smb_run_state *make_room(connection *c, int n) {
    // The realloc below may move the block, so a run state pointer taken before this call must not
    // be used after it. Callers go on with the returned pointer, or stop when it is null.
    smb_run_state *s = run_of(c);
    if (s->text_capacity - s->text_length > n) return s;
    // Refusing while there is still a margin of two reads and 1024 bytes keeps the int sum in the
    // next step from overflowing.
    if (s->text_length > INT_MAX - 2 * n - 1024) return nullptr;
    int capacity = s->text_length + n + 1;
    s = static_cast<smb_run_state *>(mem_realloc(s, static_cast<long>(sizeof(smb_run_state)) + capacity));
    s->text_capacity = capacity;
    c->protocol_data = s;
    return s;
}

// A value that starts with '-' would be read by the client as an option.
bool looks_like_option(const char *text) { return text && text[0] == '-'; }

// The bytes are taken as unsigned, so those from 0x80 up, as in UTF-8 names, pass; as signed chars
// they would be negative and count as control bytes.
bool holds_control_bytes(const std::string &text) {
    for (unsigned char ch : text)
        if (ch < 0x20 || ch == 0x7f) return true;
    return false;
}

// The smbclient command language splits commands at ';' and ends them at
// line breaks: a name holding either could run a second command.
bool bad_for_smbclient_command(const char *dir) {
    // The name is put between double quotes in the get command, so a quote inside it would end the
    // name early; that is why it is refused along with the separators.
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(dir); *p; p++)
        if (*p == '"' || *p == ';' || *p < 0x20 || *p == 0x7f) return true;
    return false;
}

// Builds one argument vector per kind of run: without a share it lists the host with -L, otherwise
// it connects to //host/share and passes an ls or get command through -c. The password is used
// here only to decide on -N.
std::vector<std::string> smbclient_arguments(int kind, const std::string &host, const std::string &user,
                                             const std::string &password, const std::string &port,
                                             const std::string &share, const std::string &dir) {
    std::vector<std::string> a = {"smbclient"};
    if (share.empty()) {
        a.push_back("-L");
        a.push_back(host);
    } else {
        a.push_back("//" + host + "/" + share);
    }
    // A password goes to the client through its environment (PASSWD), never
    // on its command line, where every local user could read it; without
    // one the client must not ask for one.
    if (password.empty()) a.push_back("-N");
    // With -E the client writes its messages to standard error, which keeps them out of the file
    // bytes that get sends to standard output.
    a.push_back("-E");
    if (!port.empty()) {
        a.push_back("-p");
        a.push_back(port);
    }
    if (!user.empty()) {
        a.push_back("-U");
        a.push_back(user);
    }
    if (kind == smb_kind_directory) {
        a.push_back("-D");
        a.push_back(dir);
        a.push_back("-c");
        a.push_back("ls");
    } else if (kind == smb_kind_file) {
        // The final - makes get write to standard output. For the path a/b.txt the finished
        // command is get "a\b.txt" -, since the loop below turns the slashes into the backslashes
        // of SMB paths.
        std::string command = "get \"" + dir + "\" -";
        for (char &ch : command)
            if (ch == '/') ch = '\\';
        a.push_back("-c");
        a.push_back(command);
    }
    return a;
}

// Never made for a URL with a password (see smbc_password_refused).
std::vector<std::string> smbc_arguments(int kind, const std::string &host, const std::string &user,
                                        const std::string &port, const std::string &share, const std::string &dir) {
    // The target is put together as user@host:port, leaving out the parts that are empty.
    std::string t;
    if (!user.empty()) t = user + "@";
    t += host;
    if (!port.empty()) t += ":" + port;
    std::vector<std::string> a = {"smbc"};
    if (share.empty()) {
        a.push_back("-L");
        a.push_back(t);
    } else if (kind == smb_kind_directory) {
        a.push_back(t + "/" + share + "/" + dir);
        a.push_back("-c");
        a.push_back("ls");
    } else {
        std::string command = "pipe cat ";
        for (unsigned char ch : dir) {
            if (ch <= 0x20 || ch == '\\' || ch == '"' || ch == '\'' || ch == '*' || ch == '?') command += '\\';
            command += static_cast<char>(ch);
        }
        a.push_back(t + "/" + share);
        a.push_back("-c");
        a.push_back(command);
    }
    return a;
}

// Takes over the string and frees it; a null pointer gives an empty string, so callers needn't
// tell a missing URL part from an empty one.
std::string text_or_empty(char *t) {
    std::string s = t ? t : "";
    if (t) mem_free(t);
    return s;
}

// Runs in the forked child: nothing here may allocate, since another thread
// may have held the allocator's lock at the fork.
void run_child(char *const *argv, char *const *envp, int kind, const int a[2], const int b[2]) {
    // For a file, standard output goes to pipe a and messages to pipe b. For listings both go to
    // b, so pipe a brings no text and merely ends.
    close_descriptors_in_child();
    dup2(kind == smb_kind_file ? a[1] : b[1], 1);
    dup2(b[1], 2);
    // Standard input comes from /dev/null, so the client reads an end of file instead of waiting
    // for the user's terminal.
    int null_fd = open("/dev/null", O_RDONLY);
    if (null_fd >= 0 && null_fd != 0) {
        dup2(null_fd, 0);
        close(null_fd);
    }
    // Descriptors 1 and 2 now hold the write ends that are needed. A leftover copy of a write end
    // would keep the parent from seeing the end of that pipe.
    for (int fd : {a[0], a[1], b[0], b[1]})
        if (fd > 2) close(fd);
    // This returns only on failure. The message then travels down the error pipe, and
    // finish_smb_run compares the text with these exact words plus a line feed, so both places
    // must change together.
    execvpe(argv[0], argv, envp);
    static const char message[] = "client not found";
    if (write(2, message, sizeof message - 1)) {
    }
    // _exit skips the exit handlers and stdio buffers copied from the parent, which would
    // otherwise run or be written a second time.
    _exit(1);
}

// Counts the ends of the two pipes, which may come in either order; the run is finished at the
// second one. That may end the transfer, so callers return at once.
void pipe_ended(connection *c, int *socket_field) {
    smb_run_state *s = run_of(c);
    if (!s->one_pipe_ended) {
        s->one_pipe_ended = 1;
        // A pipe at its end stays readable, so its handler would be called again and again and the
        // same end would be counted twice. The descriptor itself stays open until the run is
        // finished.
        set_handlers(*socket_field, nullptr, nullptr, nullptr, nullptr);
        return;
    }
    finish_smb_run(c);
}

int *socket_of(connection *c, int fd) { return fd == c->first_socket ? &c->first_socket : &c->second_socket; }

bool is_digit(char ch) { return ch >= '0' && ch <= '9'; }
bool is_blank(char ch) { return ch == ' ' || ch == '\t'; }
bool is_space(char ch) { return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n' || ch == '\v' || ch == '\f'; }

// An smbc progress line " 45% [====>   ] 1.5M / 3.25M" starting at p.
bool read_progress_line(const char *text, int length, int p, int64_t *total, int *end) {
    // The fixed part is matched by column: three places for the percentage, then the percent sign,
    // a blank and the bracket. This length test keeps those fixed reads inside the text.
    if (p + 7 >= length) return false;
    const char *q = text + p;
    if (!(q[0] == ' ' || is_digit(q[0]))) return false;
    if (!(is_digit(q[1]) || (q[0] == ' ' && q[1] == ' '))) return false;
    if (!is_digit(q[2]) || q[3] != '%' || q[4] != ' ' || q[5] != '[') return false;
    int i = p + 6;
    while (i < length && text[i] != ']' && text[i] != '\n' && text[i] != '\r') i++;
    if (i >= length || text[i] != ']') return false;
    i++;
    int64_t done;
    // The amount done is parsed only to step over it; the caller needs the total. A total whose
    // unit letter has not arrived yet fails to parse, so a line cut by a read is left for the next
    // one.
    if (parse_smb_size(text, &i, &done)) return false;
    while (i < length && is_blank(text[i])) i++;
    if (i >= length || text[i] != '/') return false;
    i++;
    if (parse_smb_size(text, &i, total)) return false;
    *end = i;
    return true;
}

// Looks for progress lines in the text gathered so far, takes the expected length from the last
// one and drops the text up to its end, so the buffer does not grow with each redraw of the
// progress bar.
void scan_progress(connection *c) {
    smb_run_state *s = run_of(c);
    // make_room keeps a byte free behind the text for this NUL; it stops parse_smb_size, which is
    // given no length.
    s->text[s->text_length] = 0;
    int last_end = -1;
    for (int i = 0; i < s->text_length; i++) {
        if (s->text[i] != '\r' && s->text[i] != '\n') continue;
        int64_t total;
        int end;
        if (!read_progress_line(s->text, s->text_length, i + 1, &total, &end)) continue;
        // The total is rounded for display, so it can fall below what has already arrived; the
        // expected length is kept at least as large as the position.
        c->expected_length = total > c->position ? total : c->position;
        last_end = end;
    }
    if (last_end < 0) return;
    std::memmove(s->text, s->text + last_end, static_cast<size_t>(s->text_length - last_end));
    s->text_length -= last_end;
}

// Appends a line's visible part (up to CR or LF) HTML-escaped.
void append_escaped(char **page, int *l, const char *text, int length) { convert_url_text(page, l, text, length, 0); }
void append_link(char **page, int *l, const char *text, int length) { convert_url_text(page, l, text, length, 1); }

int first_word_end(const char *line, int length, int start) {
    int i = start;
    while (i < length && !is_space(line[i])) i++;
    return i;
}

int skip_space(const char *line, int length, int start) {
    int i = start;
    while (i < length && is_space(line[i])) i++;
    return i;
}

// True for an empty or blank line as well. It tells the rulers under the table headings from rows
// that should become links.
bool only_dashes(const char *line, int length) {
    for (int i = 0; i < length; i++)
        if (!is_space(line[i]) && line[i] != '-') return false;
    return true;
}

bool holds(const char *line, int length, const char *what) {
    std::string_view v(line, static_cast<size_t>(length));
    return v.find(what) != std::string_view::npos;
}

int offset_of(const char *line, int length, const char *what) {
    std::string_view v(line, static_cast<size_t>(length));
    size_t at = v.find(what);
    return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

// Bytes before the name, the link, the name, the rest.
void linked_row(char **page, int *l, const char *line, int length, int start, int end, const char *href_prefix) {
    append_escaped(page, l, line, start);
    append_text(page, l, "<a href=\"");
    append_text(page, l, href_prefix);
    append_link(page, l, line + start, end - start);
    append_text(page, l, "/\">");
    append_escaped(page, l, line + start, end - start);
    append_text(page, l, "</a>");
    append_escaped(page, l, line + end, length - end);
}

// The table that the current line of a server listing belongs to; make_page keeps it from one line
// to the next.
enum { section_none, section_shares, section_servers, section_workgroups };

void server_list_line(char **page, int *l, const char *line, int length, int *section, int *column) {
    if (length == 0) {
        *section = section_none;
        return;
    }
    if (holds(line, length, "Sharename") && holds(line, length, "Type")) {
        *section = section_shares;
        *column = offset_of(line, length, "Type");
    } else if (holds(line, length, "Server") && holds(line, length, "Comment")) {
        *section = section_servers;
    } else if (holds(line, length, "Workgroup") && holds(line, length, "Master")) {
        *section = section_workgroups;
        *column = offset_of(line, length, "Master");
    } else if (*section != section_none && !only_dashes(line, length)) {
        int start = skip_space(line, length, 0);
        int end = first_word_end(line, length, start);
        if (*section == section_shares) {
            // Only shares of type Disk can be browsed, so printers and IPC entries stay plain
            // text.
            if (!holds(line + end, length - end, "Disk")) {
                append_escaped(page, l, line, length);
                return;
            }
            int t = *column;
            // Share names may hold blanks, so the name runs to the last nonblank before the Type
            // column. With Type at column 17 and My Docs in columns 1 to 7, the first word ends at
            // 3, and stepping back from 17 moves the end to 8. A name that reaches into the column
            // keeps its first word.
            if (t < length && t > 0 && is_space(line[t - 1]) && t - 1 > start) {
                int e = t;
                while (e > start && is_space(line[e - 1])) e--;
                if (e > end) end = e;
            }
            linked_row(page, l, line, length, start, end, "");
            return;
        }
        if (*section == section_workgroups) {
            int m = *column;
            // The link leads to the workgroup's master, not to the workgroup. When no word starts
            // exactly at the Master column, the second word of the line is taken instead.
            if (m > 0 && m < length && is_space(line[m - 1]) && !is_space(line[m])) {
                start = m;
            } else {
                start = skip_space(line, length, end);
            }
            end = first_word_end(line, length, start);
            if (start >= length) {
                append_escaped(page, l, line, length);
                return;
            }
        }
        linked_row(page, l, line, length, start, end, "smb://");
        return;
    }
    append_escaped(page, l, line, length);
}

// "  name    D   0  Mon Jan  1 00:00:00 2024"; 1 when the page ends here.
int smbclient_directory_line(char **page, int *l, const char *line, int length) {
    if (holds(line, length, "NT_STATUS")) {
        append_escaped(page, l, line, length);
        return 1;
    }
    if (length > 4 && line[0] == ' ' && line[1] == ' ' && line[2] != ' ') {
        int pair = -1;
        // The name starts at column 2 and ends at the first pair of blanks, so single blanks
        // inside it are kept. The search starts at 3 because a name has at least one character.
        for (int i = 3; i + 2 <= length; i++)
            if (line[i] == ' ' && line[i + 1] == ' ') {
                pair = i;
                break;
            }
        if (pair >= 0) {
            int i = pair;
            while (i < length && line[i] == ' ') i++;
            // The field behind the name holds the attribute letters, and a D among them marks a
            // directory. In "  docs    D   0" the pair is at 6 and the field at 10, so the link
            // becomes docs/. A file without attributes has its size there, which holds no D.
            bool directory = false;
            while (i < length && !is_space(line[i]))
                if (line[i++] == 'D') directory = true;
            append_text(page, l, "  <a href=\"");
            append_link(page, l, line + 2, pair - 2);
            if (directory) append_char(page, l, '/');
            append_text(page, l, "\">");
            append_escaped(page, l, line + 2, pair - 2);
            append_text(page, l, "</a>");
            append_escaped(page, l, line + pair, length - pair);
            return 0;
        }
    }
    append_escaped(page, l, line, length);
    return 0;
}

// Matches the minutes and year in front of a name, such as ":07 2024 ", with years starting in 19
// or 2x. It reads nine bytes from p, which the caller's loop bound guarantees.
bool year_time_at(const char *line, int p) {
    const char *q = line + p;
    if (q[0] != ':' || !is_digit(q[1]) || !is_digit(q[2]) || q[3] != ' ') return false;
    if (!((q[4] == '1' && q[5] == '9') || (q[4] == '2' && is_digit(q[5])))) return false;
    return is_digit(q[6]) && is_digit(q[7]) && q[8] == ' ';
}

// The name is what follows the date, up to the end of the line, so blanks in it need no special
// care. Without a date the line is copied as text.
void smbc_directory_line(char **page, int *l, const char *line, int length) {
    if (length > 17) {
        for (int p = 17; p + 9 < length; p++) {
            if (!year_time_at(line, p)) continue;
            int name = p + 9;
            append_escaped(page, l, line, name);
            append_text(page, l, "<a href=\"");
            append_link(page, l, line + name, length - name);
            if (line[4] == 'D') append_char(page, l, '/');
            append_text(page, l, "\">");
            append_escaped(page, l, line + name, length - name);
            append_text(page, l, "</a>");
            return;
        }
    }
    append_escaped(page, l, line, length);
}

const char server_header[] = "Server              Comment\n------              -------\n";
const char workgroup_header[] = "Workgroup           Master\n---------           ------\n";

// smbc prints its table headers where the tables would not be told apart:
// they go behind the empty lines that end the blocks.
std::string rearrange_smbc_headers(std::string text) {
    bool found[2] = {false, false};
    const char *headers[2] = {server_header, workgroup_header};
    for (int h = 0; h < 2; h++) {
        size_t at;
        // Each pass removes one copy of the header, so the loop ends when none is left.
        while ((at = text.find(headers[h])) != std::string::npos) {
            text.erase(at, std::strlen(headers[h]));
            found[h] = true;
        }
    }
    if (!found[0] && !found[1]) return text;
    size_t last = std::string::npos, second = std::string::npos;
    // Remembers the offsets just behind the last two empty lines. For "A\n\nB\n\nC" they are 3 and
    // 6, the starts of B and C.
    for (size_t at = text.find("\n\n"); at != std::string::npos; at = text.find("\n\n", at + 1)) {
        second = last;
        last = at + 2;
    }
    if (last == std::string::npos) return text;
    if (found[0] && found[1] && second != std::string::npos) {
        // The later offset is filled first; inserting at the earlier one first would shift the
        // later one.
        text.insert(last, workgroup_header);
        text.insert(second, server_header);
    } else {
        text.insert(last, found[0] ? server_header : workgroup_header);
    }
    return text;
}

// Tells whether smbc ran without reporting an error. A leading ServerName line and a Logged line
// after it are stepped over, so an ERR inside a server's name does not count. Text without either,
// even empty text, is clean when it holds no ERR.
bool smbc_run_clean(const std::string &text) {
    size_t p = 0;
    auto skip_line = [&](const char *prefix) {
        if (text.compare(p, std::strlen(prefix), prefix)) return;
        size_t lf = text.find('\n', p);
        if (lf != std::string::npos) p = lf + 1;
    };
    skip_line("ServerName");
    skip_line("Logged");
    return text.find("ERR", p) == std::string::npos;
}

// Wraps the text in an HTML page, one line at a time, choosing the line reader by kind and client.
// File runs and other messages get no links.
void make_page(connection *c, smb_run_state *s, const std::string &text, char **page, int *l) {
    append_text(page, l, "<html><head><title>");
    // The title reaches the window title and the screen: never the password.
    char *shown = url_without_password(c->url);
    // Only the part before the post marker belongs in the title.
    const char *post = std::strchr(shown, post_marker);
    int url_length = post ? static_cast<int>(post - shown) : static_cast<int>(std::strlen(shown));
    convert_url_text(page, l, shown, url_length, -1);
    mem_free(shown);
    append_text(page, l, "</title></head><body><pre>");
    int section = section_none, column = -1;
    size_t p = 0;
    while (p < text.size()) {
        size_t lf = text.find('\n', p);
        if (lf == std::string::npos) lf = text.size();
        const char *line = text.data() + p;
        // Stopping at CR as well as LF drops the CR of a CR LF ending. The std::string ends in a
        // NUL, so the scan also stops on a last line without a line break.
        int length = static_cast<int>(std::strcspn(line, "\r\n"));
        if (static_cast<size_t>(length) > lf - p) length = static_cast<int>(lf - p);
        int stop = 0;
        if (s->kind == smb_kind_server_list)
            server_list_line(page, l, line, length, &section, &column);
        else if (s->kind == smb_kind_directory && s->client == smb_client_smbclient)
            stop = smbclient_directory_line(page, l, line, length);
        else if (s->kind == smb_kind_directory)
            smbc_directory_line(page, l, line, length);
        else
            append_escaped(page, l, line, length);
        append_char(page, l, '\n');
        if (stop) break;
        p = lf + 1;
    }
}

// Makes the entry a redirect to the same URL with a slash behind it, which the handler then reads
// as a directory. The relative links of a listing need that slash to resolve below the directory.
void redirect_to_directory(cached_document *e, const char *url) {
    if (e->redirect) mem_free(e->redirect);
    e->redirect = copy_text(url);
    concat_text(&e->redirect, "/");
    e->redirect_get = 1;
    e->incomplete = 0;
}

void close_pipes_and_end(connection *c) {
    close_and_clear_socket(&c->first_socket);
    close_and_clear_socket(&c->second_socket);
    // The state is set before the end so that the transfer's listeners are told of a success;
    // abort_connection is also how a good transfer ends.
    set_connection_state(c, state_ok);
    abort_connection(c);
}

// The client's text as the page of the transfer, which then ends.
void store_text_page(connection *c, smb_run_state *s, const std::string &text) {
    if (!c->cached && get_or_create_cached_document(c->url, &c->cached)) {
        abort_connection_with(c, state_out_of_memory);
        return;
    }
    cached_document *e = c->cached;
    char *page = new_growing_string();
    int l = 0;
    make_page(c, s, text, &page, &l);
    store_fragment(e, 0, page, l);
    c->position += l;
    mem_free(page);
    cut_cached_document(e, c->position, 1);
    e->incomplete = 0;
    // The header must exist before a line can be added to it. The content type is needed because
    // the name in the URL says nothing about the page being HTML.
    if (!e->header) e->header = copy_text("\r\n");
    concat_text(&e->header, "Content-Type: text/html\r\n");
    close_pipes_and_end(c);
}

// smbc takes a password only inside its first argument, which every local
// user can read from the process list; it is not run with one.
const char smbc_password_refused[] =
    "A password in an smb URL is not given to smbc: it would stand on its command line, where every local user "
    "can read it.\nInstall smbclient, which is given the password privately, or leave the password out of the "
    "URL.\n";

} // namespace

// Checks every part of the URL before anything is started, then makes the pipes, the arguments and
// the environment and forks the client. From there on the transfer is driven by the two ready
// handlers.
void smb_connection_handler(connection *c) {
    smb_run_state *s = static_cast<smb_run_state *>(mem_calloc(static_cast<long>(sizeof(smb_run_state))));
    s->client = smb_client_choice;
    // A capacity of 1 is too small for any read, so the first make_room enlarges the block.
    s->text_capacity = 1;
    c->protocol_data = s;
    char *host_text = url_host(c->url);
    if (!host_text || !*host_text) {
        if (host_text) mem_free(host_text);
        abort_connection_with(c, state_internal_error);
        return;
    }
    std::string host = text_or_empty(host_text);
    // smbclient takes the name and password themselves; smbc takes the user
    // inside a URL of its own, where it stays escaped as written.
    std::string user = text_or_empty(s->client == smb_client_smbclient ? url_user_decoded(c->url) : url_user(c->url));
    std::string password = text_or_empty(url_password_decoded(c->url));
    std::string port = text_or_empty(url_port_text(c->url));
    const char *data = get_url_data(c->url);
    char *decoded = new_growing_string();
    int decoded_length = 0;
    int data_length = data ? static_cast<int>(std::strcspn(data, "\001")) : 0;
    if (data) convert_url_text(&decoded, &decoded_length, data, data_length, -2);
    std::string path = text_or_empty(decoded);

    size_t slash = path.find('/');
    if (!path.empty() && slash == std::string::npos) {
        if (get_or_create_cached_document(c->url, &c->cached)) {
            abort_connection_with(c, state_out_of_memory);
            return;
        }
        redirect_to_directory(c->cached, c->url);
        abort_connection_with(c, state_ok);
        return;
    }
    // The first slash parts the share from the path inside it: docs/a/b.txt gives share docs and
    // path a/b.txt, a file, while docs/ gives an empty path, the share's top directory. Without a
    // share the host's list is asked for.
    std::string share = slash == std::string::npos ? path : path.substr(0, slash);
    std::string dir = slash == std::string::npos ? "" : path.substr(slash + 1);
    s->kind = share.empty()                                           ? smb_kind_server_list
              : dir.empty() || dir.back() == '/' || dir.back() == '\\' ? smb_kind_directory
                                                                       : smb_kind_file;
    // Only this kind of run puts the path inside a command string; for a directory smbclient gets
    // it as an argument of its own.
    if (s->client == smb_client_smbclient && s->kind == smb_kind_file && bad_for_smbclient_command(dir.c_str())) {
        abort_connection_with(c, state_bad_url);
        return;
    }
    // Every value goes to the client as one argument, but one that starts
    // with '-' would still be taken for an option.
    if (looks_like_option(host.c_str()) || looks_like_option(share.c_str()) || looks_like_option(dir.c_str()) ||
        looks_like_option(user.c_str()) || (user.empty() && looks_like_option(password.c_str())) ||
        holds_control_bytes(user) || holds_control_bytes(password)) {
        abort_connection_with(c, state_bad_url);
        return;
    }
    if (s->client == smb_client_smbc && !password.empty()) {
        s->kind = smb_kind_file; // the text is shown as it is
        store_text_page(c, s, smbc_password_refused);
        return;
    }
    std::vector<std::string> arguments =
        s->client == smb_client_smbclient ? smbclient_arguments(s->kind, host, user, password, port, share, dir)
                                          : smbc_arguments(s->kind, host, user, port, share, dir);
    int a[2], b[2];
    if (create_pipe(a)) {
        abort_connection_with(c, -errno);
        return;
    }
    if (create_pipe(b)) {
        // errno is saved first because the close calls may change it.
        int e = errno;
        close(a[0]);
        close(a[1]);
        abort_connection_with(c, -e);
        return;
    }
    std::vector<char *> argv;
    // These pointers lead into the strings of arguments, which must stay unchanged until the fork
    // has copied them.
    for (const std::string &item : arguments) argv.push_back(const_cast<char *>(item.c_str()));
    argv.push_back(nullptr);
    // The child's environment is made here, since the child may not allocate.
    std::string password_variable = "PASSWD=" + password;
    std::vector<char *> envp;
    // A PASSWD variable inherited from the user's environment is left out, so the client sees just
    // the password of this URL.
    for (char **e = environ; *e; e++)
        if (strncmp(*e, "PASSWD=", 7)) envp.push_back(*e);
    if (s->client == smb_client_smbclient && !password.empty()) envp.push_back(password_variable.data());
    envp.push_back(nullptr);
    // Each run fetches the file from its beginning, so a retry starts again at 0. The zero also
    // tells the later steps that no file data has come yet.
    c->position = 0;
    pid_t pid = fork();
    if (pid < 0) {
        int e = errno;
        for (int fd : {a[0], a[1], b[0], b[1]}) close(fd);
        set_connection_state(c, -e);
        retry_connection(c);
        return;
    }
    if (pid == 0) run_child(argv.data(), envp.data(), s->kind, a, b);
    c->child_process = pid;
    c->first_socket = a[0];
    c->second_socket = b[0];
    // The parent must give up its write ends, or reading would not report an end of file after the
    // client exits.
    close(a[1]);
    close(b[1]);
    set_nonblocking(a[0]);
    set_nonblocking(b[0]);
    set_handlers(a[0], smb_stdout_ready, nullptr, nullptr, c);
    set_handlers(b[0], smb_stderr_ready, nullptr, nullptr, c);
    set_connection_state(c, state_connecting);
}

// For a file, each read is appended to the cache entry at the current position. For other kinds
// this pipe gets no output and is read just to notice its end.
void smb_stdout_ready(void *data) {
    connection *c = static_cast<connection *>(data);
    smb_run_state *s = run_of(c);
    if (s->kind != smb_kind_file) {
        collect_smb_text(c, c->first_socket);
        return;
    }
    char *buffer = static_cast<char *>(mem_alloc(fragment_page_size));
    ssize_t n;
    do n = read(c->first_socket, buffer, static_cast<size_t>(fragment_page_size));
    while (n < 0 && errno == EINTR);
    if (n < 0) {
        int e = errno;
        mem_free(buffer);
        if (e == EAGAIN) return;
        set_connection_state(c, -e);
        retry_connection(c);
        return;
    }
    if (n == 0) {
        mem_free(buffer);
        pipe_ended(c, &c->first_socket);
        return;
    }
    set_connection_state(c, state_transferring);
    if (!c->cached && get_or_create_cached_document(c->url, &c->cached)) {
        mem_free(buffer);
        abort_connection_with(c, state_out_of_memory);
        return;
    }
    // The position is kept within 32 bits. Testing before the addition refuses the read that would
    // take it beyond 2147483647.
    if (c->position > INT32_MAX - n) {
        mem_free(buffer);
        abort_connection_with(c, state_too_large_file);
        return;
    }
    c->received += n;
    store_fragment(c->cached, c->position, buffer, static_cast<int>(n));
    c->position += n;
    note_stored_data(c, c->position);
    mem_free(buffer);
}

void smb_stderr_ready(void *data) {
    connection *c = static_cast<connection *>(data);
    collect_smb_text(c, c->second_socket);
}

void collect_smb_text(connection *c, int fd) {
    // This may move the run state, so the pointer is taken from here and not from an earlier
    // run_of.
    smb_run_state *s = make_room(c, fragment_page_size);
    if (!s) {
        abort_connection_with(c, state_out_of_memory);
        return;
    }
    ssize_t n;
    do n = read(fd, s->text + s->text_length, static_cast<size_t>(fragment_page_size));
    while (n < 0 && errno == EINTR);
    if (n < 0) {
        if (errno == EAGAIN) return;
        set_connection_state(c, -errno);
        retry_connection(c);
        return;
    }
    if (n == 0) {
        pipe_ended(c, socket_of(c, fd));
        return;
    }
    s->text_length += static_cast<int>(n);
    // Messages that arrive beside file data must not take the state back from transferring.
    if (c->position == 0) set_connection_state(c, state_getting_headers);
    if (s->client == smb_client_smbc && c->position != 0) scan_progress(c);
}

// Reads a size such as 3.25M: whole 3, fraction 25 and scale 100 give 3145728 + 262144 = 3407872
// bytes. A digit and a unit letter are both required. On failure it returns -1 and leaves position
// and bytes as they were; on success position stands behind the unit.
int parse_smb_size(const char *text, int *position, int64_t *bytes) {
    int i = *position;
    while (is_blank(text[i])) i++;
    int64_t whole = 0, fraction = 0, scale = 1;
    int digits = 0;
    while (is_digit(text[i])) {
        if (whole < INT64_MAX / 20) whole = whole * 10 + (text[i] - '0');
        i++;
        digits++;
    }
    if (text[i] == '.') {
        i++;
        int counted = 0;
        while (is_digit(text[i])) {
            // Digits past the sixth are stepped over without counting, which keeps fraction times
            // unit far below the 64-bit limit.
            if (counted < 6) {
                fraction = fraction * 10 + (text[i] - '0');
                scale *= 10;
                counted++;
            }
            i++;
            digits++;
        }
    }
    if (!digits) return -1;
    int64_t unit;
    switch (ascii_upcase(static_cast<unsigned char>(text[i]))) {
    case 'B': unit = 1; break;
    case 'K': unit = 1024; break;
    case 'M': unit = 1048576; break;
    case 'G': unit = 1073741824; break;
    default: return -1;
    }
    // Checked by division, since the product itself could overflow; the extra half leaves room for
    // the fraction.
    if (whole > INT64_MAX / unit / 2) return -1;
    *bytes = whole * unit + fraction * unit / scale;
    *position = i + 1;
    return 0;
}

namespace {

// Whether the client said it failed: both its pipes have ended, so it has
// finished or is about to.
bool client_failed(connection *c) {
    pid_t pid = static_cast<pid_t>(c->child_process);
    if (!pid) return false;
    // Cleared before the wait, so the connection no longer names a process that has been reaped
    // and whose number may be given to another.
    c->child_process = 0;
    int status = 0;
    // When no status can be had the run counts as successful; otherwise a signal or a nonzero exit
    // code counts as failure.
    if (wait_for_child(pid, &status) != pid) return false;
    return !WIFEXITED(status) || WEXITSTATUS(status);
}

// What a failed client run ends with: the client's messages name the cause.
int failure_state(const std::string &text) {
    // The last entry is a prefix, so it covers the whole family of account errors, such as a
    // disabled or locked account.
    for (const char *refused : {"NT_STATUS_LOGON_FAILURE", "NT_STATUS_WRONG_PASSWORD", "NT_STATUS_ACCOUNT_"})
        if (text.find(refused) != std::string::npos) return state_smb_login_refused;
    return state_file_not_found;
}

} // namespace

// Decides what the run amounted to, in an order that matters: file data first, then a missing
// client, then a path that proved to be a directory, then failure, and only then a page made from
// the text. The child is reaped at the top, so this happens on each of these paths.
void finish_smb_run(connection *c) {
    smb_run_state *s = run_of(c);
    bool failed = client_failed(c);
    // A failed run makes no cache entry: there is no document to keep.
    auto entry = [c]() -> cached_document * {
        // On failure this has already ended the transfer, so a caller that gets null just returns.
        if (!c->cached && get_or_create_cached_document(c->url, &c->cached)) {
            abort_connection_with(c, state_out_of_memory);
            return nullptr;
        }
        return c->cached;
    };
    if (c->position != 0) {
        // Cut off: what came is not the whole file.
        if (failed) {
            close_and_clear_socket(&c->first_socket);
            close_and_clear_socket(&c->second_socket);
            retry_connection_with(c, state_read_error);
            return;
        }
        cached_document *e = entry();
        if (!e) return;
        cut_cached_document(e, c->position, 1);
        e->incomplete = 0;
        close_pipes_and_end(c);
        return;
    }
    std::string text(s->text, static_cast<size_t>(s->text_length));
    // Adding the missing line feed lets the comparison below match the child's message, which is
    // written without one.
    if (text.empty() || text.back() != '\n') text += '\n';
    if (text == "client not found\n") {
        set_connection_state(c, state_no_smb_client);
        // Going from client 0 to 1 restarts the transfer with the other program, and the handler
        // picks it up from smb_client_choice. Reaching 2 means that neither is installed, and the
        // transfer ends.
        if (++s->client == 1) {
            if (smb_client_choice < 1) smb_client_choice = 1;
            // Resetting the count gives the second client its own tries instead of what the first
            // one left over.
            c->tries = -1;
            retry_connection(c);
        } else {
            smb_client_choice = 0;
            abort_connection(c);
        }
        return;
    }
    bool clean = s->client == smb_client_smbc && smbc_run_clean(text);
    // A file request without data whose messages point to a directory is sent on to the URL with a
    // slash. This stands before the failure test because the client may also exit with an error in
    // these cases, which would end the transfer as not found.
    if (s->kind == smb_kind_file &&
        (text.find("NT_STATUS_FILE_IS_A_DIRECTORY") != std::string::npos ||
         text.find("NT_STATUS_ACCESS_DENIED") != std::string::npos || text.find("ERRbadfile") != std::string::npos ||
         clean)) {
        cached_document *e = entry();
        if (!e) return;
        redirect_to_directory(e, c->url);
        close_pipes_and_end(c);
        return;
    }
    // A client that failed without data (a missing file or share, a refused
    // login, an unreachable server) fails the transfer, as FTP and local
    // files do: its messages are no document, and no download saves them.
    if (failed) {
        close_and_clear_socket(&c->first_socket);
        close_and_clear_socket(&c->second_socket);
        abort_connection_with(c, failure_state(text));
        return;
    }
    // Must happen before the page is made, since server_list_line needs each heading in front of
    // its own rows to link them.
    if (s->kind == smb_kind_server_list && s->client == smb_client_smbc) text = rearrange_smbc_headers(text);
    store_text_page(c, s, text);
}
