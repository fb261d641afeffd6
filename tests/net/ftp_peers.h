// FTP peers for the tests, all on 127.0.0.1: pyftpdlib serving a temporary
// root, and a scripted server for replies pyftpdlib will not send.
#ifndef ZIVRA_TESTS_NET_FTP_PEERS_H
#define ZIVRA_TESTS_NET_FTP_PEERS_H

#include <fcntl.h>

#include "tests/net/http_peers.h"

namespace peers {

// pyftpdlib on a free port; anonymous, or one user with a password when
// given (pyftpdlib then turns anonymous logins away).
struct pyftpd_peer : spawned_peer {
    temp_dir dir;
    int port = 0;
    std::string address = "127.0.0.1"; // or "::1", set before start
    std::string root() const { return dir.path + "/root"; }

    bool start(const std::string &user = "", const std::string &password = "") {
        dir.write("root/.keep", "");
        // The server takes a port itself and names it in its log: a port
        // picked here could be taken by another test before it binds.
        std::string r = root(), log = dir.path + "/log";
        std::vector<std::string> args = {"/usr/bin/python3", "-m", "pyftpdlib", "-i", address, "-p", "0", "-d", r};
        if (!user.empty()) args.insert(args.end(), {"-u", user, "-P", password});
        if (!spawn(args, log)) return false;
        return wait_ready([&] {
            if (!port) {
                std::ifstream in(log);
                std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
                const std::string marker = "starting FTP server on " + address + ":";
                if (size_t at = text.find(marker); at != std::string::npos) port = atoi(text.c_str() + at + marker.size());
            }
            return port && (address == "::1" ? port_accepts_ipv6(port) : port_accepts(port));
        });
    }
    // Stopped before the temporary root goes.
    ~pyftpd_peer() { stop(); }
    std::string url(const std::string &path, const std::string &login = "") const {
        std::string host = address.find(':') != std::string::npos ? "[" + address + "]" : address;
        return "ftp://" + (login.empty() ? "" : login + "@") + host + ":" + std::to_string(port) + path;
    }
};

// One step of a scripted control connection: the command the client is
// expected to send (empty for the greeting), then the reply pieces, sent
// with a short pause between them.  "{PASV}" in a piece stands for the
// address and port of the server's data listener, "{PASV_PORT}" for its
// port alone.
struct ftp_step {
    ftp_step(std::string e = "", std::vector<std::string> p = {}) : expect(std::move(e)), pieces(std::move(p)) {}
    std::string expect;
    std::vector<std::string> pieces;
    enum { no_data, send_data, reset_data } data = no_data;
    std::string data_bytes;
    size_t data_after = 1;  // the data connection is served after this many pieces
    size_t wait_lines = 0;  // greeting only: held back until this many command lines came
};

// Serves one scripted control connection after the other.  Passive data
// connections come to its data listener; for PORT it connects back, to
// 127.0.0.1 only.
class scripted_ftp_server {
  public:
    explicit scripted_ftp_server(std::vector<std::vector<ftp_step>> script) : script_(std::move(script)) {
        listener_ = listen_on_loopback(&port_);
        data_listener_ = listen_on_loopback(&data_port_);
        thread_ = std::thread([this] { serve(); });
    }
    ~scripted_ftp_server() {
        stop_ = true;
        thread_.join();
        close(listener_);
        close(data_listener_);
    }
    int port() const { return port_; }
    int data_port() const { return data_port_; }
    std::string url(const std::string &path) const { return "ftp://127.0.0.1:" + std::to_string(port_) + path; }
    // Every command line that came, without its line end.
    std::vector<std::string> commands() {
        std::lock_guard<std::mutex> g(lock_);
        return commands_;
    }
    int connections() const { return connections_; }
    // Data connections the client read to their end and closed while the
    // replies after the data were held back.
    int data_taken() const { return data_taken_; }
    // The command lines that had arrived when the greeting went out.
    size_t lines_before_greeting() const { return lines_before_greeting_; }

  private:
    std::vector<std::vector<ftp_step>> script_;
    int listener_ = -1, port_ = 0, data_listener_ = -1, data_port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> connections_{0};
    std::atomic<int> data_taken_{0};
    std::atomic<size_t> lines_before_greeting_{0};
    std::mutex lock_;
    std::vector<std::string> commands_;
    std::thread thread_;

    bool wait_readable(int fd, int limit_ms = -1) {
        for (int waited = 0; !stop_ && (limit_ms < 0 || waited < limit_ms); waited += 20) {
            pollfd p = {fd, POLLIN, 0};
            int r = poll(&p, 1, 20);
            if (r > 0) return true;
            if (r < 0) return false;
        }
        return false;
    }
    // Reads until at least `count` complete lines are pending.
    bool read_lines(int fd, std::string &pending, std::vector<std::string> &lines, size_t count) {
        for (;;) {
            size_t end;
            while ((end = pending.find("\r\n")) != std::string::npos) {
                lines.push_back(pending.substr(0, end));
                pending.erase(0, end + 2);
            }
            if (lines.size() >= count) return true;
            if (!wait_readable(fd)) return false;
            char buf[4096];
            ssize_t n = read(fd, buf, sizeof buf);
            if (n <= 0) return false;
            pending.append(buf, static_cast<size_t>(n));
        }
    }
    std::string expand(std::string piece) {
        std::string pasv = "127,0,0,1," + std::to_string(data_port_ >> 8) + "," + std::to_string(data_port_ & 255);
        std::string port_only = std::to_string(data_port_ >> 8) + "," + std::to_string(data_port_ & 255);
        for (size_t at; (at = piece.find("{PASV}")) != std::string::npos;) piece.replace(at, 6, pasv);
        for (size_t at; (at = piece.find("{PASV_PORT}")) != std::string::npos;) piece.replace(at, 11, port_only);
        return piece;
    }
    // The data connection of a transfer: back to the client's PORT address,
    // or the one waiting at the data listener.
    int open_data(int active_port) {
        if (active_port > 0) {
            int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(static_cast<uint16_t>(active_port));
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (connect(s, reinterpret_cast<sockaddr *>(&a), sizeof a)) {
                close(s);
                return -1;
            }
            return s;
        }
        if (!wait_readable(data_listener_, 5000)) return -1;
        return accept4(data_listener_, nullptr, nullptr, SOCK_CLOEXEC);
    }
    void serve_data(const ftp_step &step, int active_port) {
        int d = open_data(active_port);
        if (d < 0) return;
        if (step.data == ftp_step::reset_data) {
            linger l = {1, 0};
            setsockopt(d, SOL_SOCKET, SO_LINGER, &l, sizeof l);
            close(d);
            return;
        }
        // The replies after the data wait until the client has seen its
        // end, so the two connections are read in a known order.
        if (send(d, step.data_bytes.data(), step.data_bytes.size(), MSG_NOSIGNAL) >= 0) {
            shutdown(d, SHUT_WR);
            char buf[256];
            ssize_t n = 1;
            while (wait_readable(d, 5000) && (n = read(d, buf, sizeof buf)) > 0) {
            }
            if (n == 0) data_taken_++;
        }
        close(d);
    }
    void serve_connection(int fd, const std::vector<ftp_step> &steps) {
        std::string pending;
        std::vector<std::string> lines;
        size_t used = 0;
        int active_port = 0;
        for (const ftp_step &step : steps) {
            if (step.expect.empty()) {
                if (!read_lines(fd, pending, lines, step.wait_lines)) return;
                lines_before_greeting_ = lines.size();
            } else {
                if (!read_lines(fd, pending, lines, used + 1)) return;
                const std::string &line = lines[used++];
                {
                    std::lock_guard<std::mutex> g(lock_);
                    commands_.push_back(line);
                }
                // PORT h1,h2,h3,h4,p1,p2 of 127.0.0.1 only.
                if (line.rfind("PORT 127,0,0,1,", 0) == 0) {
                    int p1 = 0, p2 = 0;
                    if (sscanf(line.c_str() + 15, "%d,%d", &p1, &p2) == 2) active_port = p1 * 256 + p2;
                }
            }
            for (size_t i = 0; i <= step.pieces.size(); i++) {
                if (i == step.data_after && step.data != ftp_step::no_data) serve_data(step, active_port);
                if (i == step.pieces.size()) break;
                if (i) usleep(2000);
                std::string piece = expand(step.pieces[i]);
                if (send(fd, piece.data(), piece.size(), MSG_NOSIGNAL) < 0) return;
            }
        }
        // Kept open until the client goes away, as an idle server would.
        char buf[4096];
        while (wait_readable(fd)) {
            ssize_t n = read(fd, buf, sizeof buf);
            if (n <= 0) return;
            pending.append(buf, static_cast<size_t>(n));
            read_lines(fd, pending, lines, 0);
            std::lock_guard<std::mutex> g(lock_);
            while (used < lines.size()) commands_.push_back(lines[used++]);
        }
    }
    void serve() {
        for (const auto &steps : script_) {
            if (!wait_readable(listener_)) return;
            int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) return;
            connections_++;
            int one = 1;
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            serve_connection(fd, steps);
            close(fd);
        }
    }
};

} // namespace peers

#endif
