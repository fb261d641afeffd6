"""Runs the FTP download benchmark; see ftp_download.sh."""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

from http_download import RUNS, free_port, run, wait_for


def main():
    zivra, size = os.path.abspath(sys.argv[1]), int(sys.argv[2])
    curl = shutil.which("curl")
    d = tempfile.mkdtemp(prefix="zivra-bench-")
    try:
        os.mkdir(f"{d}/root")
        with open(f"{d}/root/big.bin", "wb") as f:
            block = bytes(range(256)) * 4096
            for _ in range(size // len(block)):
                f.write(block)
            f.write(block[: size % len(block)])
        port = free_port()
        server = subprocess.Popen(["/usr/bin/python3", "-m", "pyftpdlib", "-i", "127.0.0.1", "-p", str(port),
                                   "-d", f"{d}/root"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            wait_for(port)
            env = {"HOME": d, "XDG_RUNTIME_DIR": d, "PATH": "/usr/bin:/bin"}
            url = f"ftp://127.0.0.1:{port}/big.bin"
            z = [run([zivra, "-source", url], env) for _ in range(RUNS)]
            c = [run([curl, "-s", "-o", "/dev/null", url], env) for _ in range(RUNS)]
            zt = statistics.median(t for t, _ in z)
            ct = statistics.median(t for t, _ in c)
            peak = max(m for _, m in z) / 1024
            print(f"ftp   {size >> 20} MiB: zivra {zt:.3f} s, curl {ct:.3f} s, "
                  f"ratio {zt / ct:.2f}, zivra peak memory {peak:.1f} MB")
        finally:
            server.terminate()
            server.wait()
    finally:
        shutil.rmtree(d)


if __name__ == "__main__":
    main()
