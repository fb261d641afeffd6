// ftp URLs: the control connection.  It connects (or reuses an idle control
// connection to the same server), logs in, and sends the few commands that
// fetch a file or a directory listing over a second, data connection, which
// net/ftp_listing.cpp reads.
#ifndef ZIVRA_NET_FTP_H
#define ZIVRA_NET_FTP_H

#include <cstdint>

struct connection;
struct receive_buffer;

constexpr int ftp_data_buffer_size = 16384;
// An idle control connection is kept this long for the next URL.
constexpr int ftp_keepalive_ms = 600000;

// The work record of one FTP connection, in its protocol-data slot; freed
// with the connection's other resources, so a retry builds it anew.
struct ftp_session_state {
    int pending;        // command replies not yet read
    int total;          // commands in the command text (3 or 4)
    int passive;        // the data connection is opened by PASV
    int directory;      // a listing is fetched
    // 0 running; 1 the final control reply came (data may still flow);
    // 2 the data connection ended first.
    int end_state;
    int data_connected; // the data socket is connected or accepted
    int name_column;    // listing conversion state
    int buffered;       // bytes held in data_buffer
    int64_t resumed_from; // where the server agreed to resume (REST), until data came
    unsigned char data_buffer[ftp_data_buffer_size];
    char command_text[]; // the commands still to be sent, NUL-terminated
};

enum ftp_reply_mode { ftp_reply_consume = 0, ftp_reply_peek = 1 };

void ftp_connection_handler(connection *c);
// -1 not a reply, 0 incomplete, else the code (100..999).  Consume mode
// removes the reply and skips preliminary (1xx) replies; peek removes nothing.
int read_ftp_reply(connection *c, receive_buffer *b, int mode);
ftp_session_state *build_ftp_commands(connection *c);
void send_ftp_commands(connection *c, int state);
void ftp_end_transfer(connection *c);

// The address and port of a PASV reply (the buffer from its start), as
// four address bytes and two port bytes.  The address is always the
// control connection's peer: a server may name only its port.  All six
// bytes are 0 when the reply gives no usable address.
void parse_ftp_passive_reply(const unsigned char *reply, int length, int control_socket, unsigned char out[6]);
// The size that a preliminary reply announces as "(N bytes)": N, -1 when
// it overflows, 0 when the reply names none.
int64_t ftp_announced_size(const unsigned char *reply, int length);

#endif
