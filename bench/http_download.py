"""Runs the download benchmark; see http_download.sh."""
import os
import resource
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time

RUNS = 5


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for(port):
    while True:
        try:
            socket.create_connection(("127.0.0.1", port), 0.1).close()
            return
        except OSError:
            time.sleep(0.01)


def run(argv, env):
    """Wall time of one run and the peak RSS (KiB) of the child."""
    start = time.monotonic()
    pid = os.fork()
    if pid == 0:
        fd = os.open(os.devnull, os.O_WRONLY)
        os.dup2(fd, 1)
        os.execve(argv[0], argv, env)
    _, status, usage = os.wait4(pid, 0)
    elapsed = time.monotonic() - start
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"{argv} failed with {status}")
    return elapsed, usage.ru_maxrss


def write_test_file(root, size):
    """The file every download fetches: size bytes of a repeating pattern."""
    os.mkdir(root)
    with open(f"{root}/big.bin", "wb") as f:
        block = bytes(range(256)) * 4096
        for _ in range(size // len(block)):
            f.write(block)
        f.write(block[: size % len(block)])


def compare(label, url, size, zivra, curl, env):
    """Medians of zivra -source and curl on one URL, the ratio and zivra's peak."""
    z = [run([zivra, "-source", url], env) for _ in range(RUNS)]
    c = [run([curl, "-s", "-o", "/dev/null", url], env) for _ in range(RUNS)]
    zt = statistics.median(t for t, _ in z)
    ct = statistics.median(t for t, _ in c)
    peak = max(m for _, m in z) / 1024
    print(f"{label:5} {size >> 20} MiB: zivra {zt:.3f} s, curl {ct:.3f} s, "
          f"ratio {zt / ct:.2f}, zivra peak memory {peak:.1f} MB")


def main():
    zivra, size = os.path.abspath(sys.argv[1]), int(sys.argv[2])
    curl = shutil.which("curl")
    d = tempfile.mkdtemp(prefix="zivra-bench-")
    try:
        write_test_file(f"{d}/root", size)
        subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                        "-nodes", "-keyout", f"{d}/key.pem", "-out", f"{d}/cert.pem", "-days", "1",
                        "-subj", "/CN=localhost", "-addext", "subjectAltName=DNS:localhost"],
                       check=True, capture_output=True)
        http, https = free_port(), free_port()
        with open(f"{d}/nginx.conf", "w") as f:
            f.write(f"""daemon off; master_process off; pid {d}/nginx.pid; error_log {d}/error.log;
events {{ worker_connections 64; }}
http {{ access_log off; sendfile on; client_body_temp_path {d}/b; proxy_temp_path {d}/p;
 fastcgi_temp_path {d}/f; uwsgi_temp_path {d}/u; scgi_temp_path {d}/s;
 server {{ listen 127.0.0.1:{http}; root {d}/root; }}
 server {{ listen 127.0.0.1:{https} ssl; root {d}/root;
   ssl_certificate {d}/cert.pem; ssl_certificate_key {d}/key.pem; }} }}
""")
        nginx = subprocess.Popen(["nginx", "-p", d, "-e", f"{d}/error.log", "-c", f"{d}/nginx.conf"])
        try:
            wait_for(http)
            wait_for(https)
            env = {"HOME": d, "PATH": "/usr/bin:/bin", "SSL_CERT_FILE": f"{d}/cert.pem"}
            for scheme, port in (("http", http), ("https", https)):
                compare(scheme, f"{scheme}://localhost:{port}/big.bin", size, zivra, curl, env)
        finally:
            nginx.terminate()
            nginx.wait()
    finally:
        shutil.rmtree(d)


if __name__ == "__main__":
    main()
