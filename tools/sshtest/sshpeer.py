#!/usr/bin/python3
"""SSH peers for the tests, run beside Wine as a Unix process.

Usage: sshpeer.py WORKDIR LINKPORT

Connects to 127.0.0.1:LINKPORT (the test program listens there: Wine hands a
Unix child no pipes) and serves one command per line, answering one line:

  sshd            -> "sshd PORT USER"  OpenSSH's sshd on 127.0.0.1 with its own
                     configuration, host keys and authorized keys in WORKDIR
  rekey           -> "ok"   new host keys, sshd restarted on the same port
  kill            -> "ok"   sshd and every session process of it killed
  fingerprint     -> "SHA256:..."  of sshd's ed25519 host key, by ssh-keygen
  legacy OPTION VALUE... -> "legacy PORT"  a second sshd (same keys) that
                     offers only what OPTION names, e.g. "Ciphers aes128-cbc"
                     (";" separates lines); the one before it is stopped
  paramiko MODE   -> "paramiko PORT"  an independent server (python3-paramiko)
                     for user "tester": MODE "password" takes the password
                     "s3cret"; MODE "kbd" asks "Password: " (hidden, "s3cret")
                     and "Token: " (shown, "42") by keyboard-interactive
  quit            -> "bye"  everything stopped

WORKDIR also gets the client keys: id_ed25519 (no passphrase) and id_rsa
(passphrase "korvan-pass"), both authorized, and wrong_ed25519 (not
authorized); blob.bin holds 1 MiB of every byte value.
"""
import os
import pwd
import signal
import socket
import subprocess
import sys
import threading
import time

SSHD = "/usr/sbin/sshd"
KEYGEN = "/usr/bin/ssh-keygen"


def keygen(path, kind, passphrase=""):
    for p in (path, path + ".pub"):
        if os.path.exists(p):
            os.remove(p)
    args = [KEYGEN, "-q", "-t", kind, "-N", passphrase, "-f", path, "-C", "korvan-test"]
    if kind == "rsa":
        args[4:4] = ["-b", "2048"]
    subprocess.run(args, check=True, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def descendants(root):
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                ppid = int(f.read().rsplit(")", 1)[1].split()[1])
        except (OSError, ValueError, IndexError):
            continue
        children.setdefault(ppid, []).append(int(entry))
    out, todo = [], [root]
    while todo:
        pid = todo.pop()
        for child in children.get(pid, []):
            out.append(child)
            todo.append(child)
    return out


class Sshd:
    def __init__(self, work, name="sshd", extra=""):
        self.work = work
        self.name = name
        self.extra = extra
        self.proc = None
        self.port = 0

    def setup(self):
        w = self.work
        os.makedirs(w, exist_ok=True)
        if not os.path.exists(os.path.join(w, "ssh_host_ed25519_key")):
            self.new_host_keys()
        for name, kind, phrase in (("id_ed25519", "ed25519", ""), ("id_rsa", "rsa", "korvan-pass"),
                                   ("wrong_ed25519", "ed25519", "")):
            if not os.path.exists(os.path.join(w, name)):
                keygen(os.path.join(w, name), kind, phrase)
        with open(os.path.join(w, "authorized_keys"), "w") as out:
            for name in ("id_ed25519", "id_rsa"):
                with open(os.path.join(w, name + ".pub")) as f:
                    out.write(f.read())
        blob = os.path.join(w, "blob.bin")
        if not os.path.exists(blob):
            data = bytearray()
            x = 12345
            while len(data) < 1 << 20:
                x = (x * 1103515245 + 12345) & 0x7FFFFFFF
                data.append((x >> 16) & 0xFF)
            with open(blob, "wb") as f:
                f.write(bytes(data))

    def new_host_keys(self):
        keygen(os.path.join(self.work, "ssh_host_ed25519_key"), "ed25519")
        keygen(os.path.join(self.work, "ssh_host_rsa_key"), "rsa")

    def start(self):
        w = self.work
        if not self.port:
            self.port = free_port()
        config = os.path.join(w, self.name + "_config")
        # Defaults, except: only this folder's keys, and no password log-in
        # at all, so that nothing here ever tries an account's password.
        with open(config, "w") as f:
            f.write("Port %d\nListenAddress 127.0.0.1\n" % self.port)
            f.write("HostKey %s/ssh_host_ed25519_key\nHostKey %s/ssh_host_rsa_key\n" % (w, w))
            f.write("AuthorizedKeysFile %s/authorized_keys\n" % w)
            f.write("PidFile %s/%s.pid\nStrictModes no\nUsePAM no\n" % (w, self.name))
            f.write("PasswordAuthentication no\nKbdInteractiveAuthentication no\n")
            f.write("AcceptEnv ZANTO_*\n")
            f.write(self.extra)
        if os.geteuid() == 0 and not os.path.isdir("/run/sshd"):
            os.makedirs("/run/sshd", mode=0o755, exist_ok=True)
        log = open(os.path.join(w, "sshd.log"), "ab")
        self.proc = subprocess.Popen([SSHD, "-D", "-e", "-f", config], stdin=subprocess.DEVNULL,
                                     stdout=log, stderr=log)
        deadline = time.time() + 20
        while time.time() < deadline:
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=1).close()
                return True
            except OSError:
                if self.proc.poll() is not None:
                    return False
                time.sleep(0.05)
        return False

    def kill(self):
        if not self.proc:
            return
        for pid in descendants(self.proc.pid) + [self.proc.pid]:
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass
        self.proc.wait()
        self.proc = None


def paramiko_server(mode):
    import paramiko

    host_key = paramiko.ECDSAKey.generate()
    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(4)

    class Server(paramiko.ServerInterface):
        def __init__(self):
            self.term = b""
            self.env = {}
            self.shell = threading.Event()

        def get_allowed_auths(self, username):
            return "password" if mode == "password" else "keyboard-interactive"

        def check_auth_password(self, username, password):
            if mode == "password" and username == "tester" and password == "s3cret":
                return paramiko.AUTH_SUCCESSFUL
            return paramiko.AUTH_FAILED

        def check_auth_interactive(self, username, submethods):
            if mode != "kbd" or username != "tester":
                return paramiko.AUTH_FAILED
            return paramiko.InteractiveQuery("KORVAN test", "Answer both questions.",
                                             ("Password: ", False), ("Token: ", True))

        def check_auth_interactive_response(self, responses):
            if list(responses) == ["s3cret", "42"]:
                return paramiko.AUTH_SUCCESSFUL
            return paramiko.AUTH_FAILED

        def check_channel_request(self, kind, chanid):
            return paramiko.OPEN_SUCCEEDED if kind == "session" else paramiko.OPEN_FAILED_ADMINISTRATIVELY_PROHIBITED

        def check_channel_pty_request(self, channel, term, width, height, pw, ph, modes):
            self.term = term if isinstance(term, bytes) else term.encode()
            self.size = (width, height)
            return True

        def check_channel_env_request(self, channel, name, value):
            self.env[name if isinstance(name, str) else name.decode()] = value
            return True

        def check_channel_shell_request(self, channel):
            self.shell.set()
            return True

    def serve(sock):
        transport = paramiko.Transport(sock)
        transport.add_server_key(host_key)
        server = Server()
        try:
            transport.start_server(server=server)
            channel = transport.accept(30)
            if channel is None or not server.shell.wait(30):
                return
            channel.sendall(b"TERM=" + server.term + b" SIZE=%dx%d\r\n" % server.size)
            channel.sendall(b"READY\r\n")
            # Echoes lines until "exit".
            line = b""
            while True:
                data = channel.recv(4096)
                if not data:
                    break
                channel.sendall(data)
                line += data
                if b"exit" in line:
                    break
            channel.send_exit_status(0)
            channel.close()
        except Exception:
            pass
        finally:
            time.sleep(0.2)
            transport.close()

    def accept_loop():
        while True:
            try:
                sock, _ = listener.accept()
            except OSError:
                return
            threading.Thread(target=serve, args=(sock,), daemon=True).start()

    threading.Thread(target=accept_loop, daemon=True).start()
    return listener.getsockname()[1]


def main():
    work, link_port = sys.argv[1], int(sys.argv[2])
    link = socket.create_connection(("127.0.0.1", link_port))
    sshd = Sshd(work)
    legacy = None
    user = pwd.getpwuid(os.geteuid()).pw_name
    reader = link.makefile("rb")

    def reply(text):
        link.sendall((text + "\n").encode())

    reply("ready")
    try:
        for raw in reader:
            words = raw.decode(errors="replace").split()
            if not words:
                continue
            cmd = words[0]
            try:
                if cmd == "sshd":
                    sshd.setup()
                    ok = sshd.proc is not None or sshd.start()
                    reply("sshd %d %s" % (sshd.port, user) if ok else "error sshd did not start")
                elif cmd == "rekey":
                    sshd.kill()
                    sshd.new_host_keys()
                    reply("ok" if sshd.start() else "error sshd did not start")
                elif cmd == "fingerprint":
                    out = subprocess.run([KEYGEN, "-l", "-E", "sha256", "-f",
                                          os.path.join(work, "ssh_host_ed25519_key.pub")],
                                         check=True, capture_output=True, text=True).stdout
                    reply(out.split()[1])
                elif cmd == "legacy":
                    if legacy:
                        legacy.kill()
                    sshd.setup()
                    legacy = Sshd(work, "legacy", " ".join(words[1:]).replace(";", "\n") + "\n")
                    reply("legacy %d" % legacy.port if legacy.start() else "error sshd did not start")
                elif cmd == "kill":
                    sshd.kill()
                    reply("ok")
                elif cmd == "paramiko":
                    reply("paramiko %d" % paramiko_server(words[1] if len(words) > 1 else "password"))
                elif cmd == "quit":
                    break
                else:
                    reply("error unknown command")
            except Exception as e:  # the test reads the reason
                reply("error %s" % str(e).replace("\n", " "))
    finally:
        sshd.kill()
        if legacy:
            legacy.kill()
        try:
            reply("bye")
        except OSError:
            pass


if __name__ == "__main__":
    main()
