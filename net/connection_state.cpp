/*
 * Gives connection states their UI text numbers and carries a proxy's refusal status inside a
 * state code. The text lookup walks a fixed table, while the two proxy functions are inverses that
 * need no table.
 */
#include "net/connection_state.h"

// The end is marked by text number 0, not by code 0, because state_waiting is itself 0 and stands
// first.
const connection_state_text connection_state_texts[] = {
    {state_waiting, 139},
    {state_looking_up, 140},
    {state_connecting, 141},
    {state_tls_negotiation, 142},
    {state_request_sent, 143},
    {state_getting_headers, 144},
    {state_logging_in, 145},
    {state_processing, 146},
    {state_transferring, 147},
    {state_redirect_confirmation, 148},
    {state_ok, 14},
    {state_interrupted, 149},
    {state_socket_exception, 150},
    {state_internal_error, 151},
    {state_out_of_memory, 152},
    {state_host_not_found, 153},
    {state_write_error, 154},
    {state_read_error, 155},
    {state_data_modified, 156},
    {state_bad_url, 157},
    {state_receive_timeout, 158},
    {state_must_restart, 159},
    {state_socket_state_unknown, 160},
    {state_cyclic_redirect, 161},
    {state_too_large_file, 162},
    {state_url_blocked, 432},
    {state_bad_http_response, 163},
    {state_http_100, 164},
    {state_no_content, 165},
    {state_unknown_file_type, 166},
    {state_file_open_error, 167},
    {state_bad_ftp_response, 168},
    {state_ftp_unavailable, 169},
    {state_bad_ftp_login, 170},
    {state_ftp_port_failed, 171},
    {state_file_not_found, 172},
    {state_ftp_file_error, 173},
    {state_tls_error, 370},
    {state_no_smb_client, 372},
    {0, 0},
};

int connection_state_text_number(int code) {
    for (const connection_state_text *t = connection_state_texts; t->text_number; t++)
        if (t->code == code) return t->text_number;
    return 0;
}

// Status 407 becomes -1600 - 407 = -2007, and proxy_refused_status turns it back into 407.
int proxy_refused_state(int status) { return state_proxy_refused_base - status; }

int proxy_refused_status(int state) {
    // The codes are negative, so "first" is the upper bound: -1700 is status 100 and -2199 is
    // status 599.
    if (state > state_proxy_refused_first || state < state_proxy_refused_last) return 0;
    return state_proxy_refused_base - state;
}
