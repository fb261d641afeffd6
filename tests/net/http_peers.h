// Real peers for the HTTP tests, all on 127.0.0.1: nginx with a generated
// configuration and TLS certificates from a test CA, and a scripted server
// for replies nginx will not send.
#ifndef ZIVRA_TESTS_NET_HTTP_PEERS_H
#define ZIVRA_TESTS_NET_HTTP_PEERS_H

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

extern char **environ;

namespace peers {

inline int listen_on_loopback(int *port) {
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a) || listen(s, 16)) {
        close(s);
        return -1;
    }
    socklen_t l = sizeof a;
    getsockname(s, reinterpret_cast<sockaddr *>(&a), &l);
    *port = ntohs(a.sin_port);
    return s;
}

inline int free_port() {
    int port = 0;
    int s = listen_on_loopback(&port);
    close(s);
    return port;
}

// A loopback port that refuses every connection while this lives: bound,
// so that no server started beside the test can take it, but not
// listening.  (A port picked free and closed can be taken at once.)
struct refusing_port {
    int fd = -1, port = 0;
    refusing_port() {
        fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t l = sizeof a;
        if (fd >= 0 && !bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) &&
            !getsockname(fd, reinterpret_cast<sockaddr *>(&a), &l))
            port = ntohs(a.sin_port);
    }
    ~refusing_port() {
        if (fd >= 0) close(fd);
    }
    refusing_port(const refusing_port &) = delete;
    refusing_port &operator=(const refusing_port &) = delete;
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port) + "/"; }
};

// The given port of 127.0.0.1 (AF_INET) or ::1 (AF_INET6), held while this
// lives: refusing every connection, or with `silent`, a listener whose one
// place in its queue is taken, so that further connects hear nothing back.
struct held_port {
    int fd = -1, filler = -1;
    bool ok = false;
    held_port(int family, int port, bool silent = false) {
        fd = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_storage a{};
        socklen_t l = family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
        if (family == AF_INET6) {
            int one = 1;
            setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
            auto *a6 = reinterpret_cast<sockaddr_in6 *>(&a);
            a6->sin6_family = AF_INET6;
            a6->sin6_port = htons(static_cast<uint16_t>(port));
            a6->sin6_addr = in6addr_loopback;
        } else {
            auto *a4 = reinterpret_cast<sockaddr_in *>(&a);
            a4->sin_family = AF_INET;
            a4->sin_port = htons(static_cast<uint16_t>(port));
            a4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        }
        ok = fd >= 0 && !bind(fd, reinterpret_cast<sockaddr *>(&a), l);
        if (ok && silent) {
            filler = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
            ok = !listen(fd, 0) && !connect(filler, reinterpret_cast<sockaddr *>(&a), l);
        }
    }
    ~held_port() {
        if (filler >= 0) close(filler);
        if (fd >= 0) close(fd);
    }
    held_port(const held_port &) = delete;
    held_port &operator=(const held_port &) = delete;
};

inline bool port_accepts(int port) {
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = connect(s, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
    close(s);
    return ok;
}

// The same on ::1.
inline bool port_accepts_ipv6(int port) {
    int s = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_port = htons(static_cast<uint16_t>(port));
    a.sin6_addr = in6addr_loopback;
    bool ok = connect(s, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
    close(s);
    return ok;
}

struct temp_dir {
    std::string path;
    temp_dir() {
        char t[] = "/tmp/zivra-http-XXXXXX";
        if (mkdtemp(t)) path = t;
    }
    ~temp_dir() {
        if (!path.empty()) {
            std::string cmd = "rm -rf '" + path + "'";
            if (system(cmd.c_str())) {
            }
        }
    }
    void write(const std::string &name, const std::string &content) const {
        std::string full = path + "/" + name;
        std::string dir = full.substr(0, full.rfind('/'));
        std::string cmd = "mkdir -p '" + dir + "'";
        if (system(cmd.c_str())) {
        }
        std::ofstream(full, std::ios::binary) << content;
    }
};

inline int run_quiet(const std::string &command) {
    std::string c = command + " >/dev/null 2>&1";
    return system(c.c_str());
}

// One line of an htpasswd file, the password hashed by openssl (no single
// quote in it).
inline std::string htpasswd_line(const std::string &user, const std::string &password) {
    std::string line = user + ":";
    FILE *p = popen(("openssl passwd -apr1 '" + password + "'").c_str(), "r");
    if (!p) return "";
    char buf[256];
    while (fgets(buf, sizeof buf, p)) line += buf;
    return pclose(p) ? "" : line;
}

// A test CA and server certificates signed by it, made with openssl.
struct tls_material {
    temp_dir dir;
    bool ok = false;
    std::string ca() const { return dir.path + "/ca.pem"; }
    std::string cert(const std::string &n) const { return dir.path + "/" + n + ".pem"; }
    std::string key(const std::string &n) const { return dir.path + "/" + n + ".key"; }
    bool make_server(const std::string &name, const std::string &san) {
        const std::string d = dir.path;
        std::ofstream(d + "/" + name + ".ext") << "subjectAltName=" << san << "\n";
        return !run_quiet("openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout " +
                          key(name) + " -out " + d + "/" + name + ".csr -subj /CN=" + name) &&
               !run_quiet("openssl x509 -req -in " + d + "/" + name + ".csr -CA " + ca() + " -CAkey " + d +
                          "/ca.key -CAcreateserial -days 2 -out " + cert(name) + " -extfile " + d + "/" + name +
                          ".ext");
    }
    // A certificate for localhost whose validity ended in 2020.
    bool make_expired(const std::string &name) {
        const std::string d = dir.path;
        std::ofstream(d + "/" + name + ".ext") << "subjectAltName=DNS:localhost,IP:127.0.0.1\n";
        std::ofstream(d + "/ca.cnf") << "[ca]\ndefault_ca=d\n[d]\ndatabase=" << d << "/index.txt\nnew_certs_dir=" << d
                                     << "\nserial=" << d << "/serial\ndefault_md=sha256\npolicy=p\n[p]\ncommonName=supplied\n";
        std::ofstream(d + "/index.txt");
        std::ofstream(d + "/serial") << "1000\n";
        return !run_quiet("openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout " +
                          key(name) + " -out " + d + "/" + name + ".csr -subj /CN=localhost") &&
               !run_quiet("openssl ca -batch -notext -config " + d + "/ca.cnf -in " + d + "/" + name + ".csr -out " +
                          cert(name) + " -keyfile " + d + "/ca.key -cert " + ca() +
                          " -startdate 20200101000000Z -enddate 20200102000000Z -extfile " + d + "/" + name + ".ext");
    }
    // A certificate for localhost signed by a CA nobody trusts.
    bool make_from_stranger(const std::string &name) {
        const std::string d = dir.path;
        std::ofstream(d + "/" + name + ".ext") << "subjectAltName=DNS:localhost,IP:127.0.0.1\n";
        return !run_quiet("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout " + d +
                          "/stranger-ca.key -out " + d + "/stranger-ca.pem -days 2 -subj /CN=Stranger-CA") &&
               !run_quiet("openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout " +
                          key(name) + " -out " + d + "/" + name + ".csr -subj /CN=localhost") &&
               !run_quiet("openssl x509 -req -in " + d + "/" + name + ".csr -CA " + d + "/stranger-ca.pem -CAkey " + d +
                          "/stranger-ca.key -CAcreateserial -days 2 -out " + cert(name) + " -extfile " + d + "/" +
                          name + ".ext");
    }
    tls_material() {
        const std::string d = dir.path;
        ok = !run_quiet("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout " + d +
                        "/ca.key -out " + ca() + " -days 2 -subj /CN=Zivra-Test-CA") &&
             make_server("localhost", "DNS:localhost,IP:127.0.0.1,IP:::1") && make_server("elsewhere", "DNS:elsewhere.test");
    }
};

// A server program started by a test: spawned with standard input from
// /dev/null (and its output into a log when one is named), waited for
// until it is ready, stopped at the end.
struct spawned_peer {
    pid_t pid = -1;
    bool spawn(std::vector<std::string> args, const std::string &log = "") {
        std::vector<char *> argv;
        for (auto &a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        if (!log.empty()) {
            posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
            posix_spawn_file_actions_adddup2(&actions, 1, 2);
        }
        int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (rc) pid = -1;
        return !rc;
    }
    // Polls until ready() holds; a server that died ends the wait.
    template <typename F> bool wait_ready(F ready) {
        for (;;) {
            int status;
            if (waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                return false;
            }
            if (ready()) return true;
            usleep(10000);
        }
    }
    // A server can miss a signal that lands just before it goes to sleep
    // (nginx then waits for its next event), so the request is repeated,
    // and after two seconds the server is killed.
    void stop() {
        if (pid > 0) {
            for (int tick = 0;; tick++) {
                if (tick % 10 == 0) kill(pid, tick >= 200 ? SIGKILL : SIGTERM);
                int status;
                if (waitpid(pid, &status, WNOHANG) == pid) break;
                usleep(10000);
            }
        }
        pid = -1;
    }
    ~spawned_peer() { stop(); }
};

// nginx serving a temporary root over HTTP, over HTTPS with a certificate
// for localhost, and over HTTPS with a certificate for another name.
struct nginx_peer : spawned_peer {
    temp_dir dir;
    tls_material tls;
    int http_port = 0, https_port = 0, wrong_name_port = 0;
    // Certificates (names in tls) of more HTTPS servers, set before start;
    // their ports, in the same order, after it.
    std::vector<std::string> more_tls_servers;
    std::vector<int> more_tls_ports;
    std::string tls_extra; // more location blocks for the https_port server
    bool ipv6 = false;     // the http, https and more servers listen on ::1 too
    bool ipv4 = true;      // ... and on 127.0.0.1 (with ipv6 false: ::1 only)
    std::string root() const { return dir.path + "/root"; }

    // extra: more location blocks for the plain server.
    bool start(const std::string &extra = "") {
        if (!tls.ok) return false;
        // A port picked and released can be taken by a test running beside
        // this one before nginx binds it: nginx then gives up, and the next
        // try picks other ports.
        for (int attempt = 0; attempt < 5; attempt++)
            if (start_on_free_ports(extra)) return true;
        return false;
    }
    bool start_on_free_ports(const std::string &extra) {
        http_port = free_port();
        https_port = free_port();
        wrong_name_port = free_port();
        more_tls_ports.clear();
        std::string more_servers;
        for (const std::string &name : more_tls_servers) {
            more_tls_ports.push_back(free_port());
            std::string port = std::to_string(more_tls_ports.back());
            more_servers += " server {\n" + (ipv4 ? "  listen 127.0.0.1:" + port + " ssl;\n" : "") +
                            (ipv6 ? "  listen [::1]:" + port + " ssl;\n" : "") + "  root " + root() +
                            ";\n  ssl_certificate " + tls.cert(name) +
                            ";\n  ssl_certificate_key " + tls.key(name) + ";\n }\n";
        }
        const std::string d = dir.path;
        dir.write("root/.keep", "");
        std::string redirects;
        for (int i = 1; i <= 12; i++)
            redirects += "location = /chain/" + std::to_string(i) + " { return 302 /chain/" + std::to_string(i - 1) +
                         "; }\n";
        std::string common = "root " + root() + ";\n";
        std::string http6 = ipv6 ? "  listen [::1]:" + std::to_string(http_port) + ";\n" : "";
        std::string https6 = ipv6 ? "  listen [::1]:" + std::to_string(https_port) + " ssl;\n" : "";
        std::string http4 = ipv4 ? "  listen 127.0.0.1:" + std::to_string(http_port) + ";\n" : "";
        std::string https4 = ipv4 ? "  listen 127.0.0.1:" + std::to_string(https_port) + " ssl;\n" : "";
        std::ofstream(d + "/nginx.conf")
            << "daemon off;\nmaster_process off;\npid " << d << "/nginx.pid;\nerror_log " << d
            << "/error.log;\nevents { worker_connections 64; }\nhttp {\n access_log off;\n"
            << " client_body_temp_path " << d << "/body;\n proxy_temp_path " << d << "/proxy;\n"
            << " fastcgi_temp_path " << d << "/fastcgi;\n uwsgi_temp_path " << d << "/uwsgi;\n"
            << " scgi_temp_path " << d << "/scgi;\n default_type application/octet-stream;\n"
            << " server {\n" << http4 << http6 << "  " << common
            << "  location /chunked/ { ssi on; ssi_types *; }\n" << redirects
            << "  location = /chain/0 { return 200 'end of chain'; }\n" << extra << " }\n"
            << " server {\n" << https4 << https6 << "  " << common << tls_extra
            << "  ssl_certificate " << tls.cert("localhost") << ";\n  ssl_certificate_key " << tls.key("localhost")
            << ";\n }\n"
            << " server {\n  listen 127.0.0.1:" << wrong_name_port << " ssl;\n  " << common
            << "  ssl_certificate " << tls.cert("elsewhere") << ";\n  ssl_certificate_key " << tls.key("elsewhere")
            << ";\n }\n"
            << more_servers << "}\n";
        std::string conf = d + "/nginx.conf", log = d + "/error.log";
        std::string pid_file = d + "/nginx.pid";
        unlink(pid_file.c_str());
        if (!spawn({"nginx", "-p", d, "-e", log, "-c", conf})) return false;
        // Ready once every port answers. The pid file is written only after
        // every listening socket is bound, so a port that answers for some
        // other server before then does not count.
        return wait_ready([&] {
            for (int port : more_tls_ports)
                if ((ipv4 && !port_accepts(port)) || (ipv6 && !port_accepts_ipv6(port))) return false;
            if (ipv6 && !(port_accepts_ipv6(http_port) && port_accepts_ipv6(https_port))) return false;
            if (ipv4 && !(port_accepts(http_port) && port_accepts(https_port))) return false;
            return access(pid_file.c_str(), F_OK) == 0 && port_accepts(wrong_name_port);
        });
    }
    // Stopped before the temporary root goes.
    ~nginx_peer() { stop(); }
    std::string url(const std::string &path) const {
        return "http://127.0.0.1:" + std::to_string(http_port) + path;
    }
};

// One reply of the scripted server: pieces sent one by one with a pause
// between them, then the socket is closed unless keep_open is set.
struct scripted_reply {
    std::vector<std::string> pieces;
    bool keep_open = false;
    bool endless_header = false; // header lines until the client goes away
    bool unasked = false;        // sent as soon as the client connects
    // The server drops the connection instead of replying: the pieces go
    // out as they stand, past any TLS, and the socket is reset.
    bool reset = false;
    // The last piece waits until the test calls release(): a transfer
    // stays half done for as long as the test needs.
    bool held = false;
    // Over TLS: the reply and the close_notify go out in one burst, and the
    // server then waits for the client to close, as servers that answer
    // HTTP/1.0 without a length do.
    bool close_notify = false;
};

// Serves each request, in order of arrival, with the next reply of its
// script, and keeps what it was asked.
class scripted_server {
  public:
    // line_mode: a request is one line (finger) instead of an HTTP header.
    // With a certificate and key (PEM files) every connection speaks TLS.
    explicit scripted_server(std::vector<scripted_reply> script, bool line_mode = false,
                             const std::string &certificate = "", const std::string &key = "")
        : script_(std::move(script)), line_mode_(line_mode) {
        if (!certificate.empty()) {
            tls_ = SSL_CTX_new(TLS_server_method());
            if (SSL_CTX_use_certificate_chain_file(tls_, certificate.c_str()) != 1 ||
                SSL_CTX_use_PrivateKey_file(tls_, key.c_str(), SSL_FILETYPE_PEM) != 1) {
                SSL_CTX_free(tls_);
                tls_ = nullptr;
            }
            // No session tickets: nothing comes after a reply that could
            // make an idle socket look closed to the client.
            if (tls_) SSL_CTX_set_num_tickets(tls_, 0);
        }
        listener_ = listen_on_loopback(&port_);
        thread_ = std::thread([this] { serve(); });
    }
    ~scripted_server() {
        stop_ = true;
        thread_.join();
        close(listener_);
        if (tls_) SSL_CTX_free(tls_);
    }
    bool tls_ready() const { return tls_ != nullptr; }
    int port() const { return port_; }
    std::string url(const std::string &path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
    std::string https_url(const std::string &path) const {
        return "https://localhost:" + std::to_string(port_) + path;
    }
    std::vector<std::string> requests() {
        std::lock_guard<std::mutex> g(lock_);
        return requests_;
    }
    int connections() const { return connections_; }
    void release() { released_ = true; }

  private:
    std::vector<scripted_reply> script_;
    bool line_mode_;
    int listener_ = -1, port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> connections_{0};
    std::atomic<bool> released_{false};
    std::mutex lock_;
    std::vector<std::string> requests_;
    size_t next_ = 0;
    std::thread thread_;
    SSL_CTX *tls_ = nullptr;
    SSL *ssl_ = nullptr; // of the connection being served

    ssize_t receive(int fd, char *buf, size_t n) {
        return ssl_ ? SSL_read(ssl_, buf, static_cast<int>(n)) : read(fd, buf, n);
    }
    ssize_t transmit(int fd, const std::string &bytes) {
        return ssl_ ? SSL_write(ssl_, bytes.data(), static_cast<int>(bytes.size()))
                    : send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    }
    bool wait_readable(int fd) {
        if (ssl_ && SSL_pending(ssl_) > 0) return true;
        while (!stop_) {
            pollfd p = {fd, POLLIN, 0};
            int r = poll(&p, 1, 20);
            if (r > 0) return true;
            if (r < 0) return false;
        }
        return false;
    }
    // One request with its body; false when the client closed first.
    bool read_request(int fd, std::string &pending, std::string &request) {
        for (;;) {
            size_t end = pending.find(line_mode_ ? "\r\n" : "\r\n\r\n");
            if (line_mode_ && end != std::string::npos) {
                request = pending.substr(0, end + 2);
                pending.erase(0, end + 2);
                return true;
            }
            if (end != std::string::npos) {
                size_t length = 0, cl = pending.find("Content-Length: ");
                if (cl != std::string::npos && cl < end) length = std::stoul(pending.substr(cl + 16));
                if (pending.size() >= end + 4 + length) {
                    request = pending.substr(0, end + 4 + length);
                    pending.erase(0, end + 4 + length);
                    return true;
                }
            }
            if (!wait_readable(fd)) return false;
            char buf[65536];
            ssize_t n = receive(fd, buf, sizeof buf);
            if (n <= 0) return false;
            pending.append(buf, static_cast<size_t>(n));
        }
    }
    void serve() {
        while (!stop_ && next_ < script_.size()) {
            if (!wait_readable(listener_)) return;
            int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            connections_++;
            int one = 1;
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            std::string pending, request;
            if (tls_) {
                // A client that never finishes its handshake must not hold
                // the server (and the test's end) for ever.
                timeval patience = {10, 0};
                setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
                ssl_ = SSL_new(tls_);
                SSL_set_fd(ssl_, fd);
                if (SSL_accept(ssl_) != 1) {
                    SSL_free(ssl_);
                    ssl_ = nullptr;
                    close(fd);
                    continue;
                }
            }
            if (script_[next_].unasked) {
                const scripted_reply &r = script_[next_++];
                const std::string &piece = r.pieces.at(0);
                if (send(fd, piece.data(), piece.size(), MSG_NOSIGNAL)) {
                }
                // Kept open, the greeting is all the client ever hears.
                char sink[4096];
                while (r.keep_open && wait_readable(fd) && read(fd, sink, sizeof sink) > 0) {
                }
                close(fd);
                continue;
            }
            while (next_ < script_.size() && read_request(fd, pending, request)) {
                {
                    std::lock_guard<std::mutex> g(lock_);
                    requests_.push_back(request);
                }
                const scripted_reply &r = script_[next_++];
                if (r.reset) {
                    for (const std::string &piece : r.pieces)
                        if (send(fd, piece.data(), piece.size(), MSG_NOSIGNAL)) {
                        }
                    linger abortive = {1, 0};
                    setsockopt(fd, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
                    break;
                }
                int one_burst = r.close_notify;
                if (one_burst) setsockopt(fd, IPPROTO_TCP, TCP_CORK, &one_burst, sizeof one_burst);
                for (size_t i = 0; i < r.pieces.size(); i++) {
                    if (i && !r.close_notify) usleep(2000);
                    if (r.held && i + 1 == r.pieces.size())
                        while (!stop_ && !released_) usleep(2000);
                    // "{PORT}" stands for the server's own port.
                    std::string piece = r.pieces[i];
                    if (size_t at = piece.find("{PORT}"); at != std::string::npos)
                        piece.replace(at, 6, std::to_string(port_));
                    if (transmit(fd, piece) < 0) break;
                }
                if (r.close_notify && ssl_) {
                    SSL_shutdown(ssl_);
                    int zero = 0;
                    setsockopt(fd, IPPROTO_TCP, TCP_CORK, &zero, sizeof zero);
                    char sink[256];
                    while (wait_readable(fd) && read(fd, sink, sizeof sink) > 0) {
                    }
                    break;
                }
                if (r.endless_header) {
                    std::string line = "X-Filler: " + std::string(1000, 'x') + "\r\n";
                    while (!stop_ && transmit(fd, line) > 0) {
                    }
                }
                if (!r.keep_open) break;
            }
            if (ssl_) {
                SSL_free(ssl_);
                ssl_ = nullptr;
            }
            close(fd);
        }
    }
};

// A small proxy that opens tunnels only ("CONNECT host:port"), each to that
// port on 127.0.0.1 whatever host it names, and relays both ways until one
// side closes.  With a credential it answers 407 to every CONNECT that does
// not carry "Proxy-Authorization: <credential>".
class connect_proxy {
  public:
    // refusal: the whole reply to every CONNECT, in place of a tunnel.
    explicit connect_proxy(std::string credential = "", std::string refusal = "")
        : credential_(std::move(credential)), refusal_(std::move(refusal)) {
        listener_ = listen_on_loopback(&port_);
        thread_ = std::thread([this] { serve(); });
    }
    ~connect_proxy() {
        stop_ = true;
        thread_.join();
        close(listener_);
    }
    int port() const { return port_; }
    std::vector<std::string> requests() {
        std::lock_guard<std::mutex> g(lock_);
        return requests_;
    }

  private:
    std::string credential_, refusal_;
    int listener_ = -1, port_ = 0;
    std::atomic<bool> stop_{false};
    std::mutex lock_;
    std::vector<std::string> requests_;
    std::thread thread_;

    bool readable(int fd) {
        pollfd p = {fd, POLLIN, 0};
        return poll(&p, 1, 20) > 0;
    }
    static bool send_all(int fd, const char *data, size_t n) {
        while (n) {
            ssize_t w = send(fd, data, n, MSG_NOSIGNAL);
            if (w <= 0) return false;
            data += w;
            n -= static_cast<size_t>(w);
        }
        return true;
    }
    void relay(int a, int b) {
        while (!stop_) {
            pollfd p[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
            if (poll(p, 2, 20) <= 0) continue;
            for (int i = 0; i < 2; i++) {
                if (!p[i].revents) continue;
                char buf[16384];
                ssize_t n = read(p[i].fd, buf, sizeof buf);
                if (n <= 0 || !send_all(i ? a : b, buf, static_cast<size_t>(n))) return;
            }
        }
    }
    void tunnel(int client) {
        std::string request;
        while (!stop_ && request.find("\r\n\r\n") == std::string::npos) {
            if (!readable(client)) continue;
            char buf[4096];
            ssize_t n = read(client, buf, sizeof buf);
            if (n <= 0) return;
            request.append(buf, static_cast<size_t>(n));
        }
        {
            std::lock_guard<std::mutex> g(lock_);
            requests_.push_back(request);
        }
        size_t space = request.find(' ', 8), colon = request.rfind(':', space);
        if (request.compare(0, 8, "CONNECT ") || space == std::string::npos || colon == std::string::npos ||
            colon < 8) {
            const char refused[] = "HTTP/1.1 405 Tunnels only\r\nContent-Length: 0\r\n\r\n";
            send_all(client, refused, sizeof refused - 1);
            return;
        }
        if (!refusal_.empty()) {
            send_all(client, refusal_.data(), refusal_.size());
            return;
        }
        if (!credential_.empty() &&
            request.find("\r\nProxy-Authorization: " + credential_ + "\r\n") == std::string::npos) {
            const char ask[] = "HTTP/1.1 407 Proxy Authentication Required\r\n"
                               "Proxy-Authenticate: Basic realm=\"tunnel\"\r\nContent-Length: 5\r\n\r\nlogin";
            send_all(client, ask, sizeof ask - 1);
            return;
        }
        int origin = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(std::stoi(request.substr(colon + 1, space - colon - 1))));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(origin, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0) {
            const char open[] = "HTTP/1.1 200 Connection established\r\n\r\n";
            if (send_all(client, open, sizeof open - 1)) relay(client, origin);
        } else {
            const char failed[] = "HTTP/1.1 502 No origin\r\nContent-Length: 0\r\n\r\n";
            send_all(client, failed, sizeof failed - 1);
        }
        close(origin);
    }
    void serve() {
        while (!stop_) {
            if (!readable(listener_)) continue;
            int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            tunnel(fd);
            close(fd);
        }
    }
};

} // namespace peers

#endif
