// The second-instance link: who listens, who connects, what a stale or
// foreign endpoint does, and that only the same user gets a terminal.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "core/event_loop.h"
#include "app/instance_link.h"
#include "core/zivra.h"
#include "terminal/terminal.h"

namespace {

// Runs the instance link against real Unix sockets in a temporary runtime directory, so that the
// tests do not meet a running instance of the user. The tests prepare what lies at the endpoint,
// call claim_instance_port, and then look at the listening socket and the file system. Where a
// second process is needed they fork one, and a pipe tells the parent when the child's connection
// is waiting; the parent then calls accept_instance_connection itself instead of running the event
// loop. TearDown undoes the link, the terminals and the environment, and checks that no memory
// blocks are left.
class InstanceLink : public testing::Test {
  protected:
    std::string runtime, dir, path;
    std::string saved_runtime;
    bool had_runtime = false;
    long blocks_at_start = 0;

    void SetUp() override {
        reset_event_loop_for_tests();
        reset_terminals_for_tests();
        char tmpl[] = "/tmp/zivra-link-XXXXXX";
        ASSERT_TRUE(mkdtemp(tmpl));
        runtime = tmpl;
        dir = runtime + "/zivra";
        path = dir + "/instance";
        if (const char *r = getenv("XDG_RUNTIME_DIR")) {
            had_runtime = true;
            saved_runtime = r;
        }
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        // The baseline is taken after the resets, so blocks they free do not upset the comparison
        // in TearDown.
        blocks_at_start = dbg_live_blocks();
    }
    void TearDown() override {
        // The order matters: the port and the terminals go first, then any work they deferred is
        // run, and the blocks are counted last. Counting earlier would report memory that is still
        // waiting to be released.
        release_instance_port();
        close_all_terminals();
        run_deferred_calls();
        reset_event_loop_for_tests();
        loop_stop_requested = 0;
        EXPECT_EQ(dbg_live_blocks(), blocks_at_start) << "blocks leaked";
        // An unset variable is kept apart from an empty one, so it is removed again rather than
        // set to "".
        if (had_runtime)
            setenv("XDG_RUNTIME_DIR", saved_runtime.c_str(), 1);
        else
            unsetenv("XDG_RUNTIME_DIR");
        std::string cmd = "rm -rf '" + runtime + "'";
        ASSERT_EQ(system(cmd.c_str()), 0);
    }

    // The path is copied with its final zero and has to fit sun_path. Here it is 22 bytes of
    // temporary directory, 6 of "/zivra" and 9 of "/instance", 38 with the zero, against 108 on
    // Linux.
    sockaddr_un address() const {
        sockaddr_un a = {};
        a.sun_family = AF_UNIX;
        memcpy(a.sun_path, path.c_str(), path.size() + 1);
        return a;
    }
    // Binds without listening: the socket file exists, but connections are refused until the
    // caller calls listen. The caller closes the descriptor, which leaves the file in place. A
    // directory that exists already is fine, so the result of mkdir is not looked at.
    int bound_socket() const {
        mkdir(dir.c_str(), 0700);
        int s = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un a = address();
        EXPECT_EQ(bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
        return s;
    }
    int connect_to_endpoint() const {
        int s = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un a = address();
        if (connect(s, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
            close(s);
            return -1;
        }
        return s;
    }
    // lstat looks at the name itself and not at the target of a symbolic link. 0 stands for
    // "nothing there".
    ino_t inode(const std::string &p) const {
        struct stat st;
        return lstat(p.c_str(), &st) == 0 ? st.st_ino : 0;
    }
    int mode(const std::string &p) const {
        struct stat st;
        return lstat(p.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
    }
};

int count_terminals(void) {
    int n = 0;
    terminal *t;
    foreach (terminal, t, terminals) n++;
    return n;
}

TEST_F(InstanceLink, TheFirstProcessListensInAPrivateDirectoryAndRemovesItsSocketAtTheEnd) {
    // -1 means that there is no other instance to talk to. It does not tell whether this process
    // listens, which is why the tests ask instance_listening_socket as well.
    EXPECT_EQ(claim_instance_port(), -1);
    int s = instance_listening_socket();
    ASSERT_GE(s, 0);
    EXPECT_EQ(get_handler(s, H_READ), reinterpret_cast<void *>(accept_instance_connection));
    EXPECT_EQ(mode(dir), 0700);
    struct stat st;
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    release_instance_port();
    EXPECT_EQ(instance_listening_socket(), -1);
    EXPECT_NE(lstat(path.c_str(), &st), 0) << "the socket file outlived its instance";
}

TEST_F(InstanceLink, ALaterProcessConnectsAndIsServedAsATextTerminal) {
    ASSERT_EQ(claim_instance_port(), -1);
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The second process: its claim gives a connected socket.
        reset_event_loop_for_tests();
        int s = claim_instance_port();
        char c = s >= 0 ? 'c' : 'n';
        if (write(report[1], &c, 1) != 1) _exit(2);
        if (s >= 0) {
            char buf[1];
            // Wait until the first process is done with us.
            while (read(s, buf, 1) > 0) {
            }
        }
        // _exit skips the fixture's TearDown and the exit handlers, which in the child would work
        // on the directory and socket file that the parent still uses.
        _exit(0);
    }
    // With the parent's copy of the write end closed, a child that dies early makes the read below
    // return 0 instead of blocking for ever.
    close(report[1]);
    char c = 0;
    ASSERT_EQ(read(report[0], &c, 1), 1);
    close(report[0]);
    EXPECT_EQ(c, 'c') << "the second process did not get a connection";
    // The child's connect succeeds as soon as the connection is queued on the listener, and its
    // byte has arrived by now, so there is a connection to accept.
    accept_instance_connection(nullptr);
    ASSERT_EQ(count_terminals(), 1);
    terminal *t = static_cast<terminal *>(terminals.next);
    EXPECT_EQ(t->input_fd, t->output_fd) << "the socket carries both streams";
    EXPECT_EQ(t->master, 0);
    // This has to come before waitpid: the child reads until the socket closes, so waiting first
    // would hang both processes.
    close_all_terminals();
    int status;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(InstanceLink, ASocketFileOfADeadInstanceIsReplacedOnTheLastTry) {
    int dead = bound_socket();
    close(dead);
    ASSERT_NE(inode(path), 0u);
    ASSERT_EQ(connect_to_endpoint(), -1) << "nobody listens on the stale file";
    EXPECT_EQ(claim_instance_port(), -1);
    EXPECT_GE(instance_listening_socket(), 0) << "the stale file was not taken over";
    // A listening descriptor alone could belong to some other path; a successful connect shows
    // that the endpoint's name leads to the new listener.
    int peer = connect_to_endpoint();
    EXPECT_GE(peer, 0);
    if (peer >= 0) close(peer);
}

TEST_F(InstanceLink, AnEndpointThatIsNoSocketIsLeftAloneAndThisProcessRunsOnItsOwn) {
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
    EXPECT_EQ(claim_instance_port(), -1);
    EXPECT_EQ(instance_listening_socket(), -1);
    struct stat st;
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(instance_endpoint_path(), nullptr) << "the address is freed after the last try";
}

TEST_F(InstanceLink, AListeningInstanceIsNeverRemovedByAnother) {
    // A live listener that this process did not make: the claim connects,
    // and neither the claim nor a later release touches its file.
    int live = bound_socket();
    ASSERT_EQ(listen(live, 4), 0);
    ino_t before = inode(path);
    // The listener is in this same process and does not accept; the queue made by listen is enough
    // for the claim to connect.
    int s = claim_instance_port();
    ASSERT_GE(s, 0);
    close(s);
    release_instance_port();
    // Comparing inode numbers also catches a file that was removed and then made anew under the
    // same name.
    EXPECT_EQ(inode(path), before);
    close(live);
}

TEST_F(InstanceLink, OnlyAPrivateDirectoryOfThisUserIsUsed) {
    std::string elsewhere = runtime + "/elsewhere";
    ASSERT_EQ(mkdir(elsewhere.c_str(), 0700), 0);
    ASSERT_EQ(symlink(elsewhere.c_str(), dir.c_str()), 0);
    EXPECT_EQ(claim_instance_port(), -1);
    EXPECT_EQ(instance_listening_socket(), -1) << "a symlinked directory was used";
    EXPECT_EQ(inode(elsewhere + "/instance"), 0u);
    ASSERT_EQ(unlink(dir.c_str()), 0);

    // A directory of the user's own that others may enter is closed first.
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    // mkdir is subject to the umask: under 077 the directory would already be 0700 and the check
    // below would prove nothing. chmod sets the exact mode.
    ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
    EXPECT_EQ(claim_instance_port(), -1);
    EXPECT_GE(instance_listening_socket(), 0);
    EXPECT_EQ(mode(dir), 0700);
    release_instance_port();

    if (geteuid() == 0) {
        ASSERT_EQ(chown(dir.c_str(), 65534, 65534), 0);
        EXPECT_EQ(claim_instance_port(), -1);
        EXPECT_EQ(instance_listening_socket(), -1) << "another user's directory was used";
    }

    // A runtime directory too long for a socket address gives no link.
    std::string deep = runtime + "/" + std::string(120, 'd');
    // The 120 letters alone are more than the 108 bytes of sun_path on Linux. The directory is not
    // created either.
    setenv("XDG_RUNTIME_DIR", deep.c_str(), 1);
    EXPECT_EQ(claim_instance_port(), -1);
    EXPECT_EQ(instance_listening_socket(), -1);
}

TEST_F(InstanceLink, WithoutARuntimeDirectoryTheSocketIsInTmpUnderTheUserId) {
    unsetenv("XDG_RUNTIME_DIR");
    // Just the address is made here; nothing is bound, so the shared /tmp path stays untouched.
    ASSERT_EQ(make_instance_address(), AF_UNIX);
    EXPECT_EQ(std::string(instance_endpoint_path()),
              "/tmp/zivra-" + std::to_string(geteuid()) + "/instance");
}

TEST_F(InstanceLink, AConnectionOfAnotherUserGetsNoTerminal) {
    // Only root can become another user, and no unprivileged trick gives a
    // connection other credentials: the tests run as root, like their CI.
    ASSERT_EQ(geteuid(), 0u) << "run the tests as root: this one connects as another user";
    ASSERT_EQ(claim_instance_port(), -1);
    // Let the other user reach the socket, so that only the peer check
    // stands in the way.
    chmod(runtime.c_str(), 0755);
    chmod(dir.c_str(), 0755);
    chmod(path.c_str(), 0777);
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The group goes first, since a process that has given up root may no longer change it.
        // Exit status 3 tells this failure from a connection that was not closed.
        if (setgid(65534) || setuid(65534)) _exit(3);
        int s = connect_to_endpoint();
        char c = s >= 0 ? 'c' : 'n';
        if (write(report[1], &c, 1) != 1) _exit(2);
        char buf[1];
        // The refused connection ends at once.
        _exit(s >= 0 && read(s, buf, 1) == 0 ? 0 : 1);
    }
    close(report[1]);
    char c = 0;
    ASSERT_EQ(read(report[0], &c, 1), 1);
    close(report[0]);
    ASSERT_EQ(c, 'c');
    accept_instance_connection(nullptr);
    EXPECT_EQ(count_terminals(), 0);
    int status;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the connection was not closed";
}

} // namespace
