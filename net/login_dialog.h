// The login dialog: asks for a user name and password when a server (401)
// or a proxy (407) wants Basic credentials that nothing stored answers.
#ifndef ZIVRA_NET_LOGIN_DIALOG_H
#define ZIVRA_NET_LOGIN_DIALOG_H

#include <cstdint>

struct objreq;
struct dialog_window;
struct dialog_item_state;

constexpr int login_field_size = 256;

// Kept behind the dialog's spec and items in the same block.
struct login_dialog_data {
    char user[login_field_size];
    char password[login_field_size];
    char *realm; // owned by the dialog
    int proxy;
    // The URL the credential was asked for: it is remembered for that one
    // only, whatever the request has done in the meantime.
    char *url; // owned by the dialog
    // The end of the terminal's input when the dialog opened: keys and
    // clicks before it were meant for what was on the screen then.
    int64_t typed_before;
    char prompt[1];
};

// 0 when the dialog is open, -1 when the request has no terminal for it.
int open_login_dialog(objreq *r, const char *realm);
void login_dialog_layout(dialog_window *dlg);
int login_dialog_ok(dialog_window *dlg, dialog_item_state *item);
int login_dialog_cancel(dialog_window *dlg, dialog_item_state *item);

#endif
