// The session-info block that tells a new terminal which session, URL and
// target it starts with.
#ifndef ZIVRA_SESSION_SESSION_INFO_H
#define ZIVRA_SESSION_SESSION_INFO_H

// A new heap block: base session, URL length and target length (signed
// 32-bit each; the target counts 0 when none or "_blank"), then the URL and
// target bytes.  *length gets 12 + both lengths.
char *make_session_info(int base_session, const char *url, const char *target, int *length);

#endif
