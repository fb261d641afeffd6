/*
 * Runs the binary as a child process in a throwaway directory and gathers what it prints.
 * TempHomeTest makes and removes the directory, run_zivra() prepares the pipes, and spawn_zivra()
 * builds the argument and environment arrays and starts the child. The exit status is collected
 * after both streams have ended.
 */
#include "tests/support/run_binary.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

void TempHomeTest::SetUp() {
    // A writable array, because mkdtemp() puts the chosen name in place of the X's.
    char tmpl[] = "/tmp/zivra-e2e-XXXXXX";
    ASSERT_TRUE(mkdtemp(tmpl));
    home = tmpl;
}

void TempHomeTest::TearDown() {
    std::string cmd = "rm -rf '" + home + "'";
    ASSERT_EQ(system(cmd.c_str()), 0);
}

int spawn_zivra(const std::vector<std::string> &args, const std::string &home,
                const std::vector<std::string> &extra_env, const posix_spawn_file_actions_t *actions, pid_t *pid) {
    const char *binary = getenv("ZIVRA_BINARY");
    if (!binary) return ENOENT;
    // The instance socket lives in XDG_RUNTIME_DIR: the program never meets
    // another test's instance or the user's own.
    // An extra PATH replaces the default one.
    std::vector<std::string> env_strings = extra_env;
    env_strings.insert(env_strings.end(), {"HOME=" + home, "XDG_RUNTIME_DIR=" + home, "PATH=/usr/bin:/bin"});
    std::vector<char *> env;
    // These pointers lead into env_strings, so that vector must not change before the spawn. The
    // null entry ends the array.
    for (auto &e : env_strings) env.push_back(e.data());
    env.push_back(nullptr);
    std::vector<std::string> arg_strings = {binary};
    arg_strings.insert(arg_strings.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (auto &a : arg_strings) argv.push_back(a.data());
    argv.push_back(nullptr);
    return posix_spawn(pid, binary, actions, nullptr, argv.data(), env.data());
}

run_result run_zivra(const std::vector<std::string> &args, const std::string &home,
                     const std::vector<std::string> &extra_env) {
    const char *binary = getenv("ZIVRA_BINARY");
    run_result r;
    if (!binary) {
        ADD_FAILURE() << "ZIVRA_BINARY is not set";
        return r;
    }
    int out[2], err[2];
    if (pipe(out) || pipe(err)) return r;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, err[0]);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    pid_t pid;
    int rc = spawn_zivra(args, home, extra_env, &actions, &pid);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must give up its write ends, or read() would never report end of file and the
    // loop below would not finish.
    close(out[1]);
    close(err[1]);
    if (rc) {
        close(out[0]);
        close(err[0]);
        ADD_FAILURE() << "cannot start " << binary;
        return r;
    }
    // Both pipes are drained together: a child that filled one while the parent waited on the
    // other would block for good.
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string *sinks[2] = {&r.out, &r.err};
    int open_fds = 2;
    while (open_fds) {
        if (poll(fds, 2, -1) < 0) break;
        for (int i = 0; i < 2; i++) {
            // poll() skips a negative descriptor, which is how a finished stream drops out. A
            // hangup also sets revents, and the read that follows then returns 0.
            if (fds[i].fd < 0 || !fds[i].revents) continue;
            char buf[4096];
            ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n <= 0) {
                close(fds[i].fd);
                fds[i].fd = -1;
                open_fds--;
            } else {
                sinks[i]->append(buf, static_cast<size_t>(n));
            }
        }
    }
    int status;
    waitpid(pid, &status, 0);
    // An exit with 4 gives 4; death by signal 11 gives 128 + 11 = 139.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return r;
}
