#!/usr/bin/env python3
"""Writes the seed corpus of the fuzz targets into corpus/<target>/.

Seeds are meaningful inputs: every KORVAN command with its arguments, the
VT102 sequences the emulator knows, every Telnet negotiation and
subnegotiation, every host file field, every command-line switch. Run it
again after adding a command, option or field; the files are kept in the
repository and regression inputs sit beside them.
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ESC = b"\x1b"


def write(target, name, data):
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def korvan():
    # (code, argument count) of every command, with arguments that matter.
    commands = {
        0x2B: [], 0x2A: [], 0x30: [], 0x47: [b"\x1e"], 0x48: [], 0x55: [], 0x58: [], 0x7E: [],
        0x80: [b"\x01"], 0x81: [b"\x06\x07", b"\x20\x00"], 0x82: [b"\x00\x18\x4f", b"\x00\xff\xff"],
        0x85: [b"\x00"], 0x86: [b"\x00\x00\x19\x50\x01", b"\x05\x0a\x05\x0a\x09"],
        0x87: [b"\x00\x00\x19\x50\x01", b"\x18\x4f\xff\xff\x00"], 0x8B: [b"\x17"],
        0x60: [], 0x61: [], 0x2E: [b"0", b"1", b"3"], 0xFC: [b"abc"], 0x4C: [b"1", b"2", b"3", b"9"],
        0x6C: [b"\x07"],
    }
    for code, args in commands.items():
        for i, a in enumerate(args or [b""]):
            write("korvan", "cmd_%02x_%d" % (code, i), ESC + bytes([code]) + a + b"text")
    write("korvan", "text_wrap_scroll", ESC + b"\x7e" + b"x" * 2100 + b"\r\n" * 30)
    write("korvan", "literal", ESC + b"\x55" + b"\x1b\x0d\x0a\x07" + ESC + b"X" + b"after")
    write("korvan", "print_through", ESC + b"\x4c2" + ESC + b"\x60" + b"print\x1b\x1b me" + ESC + b"a")
    write("korvan", "controls", bytes(range(0, 32)) + b"\x7f\xff")


def vt():
    seqs = {
        "cursor": b"\x1b[5;10H\x1b[2A\x1b[3B\x1b[4C\x1b[1D\x1b[0;0f\x1b[99;99H\x1b[H",
        "modes": b"\x1b[?6h\x1b[5;20r\x1b[?7l\x1b[4h\x1b[20h\x1b[?1h\x1b=\x1b>\x1b[?5h\x1b[?25l\x1b[?3h",
        "erase": b"\x1b[2J\x1b[1J\x1b[0J\x1b[2K\x1b[1K\x1b[K\x1b[5X\x1b[3@\x1b[2P\x1b[4L\x1b[2M",
        "charsets": b"\x1b(0lqqk\x0ex\x0f\x1b(A#\x1b(B\x1b)0\x0eaj\x0f",
        "sgr": b"\x1b[1;4;5;7;8m\x1b[31;42m\x1b[91;102m\x1b[39;49m\x1b[38;5;200m\x1b[48;2;10;20;30m\x1b[m",
        "replies": b"\x1b[c\x1b[0c\x1b[5n\x1b[6n\x1b[?6h\x1b[6n\x1b[x\x1b[1x",
        "tabs_save": b"\x1bH\x1b[3g\x1b[0g\t\x1b7\x1b8\x1b#8\x1bD\x1bM\x1bE\x0b\x0c\x08",
        "strings": b"\x1b]0;title\x07\x1bP1$qm\x1b\\\x1b_apc\x1b\\\x1b^pm\x1b\\\x1bXsos\x1b\\",
        "utf8": "é£─│┌ \u2588\U0001F600".encode() + b"\xc3\x28\xe2\x82\xf0\x9f\x98",
        "controls_inside": b"\x1b[1\r;5\nH\x1b[2\x08C\x1b[0005;0010H",
        "bracketed": b"\x1b[?2004h\x1b[?2004l\x1b[?1049h\x1b[?1049l",
        "long_params": b"\x1b[" + b"1;" * 40 + b"m" + b"\x1b[" + b"9" * 30 + b"H",
    }
    for name, data in seqs.items():
        write("vt", name, data + b"text")


def telnet():
    IAC, SB, SE, WILL, WONT, DO, DONT = 255, 250, 240, 251, 252, 253, 254
    # The first byte of an input sets the terminal type (bit 0) and block size.
    for option in (0, 1, 3, 5, 6, 24, 31, 34, 39, 200):
        for verb in (WILL, WONT, DO, DONT):
            write("telnet", "neg_%d_%d" % (verb, option), bytes([0x10, IAC, verb, option]) + b"data")
    write("telnet", "ttype", bytes([0x21, IAC, DO, 24, IAC, SB, 24, 1, IAC, SE]))
    write("telnet", "environ", bytes([0x20, IAC, DO, 39, IAC, SB, 39, 1, 0]) + b"ZANTO_USER" +
          bytes([3]) + b"ZANTO_LANGID" + bytes([IAC, SE]))
    write("telnet", "environ_all", bytes([0x02, IAC, DO, 39, IAC, SB, 39, 1, IAC, SE]))
    write("telnet", "naws", bytes([0x20, IAC, DO, 31, IAC, DO, 31, IAC, DONT, 31]))
    write("telnet", "iac_text", bytes([0x00]) + bytes([IAC, IAC]) * 20 + b"\r\0\r\n")
    write("telnet", "timing_mark", bytes([0x40]) + b"text" + bytes([IAC, DO, 6]))
    write("telnet", "long_sb", bytes([0xfe, IAC, SB, 24]) + b"x" * 300 + bytes([IAC, SE]))


def hostfile():
    plain = (b"[Host]\r\nName=Main Office\r\nHostType=2\r\nTermType=1\r\nAddress=host.example\r\n"
             b"NetworkPort=2323\r\nAutoLoginUser=user\r\nAutoLoginPassword=secret\r\n"
             b"Profile=prof\r\nApplicationData=app=1\r\n")
    write("hostfile", "plain", plain)
    key = bytes([
        0xfe, 0x25, 0x97, 0xb7, 0x91, 0x19, 0xeb, 0x94, 0x6d, 0x9a, 0x36, 0x9b, 0xd8, 0xf6, 0xc7, 0xe4,
        0xa3, 0x01, 0x25, 0x76, 0x85, 0x16, 0x2a, 0xa1, 0xfa, 0x39, 0xe0, 0x42, 0x12, 0x75, 0x31, 0x69,
        0x24, 0x8c, 0x7c, 0x41, 0x83, 0x42, 0xd3, 0x0a, 0x96, 0x4c, 0xaa, 0x5b, 0xa0, 0x81, 0xb8, 0xb1,
        0x41, 0x58, 0xbe, 0x7b, 0x4f, 0x7c, 0xdc, 0x31, 0xed, 0x24, 0xf0, 0xab, 0xeb, 0x8f, 0xfd, 0x5d])
    body = bytes(b ^ key[i % 64] for i, b in enumerate(plain))
    write("hostfile", "transformed", b"[Encryption]\r\nType=DRESOL/1.0\r\n" + body)
    write("hostfile", "numbers", b"[host]\nHostType=4294967298\nTermType=-1\nNetworkPort=+99999999999\n")
    write("hostfile", "sections", b"[Other]\rName=x\r[Host]\rName=" + b"n" * 300 + b"\r[Host]\rName=y")


def cmdline():
    for i, line in enumerate([b"/C Main", b'/c "Main Office" /d', b"/F missing.kvd", b"/D/C x/F y",
                              b'/F "' + b"a" * 300 + b'"', b"/", b"/Q /cMain\t/D", b'/C "unterminated']):
        write("cmdline", "line_%d" % i, line)


if __name__ == "__main__":
    korvan()
    vt()
    telnet()
    hostfile()
    cmdline()
    sys.exit(0)
