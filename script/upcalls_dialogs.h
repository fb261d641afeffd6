// The dialogs scripts ask for (alert, confirm, prompt, closing the window)
// and the answers their buttons give the waiting script.
#ifndef ZIVRA_SCRIPT_UPCALLS_DIALOGS_H
#define ZIVRA_SCRIPT_UPCALLS_DIALOGS_H

#include <cstdint>

// What a script dialog needs to find its script again: the frame's document
// id and the serial of the context that asked.
struct script_dialog_answer {
    int32_t document_id;
    int32_t serial;
    char *url;     // navigation questions only
    int32_t extra; // new-window flag or step count
    int32_t target; // the window a URL goes to; 0 for the whole window
};

script_dialog_answer *new_script_dialog_answer(struct frame_data *frame);

void jsint_dialog_answer_true(void *answer);
void jsint_dialog_answer_false(void *answer);
void jsint_dialog_resume(void *answer);
void jsint_dialog_answer_string(void *answer, char *text);
void jsint_dialog_close_window(void *answer);
void jsint_dialog_kill_script(void *answer);

#endif
