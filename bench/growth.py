"""Runs the growth benchmark; see growth.sh."""
import gzip
import os
import shutil
import signal
import socket
import statistics
import struct
import subprocess
import sys
import tempfile
import threading
import time

from http_download import free_port

RUNS = 5


def run_timed(argv, env):
    """Wall time (s), CPU time (s) and the peak memory (KiB) of one run of
    the program alone.  GNU time runs it and gives its peak: the rusage of a
    child forked from here also counts this process's memory, which it had
    until its exec.  The CPU time is that of GNU time and what it waited
    for."""
    with tempfile.NamedTemporaryFile("r") as out:
        start = time.monotonic()
        child = subprocess.Popen(["/usr/bin/time", "-o", out.name, "-f", "%M"] + argv, env=env,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        _, status, usage = os.wait4(child.pid, 0)
        wall = time.monotonic() - start
        child.returncode = os.waitstatus_to_exitcode(status)
        if child.returncode != 0:
            sys.exit(f"{argv} failed with {child.returncode}")
        peak = int(out.read().split()[-1])
    return wall, usage.ru_utime + usage.ru_stime, peak


def measure(argv, env):
    """Median wall time (s), median CPU time (s) and the largest peak
    memory (MB) of RUNS runs.  On a busy machine the CPU time is the steadier
    figure: the program runs in one thread."""
    results = [run_timed(argv, env) for _ in range(RUNS)]
    return (statistics.median(t for t, _, _ in results), statistics.median(c for _, c, _ in results),
            max(m for _, _, m in results) / 1024)


def report(label, small, large, small_n, large_n, source_bytes):
    (ts, cs, ms), (tl, cl, ml) = small, large
    per = (ml * 2**20 - source_bytes(large_n)) / large_n
    print(f"{label}: {small_n}: {ts:.3f} s (CPU {cs:.3f} s) {ms:.1f} MB; {large_n}: {tl:.3f} s (CPU {cl:.3f} s) "
          f"{ml:.1f} MB; ratio time {tl / ts:.1f} memory {ml / ms:.1f}; {per:.0f} bytes each beyond the page")


def serve_ftp_listing(listing, port):
    """A scripted FTP server on 127.0.0.1 that answers every LIST with the
    given bytes, in passive or active mode."""
    server = socket.socket()
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", port))
    server.listen(4)

    def session(control):
        data_listener = active = None
        f = control.makefile("rb")
        control.sendall(b"220 ready\r\n")
        for line in f:
            command = line.strip().split(b" ")[0].upper()
            if command == b"USER":
                control.sendall(b"331 password\r\n")
            elif command == b"PASS":
                control.sendall(b"230 in\r\n")
            elif command in (b"TYPE", b"CWD"):
                control.sendall(b"200 ok\r\n" if command == b"TYPE" else b"250 ok\r\n")
            elif command == b"PASV":
                data_listener = socket.socket()
                data_listener.bind(("127.0.0.1", 0))
                data_listener.listen(1)
                p = data_listener.getsockname()[1]
                control.sendall(f"227 Entering Passive Mode (127,0,0,1,{p >> 8},{p & 255})\r\n".encode())
            elif command == b"PORT":
                a = [int(x) for x in line.strip().split(b" ")[1].split(b",")]
                active = (".".join(map(str, a[:4])), a[4] * 256 + a[5])
                control.sendall(b"200 ok\r\n")
            elif command == b"LIST" and (data_listener or active):
                control.sendall(b"150 listing\r\n")
                if data_listener:
                    data, _ = data_listener.accept()
                    data_listener.close()
                else:
                    data = socket.create_connection(active)
                data.sendall(listing)
                data.close()
                data_listener = active = None
                control.sendall(b"226 done\r\n")
            elif command == b"QUIT":
                control.sendall(b"221 bye\r\n")
                break
            else:
                control.sendall(b"502 no\r\n")
        control.close()

    def loop():
        while True:
            try:
                control, _ = server.accept()
            except OSError:
                return
            threading.Thread(target=session, args=(control,), daemon=True).start()

    threading.Thread(target=loop, daemon=True).start()
    return server


def tiny_gif(width, height):
    """A GIF of a few bytes declaring a picture of width x height: one pixel
    of data, the rest never comes."""
    return (b"GIF89a" + struct.pack("<HHBBB", 1, 1, 0x80, 0, 0) + b"\0\0\0\xff\xff\xff" +
            b"," + struct.pack("<HHHHB", 0, 0, width, height, 0) + b"\x02\x02\x44\x01\x00;")


def window_cost(zivra, directory, page, seconds=3.0):
    """CPU seconds graphics mode spends on a page in its first seconds and
    its peak memory in MB (Xvfb), None without Xvfb."""
    if not shutil.which("Xvfb"):
        return None
    read, write = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
                            pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write)
    try:
        display = os.read(read, 64).decode().strip()
        os.close(read)
        home = tempfile.mkdtemp(dir=directory)
        env = {"HOME": home, "XDG_RUNTIME_DIR": home, "PATH": "/usr/bin:/bin", "DISPLAY": f":{display}",
               "LANG": "C.UTF-8"}
        errors = tempfile.TemporaryFile(dir=directory)
        child = subprocess.Popen([zivra, "-g", page], env=env, stdout=subprocess.DEVNULL, stderr=errors)
        time.sleep(seconds)
        # The peak of the program's own memory: the rusage figure also
        # counts this process, whose memory the child had until its exec.
        with open(f"/proc/{child.pid}/status") as f:
            peak = next((int(line.split()[1]) for line in f if line.startswith("VmHWM:")), None)
        if peak is None:
            child.wait()
            errors.seek(0)
            sys.exit(f"graphics mode on {page} ended early with {child.returncode}: {errors.read().decode()!r}")
        child.send_signal(signal.SIGHUP)
        _, status, usage = os.wait4(child.pid, 0)
        child.returncode = os.waitstatus_to_exitcode(status)
        return usage.ru_utime + usage.ru_stime, peak / 1024
    finally:
        xvfb.terminate()
        xvfb.wait()


def ftp_listing(n):
    return b"".join(b"-rw-r--r--   1 user     group      %8d Jan 01 12:00 file%07d.txt\r\n" % (i * 37, i)
                    for i in range(n))


def main():
    zivra, shared = os.path.abspath(sys.argv[1]), sys.argv[2]
    d = tempfile.mkdtemp(prefix="zivra-bench-")
    env = {"HOME": d, "XDG_RUNTIME_DIR": d, "PATH": "/usr/bin:/bin"}
    sizes = {}

    def page(name, text):
        path = f"{d}/{name}.html"
        with open(path, "wb") as f:
            f.write(text)
        sizes[name] = len(text)
        return f"file://{path}"

    def dump(url):
        return measure([zivra, "-dump", url], env)

    try:
        for label, piece in (("form fields", b"<input name=f%d>"), ("options", b"<option>o%d")):
            head, tail = (b"<form>", b"</form>") if label == "form fields" else (b"<form><select name=s>",
                                                                                   b"</select></form>")
            n = 10**5
            small = dump(page(f"{label}-n", head + b"".join(piece % i for i in range(n)) + tail))
            large = dump(page(f"{label}-10n", head + b"".join(piece % i for i in range(10 * n)) + tail))
            report(label, small, large, n, 10 * n, lambda _, k=f"{label}-10n": sizes[k])

        # One link over every line of the page: each line break moves the
        # link's cells on that line only.
        words = (b"alpha ", b"beta ", b"gamma ", b"delta ")
        n = 50000
        small = dump(page("long-link-n", b"<a href=x>" + b"".join(words[i % 4] for i in range(n)) + b"</a>"))
        large = dump(page("long-link-10n", b"<a href=x>" + b"".join(words[i % 4] for i in range(10 * n)) + b"</a>"))
        report("one long link (words)", small, large, n, 10 * n, lambda _: sizes["long-link-10n"])

        # The generated tag-soup page at a tenth of its size and whole, and
        # the fixture made from it whose pieces end inside unclosed tables.
        generator = os.path.join(shared, "bench", "gen_big.py")
        fixture = os.path.join(shared, "fixtures", "tag-soup-slow-lines.html.gz")
        if os.path.exists(generator) and os.path.exists(fixture):
            with gzip.open(fixture) as f:
                soup = f.read()
            for name, size in (("soup-source-n", len(soup) // 10), ("soup-source-10n", len(soup))):
                subprocess.run([sys.executable, generator, f"{d}/{name}.html", str(size)], check=True,
                               stdout=subprocess.DEVNULL)
            small = dump(f"file://{d}/soup-source-n.html")
            ts, cs, ms = small
            # The source page and the fixture take turns, so that a change
            # in the machine's load falls on both.
            page("soup", soup)
            pair = [(run_timed([zivra, "-dump", f"file://{d}/soup-source-10n.html"], env),
                     run_timed([zivra, "-dump", f"file://{d}/soup.html"], env)) for _ in range(RUNS)]
            tl, cl = (statistics.median(p[0][k] for p in pair) for k in (0, 1))
            ml = max(p[0][2] for p in pair) / 1024
            t, c = (statistics.median(p[1][k] for p in pair) for k in (0, 1))
            m = max(p[1][2] for p in pair) / 1024
            print(f"tag-soup source page: {len(soup) // 10} bytes: {ts:.3f} s (CPU {cs:.3f} s) {ms:.1f} MB; "
                  f"{len(soup)} bytes: {tl:.3f} s (CPU {cl:.3f} s) {ml:.1f} MB; ratio time {tl / ts:.1f} "
                  f"memory {ml / ms:.1f}")
            print(f"tag-soup fixture: {t:.3f} s (CPU {c:.3f} s) {m:.1f} MB; {t / tl:.2f} times its source page's "
                  f"time (CPU {c / cl:.2f} times)")
        else:
            print(f"tag soup: no {generator} or {fixture} (ZIVRA_SHARED names the folder)")

        # Graphics mode on a page with a GIF of a few bytes declaring a
        # picture of n and 10n pixels (beside the same page without it),
        # shown at its own size, in a box of 100x100 and of 2000x2000.
        plain = page("gif-none", b"<body><p>text</p></body>")
        none = window_cost(zivra, d, plain)
        if none is not None:
            print(f"tiny gif in the window (CPU in its first 3 s, peak memory): without it {none[0]:.2f} s "
                  f"{none[1]:.0f} MB")
            for box in (b"", b" width=100 height=100", b" width=2000 height=2000"):
                costs = []
                for name, (w, h) in (("n", (2530, 2530)), ("10n", (8000, 8000))):
                    with open(f"{d}/{name}.gif", "wb") as f:
                        f.write(tiny_gif(w, h))
                    costs.append(window_cost(zivra, d, page(f"gif-{name}", b'<body><p>text</p><img src="%s.gif"%s>'
                                                              b'</body>' % (name.encode(), box))))
                shown = box.decode().strip() or "its own size"
                print(f"  shown at {shown}: 2530x2530: {costs[0][0]:.2f} s {costs[0][1]:.0f} MB; "
                      f"8000x8000: {costs[1][0]:.2f} s {costs[1][1]:.0f} MB")

        # An FTP listing of n and 10n entries.
        results = {}
        for n in (30000, 300000):
            port = free_port()
            server = serve_ftp_listing(ftp_listing(n), port)
            try:
                results[n] = dump(f"ftp://127.0.0.1:{port}/dir/")
            finally:
                server.shutdown(socket.SHUT_RDWR)
                server.close()
        report("ftp listing", results[30000], results[300000], 30000, 300000, lambda n: len(ftp_listing(n)))
    finally:
        subprocess.run(["rm", "-rf", d])


if __name__ == "__main__":
    main()
