"""Runs the FTP download benchmark; see ftp_download.sh."""
import os
import shutil
import subprocess
import sys
import tempfile

from http_download import compare, free_port, wait_for, write_test_file


def main():
    zivra, size = os.path.abspath(sys.argv[1]), int(sys.argv[2])
    curl = shutil.which("curl")
    d = tempfile.mkdtemp(prefix="zivra-bench-")
    try:
        write_test_file(f"{d}/root", size)
        port = free_port()
        server = subprocess.Popen(["/usr/bin/python3", "-m", "pyftpdlib", "-i", "127.0.0.1", "-p", str(port),
                                   "-d", f"{d}/root"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            wait_for(port)
            env = {"HOME": d, "XDG_RUNTIME_DIR": d, "PATH": "/usr/bin:/bin"}
            compare("ftp", f"ftp://127.0.0.1:{port}/big.bin", size, zivra, curl, env)
        finally:
            server.terminate()
            server.wait()
    finally:
        shutil.rmtree(d)


if __name__ == "__main__":
    main()
