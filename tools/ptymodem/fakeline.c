/* A fake serial line, or a fake modem, on the master side of a
 * pseudo-terminal, for tests of the serial channel under Wine.
 *
 *   fakeline COMNAME [PORT]
 *
 * With PORT it takes its commands from a TCP connection to 127.0.0.1:PORT
 * (Wine gives a Unix child no pipes), else from stdin and stdout. It makes
 * a pty, links $WINEPREFIX/dosdevices/COMNAME (lower case) to its
 * slave, creates the modem-line state file that the preload library serves,
 * prints "ready SLAVE" and then obeys one command per line on stdin:
 *
 *   lines cts=1 dsr=1 cd=0      set input lines (any subset)
 *   modem 0|1                   answer AT commands as a modem
 *   result TEXT                 the dial result line ("-" for none)
 *   ok 0|1                      answer OK to other AT commands
 *   split N                     send the result line in two writes, the
 *                               first of N bytes, 300 ms apart
 *   delay MS                    time between a dial command and its result
 *   banner TEXT                 after a CONNECT result, send TEXT 500 ms later
 *   hangup N                    close the pty after the Nth CR received, so
 *                               that the program's writes fail
 *   send HEX                    write bytes to the line
 *   hold 0|1                    stop (1) or go on (0) reading what the
 *                               program sends, as a host that stops reading
 *   pattern COUNT SEED          write COUNT pattern bytes, paced so that the
 *                               slave's input never fills; answers
 *                               "sent COUNT HASH" when all are written
 *   stats                       "stats COUNT HASH dtr=D drops=N raises=N"
 *                               for the bytes received since the last reset
 *   transcript                  "transcript TEXT": the bytes received, C
 *                               escapes for others than printable ASCII,
 *                               [DTR0] and [DTR1] where DTR changed
 *   termios                     "termios speed=N ixon=B ixoff=B start=HEX
 *                               stop=HEX" as the program set the line
 *   reset                       forget what was received
 *   quit                        remove the link and the state file, exit
 *
 * End of input is quit. Hashes are 32-bit FNV-1a in lower-case hex. */
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <stdarg.h>
#include <sys/socket.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>
#include "ptylines.h"

static int master_fd = -1, slave_fd = -1;
static struct ptylines_state *lines;
static char link_path[4096], state_path[256];

static char *transcript;
static size_t transcript_len, transcript_cap;
static uint32_t received_count, received_hash = 2166136261u;
static uint32_t last_dtr;

static int modem_on, answer_ok = 1, split_at, hangup_after, holding;
static long result_delay_ms = 500;
static char result_text[256] = "CONNECT 28800";
static char banner_text[256];
static char command_line[256];
static size_t command_len;

/* Bytes scheduled for the line: the pattern, and the modem's replies. */
static unsigned char *outgoing;
static size_t out_len, out_pos, out_cap;
static uint32_t out_pattern_count, out_pattern_hash;
static int out_pattern_pending;

struct pending_reply {
    long long due_ms;
    char text[300];
    size_t length;
    int set_carrier;
};
#define REPLIES 8
static struct pending_reply replies[REPLIES];

static long long now_ms(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (long long)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

static uint32_t fnv(uint32_t hash, unsigned char byte)
{
    return (hash ^ byte) * 16777619u;
}

static void transcript_add(const char *text, size_t length)
{
    if (transcript_len + length + 1 > transcript_cap) {
        size_t cap = transcript_cap ? transcript_cap * 2 : 65536;
        while (cap < transcript_len + length + 1)
            cap *= 2;
        if (cap > (64u << 20))
            return;
        char *grown = realloc(transcript, cap);
        if (!grown)
            return;
        transcript = grown;
        transcript_cap = cap;
    }
    memcpy(transcript + transcript_len, text, length);
    transcript_len += length;
    transcript[transcript_len] = 0;
}

static void transcript_byte(unsigned char c)
{
    char text[8];
    if (c == '\r')
        transcript_add("\\r", 2);
    else if (c == '\n')
        transcript_add("\\n", 2);
    else if (c == '\\')
        transcript_add("\\\\", 2);
    else if (c == '[')
        transcript_add("\\[", 2);
    else if (c >= 32 && c < 127)
        transcript_add((char *)&c, 1);
    else {
        snprintf(text, sizeof text, "\\x%02x", c);
        transcript_add(text, 4);
    }
}

/* Counts the library's transitions, so that a pulse shorter than a poll of
 * this loop (or one made while this process was not running) still shows. */
static uint32_t seen_drops, seen_raises;

static void watch_dtr(void)
{
    uint32_t drops = __atomic_load_n(&lines->dtr_drops, __ATOMIC_SEQ_CST);
    uint32_t raises = __atomic_load_n(&lines->dtr_raises, __ATOMIC_SEQ_CST);
    uint32_t changes = (drops - seen_drops) + (raises - seen_raises);
    for (uint32_t i = 0; i < changes && i < 64; i++) {
        last_dtr = !last_dtr;
        transcript_add(last_dtr ? "[DTR1]" : "[DTR0]", 6);
    }
    seen_drops = drops;
    seen_raises = raises;
}

static void set_input(uint32_t bit, int on)
{
    if (on)
        __atomic_or_fetch(&lines->inputs, bit, __ATOMIC_SEQ_CST);
    else
        __atomic_and_fetch(&lines->inputs, ~bit, __ATOMIC_SEQ_CST);
}

static void queue_out(const unsigned char *bytes, size_t length)
{
    if (out_pos == out_len)
        out_pos = out_len = 0;
    if (out_len + length > out_cap) {
        size_t cap = out_cap ? out_cap : 65536;
        while (cap < out_len + length)
            cap *= 2;
        unsigned char *grown = realloc(outgoing, cap);
        if (!grown)
            return;
        outgoing = grown;
        out_cap = cap;
    }
    memcpy(outgoing + out_len, bytes, length);
    out_len += length;
}

static void schedule_reply(const char *text, size_t length, long delay_ms, int set_carrier)
{
    for (int i = 0; i < REPLIES; i++) {
        if (replies[i].due_ms)
            continue;
        if (length > sizeof replies[i].text)
            length = sizeof replies[i].text;
        memcpy(replies[i].text, text, length);
        replies[i].length = length;
        replies[i].due_ms = now_ms() + delay_ms;
        replies[i].set_carrier = set_carrier;
        return;
    }
}

static void reply_line(const char *text, long delay_ms, int set_carrier)
{
    char line[300];
    int length = snprintf(line, sizeof line, "\r\n%s\r\n", text);
    if (length < 0 || length >= (int)sizeof line)
        return;
    if (split_at > 0 && split_at < length) {
        schedule_reply(line, (size_t)split_at, delay_ms, 0);
        schedule_reply(line + split_at, (size_t)(length - split_at), delay_ms + 300, set_carrier);
    } else {
        schedule_reply(line, (size_t)length, delay_ms, set_carrier);
    }
}

static void modem_command(const char *line)
{
    const char *at = strstr(line, "AT");
    if (!at)
        return;
    if (at[2] == 'D') {
        if (strcmp(result_text, "-") != 0)
            reply_line(result_text, result_delay_ms, strncmp(result_text, "CONNECT", 7) == 0);
        if (banner_text[0] && strncmp(result_text, "CONNECT", 7) == 0)
            schedule_reply(banner_text, strlen(banner_text), result_delay_ms + 800, 0);
    } else if (answer_ok) {
        reply_line("OK", 50, 0);
    }
}

static void receive(const unsigned char *bytes, size_t length)
{
    for (size_t i = 0; i < length; i++) {
        unsigned char c = bytes[i];
        received_count++;
        received_hash = fnv(received_hash, c);
        transcript_byte(c);
        if (c == '\r' && hangup_after > 0 && --hangup_after == 0) {
            close(master_fd);
            close(slave_fd);
            master_fd = slave_fd = -1;
            return;
        }
        if (!modem_on)
            continue;
        if (c == '\r') {
            command_line[command_len] = 0;
            modem_command(command_line);
            command_len = 0;
        } else if (command_len < sizeof command_line - 1) {
            command_line[command_len++] = (char)c;
        }
    }
}

static void cleanup(void)
{
    if (link_path[0])
        unlink(link_path);
    if (state_path[0])
        unlink(state_path);
    link_path[0] = state_path[0] = 0;
}

static int in_fd = 0, out_fd = 1;

/* Makes the pty the controlling terminal of a session of ours. A session
 * leader without one that opens the slave without O_NOCTTY takes it as its
 * own: the wineserver does when the program opens the COM port, and the
 * hangup when the master closes then sends the wineserver SIGHUP, on which
 * it dumps its objects and has been seen to crash, leaving every program of
 * the prefix hung. When this process cannot lead a session of its own, a
 * child does, for as long as this process lives. */
static void own_terminal(int slave)
{
    signal(SIGHUP, SIG_IGN);
    if (getsid(0) == getpid() || setsid() >= 0) {
        if (ioctl(slave, TIOCSCTTY, 0) < 0)
            perror("TIOCSCTTY");
        return;
    }
    int alive[2];
    if (pipe(alive) < 0) {
        perror("pipe");
        return;
    }
    pid_t holder = fork();
    if (holder < 0) {
        perror("fork");
    } else if (holder == 0) {
        close(alive[1]);
        close(master_fd);
        if (in_fd > 2)
            close(in_fd);
        if (setsid() < 0 || ioctl(slave, TIOCSCTTY, 0) < 0)
            perror("holder");
        close(slave);
        char byte;
        while (read(alive[0], &byte, 1) < 0 && errno == EINTR)
            ;
        _exit(0);
    }
    close(alive[0]);
    /* The write end stays open, unnoticed, until this process ends. */
    fcntl(alive[1], F_SETFD, FD_CLOEXEC);
}

static void say(const char *format, ...) __attribute__((format(printf, 1, 2)));
static void say(const char *format, ...)
{
    static char text[1 << 20];
    va_list ap;
    va_start(ap, format);
    int length = vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    if (length < 0)
        return;
    if (length >= (int)sizeof text) {
        length = sizeof text - 1;
        text[length - 1] = '\n';
    }
    for (int done = 0; done < length;) {
        ssize_t n = write(out_fd, text + done, (size_t)(length - done));
        if (n <= 0) {
            if (n < 0 && errno == EINTR)
                continue;
            return;
        }
        done += (int)n;
    }
}

static int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

static int obey(char *command)
{
    char *argument = strchr(command, ' ');
    if (argument)
        *argument++ = 0;
    else
        argument = command + strlen(command);
    if (!strcmp(command, "quit")) {
        return 0;
    } else if (!strcmp(command, "lines")) {
        char *token = strtok(argument, " ");
        for (; token; token = strtok(NULL, " ")) {
            int on = strchr(token, '=') && strchr(token, '=')[1] == '1';
            if (!strncmp(token, "cts=", 4))
                set_input(TIOCM_CTS, on);
            else if (!strncmp(token, "dsr=", 4))
                set_input(TIOCM_DSR, on);
            else if (!strncmp(token, "cd=", 3))
                set_input(TIOCM_CAR, on);
            else if (!strncmp(token, "ri=", 3))
                set_input(TIOCM_RNG, on);
        }
        say("ok\n");
    } else if (!strcmp(command, "hold")) {
        holding = atoi(argument);
        say("ok\n");
    } else if (!strcmp(command, "modem")) {
        modem_on = atoi(argument);
        command_len = 0;
        say("ok\n");
    } else if (!strcmp(command, "result")) {
        snprintf(result_text, sizeof result_text, "%s", argument);
        say("ok\n");
    } else if (!strcmp(command, "ok")) {
        answer_ok = atoi(argument);
        say("ok\n");
    } else if (!strcmp(command, "split")) {
        split_at = atoi(argument);
        say("ok\n");
    } else if (!strcmp(command, "banner")) {
        snprintf(banner_text, sizeof banner_text, "%s", argument);
        say("ok\n");
    } else if (!strcmp(command, "hangup")) {
        hangup_after = atoi(argument);
        say("ok\n");
    } else if (!strcmp(command, "delay")) {
        result_delay_ms = atol(argument);
        say("ok\n");
    } else if (!strcmp(command, "send")) {
        unsigned char bytes[2048];
        size_t length = 0;
        for (char *p = argument; p[0] && p[1] && length < sizeof bytes; p += 2) {
            int high = hex_value(p[0]), low = hex_value(p[1]);
            if (high < 0 || low < 0)
                break;
            bytes[length++] = (unsigned char)(high * 16 + low);
        }
        queue_out(bytes, length);
        say("ok\n");
    } else if (!strcmp(command, "pattern")) {
        unsigned long count = 0, seed = 0;
        sscanf(argument, "%lu %lu", &count, &seed);
        uint32_t x = (uint32_t)seed, hash = 2166136261u;
        unsigned char block[4096];
        for (unsigned long done = 0; done < count;) {
            size_t n = 0;
            for (; n < sizeof block && done < count; n++, done++) {
                x = x * 1103515245u + 12345u;
                block[n] = (unsigned char)(x >> 16);
                hash = fnv(hash, block[n]);
            }
            queue_out(block, n);
        }
        out_pattern_count = (uint32_t)count;
        out_pattern_hash = hash;
        out_pattern_pending = 1;
    } else if (!strcmp(command, "stats")) {
        watch_dtr();
        say("stats %u %08x dtr=%u drops=%u raises=%u\n", received_count, received_hash, last_dtr,
            __atomic_load_n(&lines->dtr_drops, __ATOMIC_SEQ_CST),
            __atomic_load_n(&lines->dtr_raises, __ATOMIC_SEQ_CST));
    } else if (!strcmp(command, "transcript")) {
        watch_dtr();
        say("transcript %s\n", transcript ? transcript : "");
    } else if (!strcmp(command, "termios")) {
        struct termios t;
        memset(&t, 0, sizeof t);
        tcgetattr(slave_fd, &t);
        speed_t speed = cfgetospeed(&t);
        static const struct { speed_t code; unsigned rate; } rates[] = {
            { B1200, 1200 }, { B2400, 2400 }, { B4800, 4800 }, { B9600, 9600 }, { B19200, 19200 },
            { B38400, 38400 }, { B57600, 57600 }, { B115200, 115200 },
        };
        unsigned rate = 0;
        for (size_t i = 0; i < sizeof rates / sizeof rates[0]; i++)
            if (rates[i].code == speed)
                rate = rates[i].rate;
        say("termios speed=%u ixon=%d ixoff=%d start=%02x stop=%02x\n", rate, (t.c_iflag & IXON) ? 1 : 0,
            (t.c_iflag & IXOFF) ? 1 : 0, (unsigned char)t.c_cc[VSTART], (unsigned char)t.c_cc[VSTOP]);
    } else if (!strcmp(command, "reset")) {
        transcript_len = 0;
        if (transcript)
            transcript[0] = 0;
        received_count = 0;
        received_hash = 2166136261u;
        say("ok\n");
    } else {
        say("error unknown command %s\n", command);
    }
    return 1;
}

/* Writes what is scheduled, keeping the slave's input queue low so that the
 * line discipline never throttles (it would send XOFF into the data). */
static void send_pending(void)
{
    long long now = now_ms();
    for (int i = 0; i < REPLIES; i++) {
        if (replies[i].due_ms && replies[i].due_ms <= now) {
            if (replies[i].set_carrier)
                set_input(TIOCM_CAR, 1);
            queue_out((unsigned char *)replies[i].text, replies[i].length);
            replies[i].due_ms = 0;
        }
    }
    while (master_fd >= 0 && out_pos < out_len) {
        int queued = 0;
        if (ioctl(slave_fd, FIONREAD, &queued) == 0 && queued >= 1024)
            break;
        size_t piece = out_len - out_pos;
        if (piece > 256)
            piece = 256;
        ssize_t written = write(master_fd, outgoing + out_pos, piece);
        if (written <= 0)
            break;
        out_pos += (size_t)written;
    }
    if (out_pattern_pending && out_pos == out_len) {
        out_pattern_pending = 0;
        say("sent %u %08x\n", out_pattern_count, out_pattern_hash);
    }
}

int main(int argc, char **argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: fakeline COMNAME\n");
        return 2;
    }
    signal(SIGPIPE, SIG_IGN);
    if (argc > 2) {
        int sock = socket(AF_INET, SOCK_STREAM, 0);
        struct sockaddr_in address;
        memset(&address, 0, sizeof address);
        address.sin_family = AF_INET;
        address.sin_port = htons((unsigned short)atoi(argv[2]));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (sock < 0 || connect(sock, (struct sockaddr *)&address, sizeof address)) {
            perror("connect");
            return 1;
        }
        in_fd = out_fd = sock;
    }
    master_fd = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_fd < 0 || grantpt(master_fd) || unlockpt(master_fd)) {
        perror("pty");
        return 1;
    }
    const char *slave = ptsname(master_fd);
    slave_fd = open(slave, O_RDWR | O_NOCTTY);
    if (slave_fd < 0) {
        perror(slave);
        return 1;
    }
    own_terminal(slave_fd);
    struct termios raw;
    if (tcgetattr(slave_fd, &raw) == 0) {
        cfmakeraw(&raw);
        tcsetattr(slave_fd, TCSANOW, &raw);
    }
    fcntl(master_fd, F_SETFL, fcntl(master_fd, F_GETFL) | O_NONBLOCK);

    struct stat st;
    fstat(slave_fd, &st);
    ptylines_path(state_path, sizeof state_path, (major(st.st_rdev) - 136) * 256 + minor(st.st_rdev));
    int state_fd = open(state_path, O_RDWR | O_CREAT | O_TRUNC, 0600);
    if (state_fd < 0 || ftruncate(state_fd, sizeof(struct ptylines_state))) {
        perror(state_path);
        return 1;
    }
    lines = mmap(NULL, sizeof *lines, PROT_READ | PROT_WRITE, MAP_SHARED, state_fd, 0);
    close(state_fd);
    if (lines == MAP_FAILED) {
        perror("mmap");
        return 1;
    }
    lines->magic = PTYLINES_MAGIC;

    const char *prefix = getenv("WINEPREFIX");
    static char home_prefix[2048];
    if (!prefix || !*prefix) {
        snprintf(home_prefix, sizeof home_prefix, "%s/.wine", getenv("HOME") ? getenv("HOME") : "");
        prefix = home_prefix;
    }
    char name[64];
    snprintf(name, sizeof name, "%s", argv[1]);
    for (char *p = name; *p; p++)
        if (*p >= 'A' && *p <= 'Z')
            *p = (char)(*p - 'A' + 'a');
    if (strlen(prefix) > 2048) {
        fprintf(stderr, "prefix too long\n");
        return 1;
    }
    snprintf(link_path, sizeof link_path, "%s/dosdevices/%s", prefix, name);
    unlink(link_path);
    if (symlink(slave, link_path)) {
        say("error link\n");
        perror(link_path);
        cleanup();
        return 1;
    }
    say("ready %s\n", slave);

    char input[8192];
    size_t input_len = 0;
    int running = 1;
    while (running) {
        struct pollfd fds[2] = { { in_fd, POLLIN, 0 }, { master_fd, holding ? 0 : POLLIN, 0 } };
        int timeout = out_pos < out_len ? 2 : 5;
        poll(fds, 2, timeout);
        watch_dtr();
        if (fds[1].revents & POLLIN) {
            unsigned char bytes[4096];
            ssize_t n = read(master_fd, bytes, sizeof bytes);
            if (n > 0)
                receive(bytes, (size_t)n);
        }
        if (fds[0].revents & (POLLIN | POLLHUP)) {
            ssize_t n = read(in_fd, input + input_len, sizeof input - 1 - input_len);
            if (n <= 0)
                break;
            input_len += (size_t)n;
            char *newline;
            while (running && (newline = memchr(input, '\n', input_len))) {
                *newline = 0;
                if (newline > input && newline[-1] == '\r')
                    newline[-1] = 0;
                running = obey(input);
                size_t used = (size_t)(newline + 1 - input);
                memmove(input, newline + 1, input_len - used);
                input_len -= used;
            }
            if (input_len == sizeof input - 1)
                input_len = 0;
        }
        send_pending();
    }
    cleanup();
    say("bye\n");
    return 0;
}
