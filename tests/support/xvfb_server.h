// A private X server for graphics tests: Xvfb picks a free display number
// itself and reports it through -displayfd, so no two tests ever share one.
#ifndef ZIVRA_TESTS_SUPPORT_XVFB_SERVER_H
#define ZIVRA_TESTS_SUPPORT_XVFB_SERVER_H

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>

struct xvfb_server {
    pid_t pid = -1;
    std::string display; // ":N" once started

    // Empty on success, else why not.
    std::string start(const char *screen = "640x480x24") {
        int fds[2];
        if (pipe(fds)) return "pipe failed";
        pid = fork();
        if (pid < 0) return "fork failed";
        if (pid == 0) {
            // A test that dies takes its server with it.
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            close(fds[0]);
            if (fds[1] != 3) {
                dup2(fds[1], 3);
                close(fds[1]);
            }
            int null = open("/dev/null", O_RDWR);
            dup2(null, 1);
            dup2(null, 2);
            execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", screen, "-nolisten", "tcp", "-noreset",
                   static_cast<char *>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        std::string number;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd p = {fds[0], POLLIN, 0};
            if (poll(&p, 1, 200) <= 0) continue;
            char c;
            ssize_t n = read(fds[0], &c, 1);
            if (n <= 0) break;
            if (c == '\n') break;
            number += c;
        }
        close(fds[0]);
        if (number.empty()) {
            stop();
            return "Xvfb did not report a display";
        }
        display = ":" + number;
        return "";
    }

    void stop() {
        if (pid <= 0) return;
        kill(pid, SIGTERM);
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        int status;
        while (waitpid(pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                break;
            }
            usleep(10000);
        }
        pid = -1;
    }
};

inline int x_ignore_error(Display *, XErrorEvent *) { return 0; }

// The 0xRRGGBB colour of a pixel of a window, read through a connection of
// the test's own; -1 outside the window.
inline long x_window_pixel(Display *d, Window w, int x, int y) {
    XSetErrorHandler(x_ignore_error);
    XImage *img = XGetImage(d, w, x, y, 1, 1, AllPlanes, ZPixmap);
    if (!img) return -1;
    long p = static_cast<long>(XGetPixel(img, 0, 0) & 0xffffff);
    XDestroyImage(img);
    return p;
}

#endif
