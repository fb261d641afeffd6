// Small descriptor and directory helpers of the terminal code.
#ifndef ZIVRA_TERMINAL_DESCRIPTOR_UTILS_H
#define ZIVRA_TERMINAL_DESCRIPTOR_UTILS_H

// Count written, or -1; a write of 0 ends early with the count so far.  A
// descriptor without room is waited for.
int write_all(int fd, const void *bytes, int count);
// Count read, or -1; end of file ends early.
int read_all(int fd, void *buffer, int count);
// Writes what the descriptor takes now without waiting: the count (maybe
// 0), or -1 when the descriptor failed.
int write_available(int fd, const void *bytes, int count);

// The working directory as a new heap string, or null.
char *current_directory(void);
void change_directory(const char *path);

#endif
