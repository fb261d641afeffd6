// The connection_state codes: 0..8 progress, -1000 success, -999 and -1001
// down conditions with a message each, -1..-998 negated system error numbers.
#ifndef ZIVRA_NET_CONNECTION_STATE_H
#define ZIVRA_NET_CONNECTION_STATE_H

enum connection_state_code {
    state_waiting = 0,
    state_looking_up = 1,
    state_connecting = 2,
    state_tls_negotiation = 3,
    state_request_sent = 4,
    state_logging_in = 5,
    state_getting_headers = 6,
    state_processing = 7,
    state_transferring = 8,
    state_redirect_confirmation = -999,
    state_ok = -1000,
    state_interrupted = -1001,
    state_socket_exception = -1002,
    state_internal_error = -1003,
    state_out_of_memory = -1004,
    state_host_not_found = -1005,
    state_write_error = -1006,
    state_read_error = -1007,
    state_data_modified = -1008,
    state_bad_url = -1009,
    state_receive_timeout = -1010,
    state_must_restart = -1011,
    state_socket_state_unknown = -1012,
    state_cyclic_redirect = -1013,
    state_too_large_file = -1014,
    state_url_blocked = -1015,
    // A redirect to a URL of a kind the redirecting one may not lead to
    // (from the network to file:, smb:, javascript:, mailto:, ...).
    state_redirect_refused = -1016,
    state_bad_http_response = -1100,
    state_http_100 = -1101,
    state_no_content = -1102,
    state_unknown_file_type = -1200,
    state_file_open_error = -1201,
    state_bad_ftp_response = -1300,
    state_ftp_unavailable = -1301,
    state_bad_ftp_login = -1302,
    state_ftp_port_failed = -1303,
    state_file_not_found = -1304,
    state_ftp_file_error = -1305,
    state_tls_error = -1400,
    // The server's certificate failed verification: state_tls_error minus
    // the library's verification error number (1..99).
    state_tls_certificate_first = -1401,
    state_tls_certificate_last = -1499,
    state_no_smb_client = -1500,
    state_smb_login_refused = -1501,
    // A proxy answered the tunnel's CONNECT with a status other than 2xx:
    // state_proxy_refused_base minus that status (100..599).
    state_proxy_refused_base = -1600,
    state_proxy_refused_first = -1700,
    state_proxy_refused_last = -2199,
};

// The state of a tunnel the proxy refused with the status, and back; the
// status is 0 for any other state.
int proxy_refused_state(int status);
int proxy_refused_status(int state);

// Each code with the number of its message among the UI texts; the views
// look the message up through the translations.  Ends with {0, 0}.
struct connection_state_text {
    int code;
    int text_number;
};
extern const connection_state_text connection_state_texts[];

// The UI text number of a code's message, 0 for codes without one (the
// system error numbers and unknown codes).
int connection_state_text_number(int code);

#endif
