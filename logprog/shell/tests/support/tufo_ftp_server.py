#!/usr/bin/python3
"""A loopback stand-in for the Tufo logger's FTP server, for tests.

Serves one folder on 127.0.0.1 (a free port, printed as "PORT <n>" once listening) to one
user, and answers the logger's own commands "TIME<hh:nn:ss>" and "DATE<dd/mm/yyyy>". Every
command line after the login goes to the journal file, one per line (the password never:
pyftpdlib masks it and PASS is not journalled).

  tufo_ftp_server.py ROOT JOURNAL USER PASSWORD [--stall-after BYTES]

With --stall-after the server stops sending a downloaded file after that many bytes and
never answers that transfer again: a logger that hangs mid-transfer.
"""
import sys
import time

sys.path.insert(0, "/usr/lib/python3/dist-packages")

from pyftpdlib.authorizers import DummyAuthorizer  # noqa: E402
from pyftpdlib.filesystems import AbstractedFS  # noqa: E402
from pyftpdlib.handlers import FTPHandler  # noqa: E402
from pyftpdlib.servers import ThreadedFTPServer  # noqa: E402

root, journal_path, user, password = sys.argv[1:5]
stall_after = None
if len(sys.argv) > 6 and sys.argv[5] == "--stall-after":
    stall_after = int(sys.argv[6])


def journal(line):
    with open(journal_path, "a") as out:
        out.write(line + "\n")


class StallingFile:
    """A file that hands out stall_after bytes, then blocks for ever."""

    def __init__(self, inner):
        self.inner = inner
        self.sent = 0
        self.name = inner.name
        self.closed = False

    def read(self, size=-1):
        if self.sent >= stall_after:
            time.sleep(3600)
        size = min(size if size > 0 else stall_after, stall_after - self.sent)
        data = self.inner.read(size)
        self.sent += len(data)
        return data

    def close(self):
        self.closed = True
        self.inner.close()

    def seek(self, *args):
        return self.inner.seek(*args)


class TufoFS(AbstractedFS):
    def open(self, filename, mode):
        f = super().open(filename, mode)
        if stall_after is not None and "r" in mode:
            return StallingFile(f)
        return f


class TufoHandler(FTPHandler):
    permit_foreign_addresses = False
    abstracted_fs = TufoFS

    def pre_process_command(self, line, cmd, arg):
        if cmd not in ("USER", "PASS"):
            journal(line)
        head = line[:4].upper()
        if head in ("TIME", "DATE") and len(line) > 4 and self.authenticated:
            self.respond("200 %s set." % head)
            return
        return super().pre_process_command(line, cmd, arg)


def main():
    authorizer = DummyAuthorizer()
    authorizer.add_user(user, password, root, perm="elradfmw")
    TufoHandler.authorizer = authorizer
    server = ThreadedFTPServer(("127.0.0.1", 0), TufoHandler)
    print("PORT %d" % server.address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    import logging

    logging.basicConfig(level=logging.CRITICAL)
    main()
