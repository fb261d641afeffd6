// smb URLs: files, share lists and directories of Windows networks, fetched
// by running an external SMB client ("smbclient", else "smbc") whose
// output comes back through two pipes.
#ifndef ZIVRA_NET_SMB_H
#define ZIVRA_NET_SMB_H

#include <cstdint>

struct connection;

enum smb_request_kind {
    smb_kind_file = 0,
    smb_kind_server_list = 1,
    smb_kind_directory = 2,
};

enum smb_client {
    smb_client_smbclient = 0,
    smb_client_smbc = 1,
};

// The connection's protocol data; the collected text lives in the same
// block, behind the record, so it goes with the connection.
struct smb_run_state {
    int client;
    int kind;
    int one_pipe_ended;
    int text_length;
    int text_capacity;
    char text[1];
};

// The client a new transfer starts with.
extern int smb_client_choice;

void smb_connection_handler(connection *c);
void smb_stdout_ready(void *connection);
void smb_stderr_ready(void *connection);
void collect_smb_text(connection *c, int fd);
// Reads "1.5M", "2.5k", "10B" ...; 0 and the bytes, or -1.
int parse_smb_size(const char *text, int *position, int64_t *bytes);
void finish_smb_run(connection *c);

#endif
