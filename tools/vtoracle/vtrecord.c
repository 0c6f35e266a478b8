/* Runs Debian's vttest in a pseudo-terminal with libvterm as the terminal,
 * answers its prompts from a script, and records for each menu the bytes
 * vttest sent and libvterm's screen at every pause:
 *
 *   vtrecord OUTDIR MENU...
 *
 * writes OUTDIR/menuN.bin (the byte stream) and OUTDIR/menuN.screens, one
 * block per pause:
 *
 *   screen OFFSET ROW COL REVERSE
 *   25 lines of 80 cells "CODE/FLAGS/FG/BG"
 *
 * CODE is the cell's character in hex (0 for an empty cell), FLAGS bold 1,
 * underline 2, blink 4, reverse 8; FG and BG are "d" (default), "iN"
 * (indexed) or "rRRGGBB". OFFSET is the number of stream bytes fed when the
 * screen was taken. The terminal is 25 x 80, as the emulator under test;
 * vttest is told 24 x 80 with 80 columns only, and the pty says 24 rows.
 *
 * libvterm ignores DECCOLM, which a VT102 answers (at 80 columns) by
 * resetting the margins, clearing the screen and homing the cursor; vttest
 * relies on that clear. The recorder gives libvterm those three steps
 * after each CSI ? 3 h and CSI ? 3 l; the recorded stream is vttest's own. */
#include <errno.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vterm.h>

enum { ROWS = 25, COLS = 80, MAX_STEPS = 400 };

static int master = -1;
static int reverseScreen;
static FILE *streamFile, *screenFile;
static long offset;
static char recent[4096];   /* text received since the last key, controls dropped */
static size_t recentLength;

static void Reply(const char *bytes, size_t len, void *user)
{
    (void)user;
    while (len > 0) {
        ssize_t n = write(master, bytes, len);
        if (n <= 0)
            return;
        bytes += n;
        len -= (size_t)n;
    }
}

static int SetTermProp(VTermProp prop, VTermValue *val, void *user)
{
    (void)user;
    if (prop == VTERM_PROP_REVERSE)
        reverseScreen = val->boolean;
    return 1;
}

static const VTermScreenCallbacks Callbacks = { .settermprop = SetTermProp };

static void PutColour(FILE *f, VTermScreen *screen, VTermColor c, int isFg)
{
    if (isFg ? VTERM_COLOR_IS_DEFAULT_FG(&c) : VTERM_COLOR_IS_DEFAULT_BG(&c))
        fputs("d", f);
    else if (VTERM_COLOR_IS_INDEXED(&c))
        fprintf(f, "i%d", c.indexed.idx);
    else
        fprintf(f, "r%02x%02x%02x", c.rgb.red, c.rgb.green, c.rgb.blue);
}

static void Snapshot(VTerm *vt)
{
    VTermScreen *screen = vterm_obtain_screen(vt);
    VTermState *state = vterm_obtain_state(vt);
    VTermPos cursor;
    vterm_screen_flush_damage(screen);
    vterm_state_get_cursorpos(state, &cursor);
    fprintf(screenFile, "screen %ld %d %d %d\n", offset, cursor.row, cursor.col, reverseScreen);
    for (int r = 0; r < ROWS; r++) {
        for (int c = 0; c < COLS; c++) {
            VTermScreenCell cell;
            VTermPos pos = { r, c };
            memset(&cell, 0, sizeof cell);
            vterm_screen_get_cell(screen, pos, &cell);
            int flags = (cell.attrs.bold ? 1 : 0) | (cell.attrs.underline ? 2 : 0) | (cell.attrs.blink ? 4 : 0)
                      | (cell.attrs.reverse ? 8 : 0);
            fprintf(screenFile, "%s%x/%x/", c ? " " : "", cell.chars[0], flags);
            PutColour(screenFile, screen, cell.fg, 1);
            fputc('/', screenFile);
            PutColour(screenFile, screen, cell.bg, 0);
        }
        fputc('\n', screenFile);
    }
}

/* The visible text of the screen, for deciding which prompt is shown. */
static int ScreenShows(VTerm *vt, const char *text)
{
    VTermScreen *screen = vterm_obtain_screen(vt);
    char buffer[ROWS * (COLS + 1) * 4 + 1];
    VTermRect all = { 0, ROWS, 0, COLS };
    size_t n = vterm_screen_get_text(screen, buffer, sizeof buffer - 1, all);
    buffer[n] = 0;
    return strstr(buffer, text) != NULL;
}

/* Feeds libvterm, adding the DECCOLM clear it lacks. */
static void FeedReference(VTerm *vt, const char *bytes, size_t len)
{
    static const char Column[] = "\x1b[?3";
    static size_t matched;   /* bytes of Column seen, or sizeof Column - 1 for "final next" */
    size_t start = 0;
    for (size_t i = 0; i < len; i++) {
        char c = bytes[i];
        if (matched == sizeof Column - 1) {
            matched = 0;
            if (c == 'h' || c == 'l') {
                vterm_input_write(vt, bytes + start, i + 1 - start);
                start = i + 1;
                static const char Clear[] = "\x1b[r\x1b[2J\x1b[H";
                vterm_input_write(vt, Clear, sizeof Clear - 1);
                continue;
            }
        }
        if (c == Column[matched])
            matched++;
        else
            matched = c == Column[0] ? 1 : 0;
    }
    vterm_input_write(vt, bytes + start, len - start);
}

static long NowMs(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000L + t.tv_nsec / 1000000L;
}

/* Reads until vttest has been quiet for a while after a prompt (or for
 * longer without one). Returns 0 when vttest ended. */
static int ReadUntilPause(VTerm *vt)
{
    long lastData = NowMs();
    for (;;) {
        struct pollfd p = { master, POLLIN, 0 };
        int ready = poll(&p, 1, 50);
        long now = NowMs();
        if (ready > 0) {
            char buffer[4096];
            ssize_t n = read(master, buffer, sizeof buffer);
            if (n <= 0)
                return 0;
            fwrite(buffer, 1, (size_t)n, streamFile);
            offset += n;
            FeedReference(vt, buffer, (size_t)n);
            for (ssize_t i = 0; i < n; i++) {
                if (buffer[i] >= 32 && buffer[i] < 127 && recentLength < sizeof recent - 1)
                    recent[recentLength++] = buffer[i];
            }
            recent[recentLength] = 0;
            lastData = now;
            continue;
        }
        int prompt = strstr(recent, "RETURN") || strstr(recent, "choice");
        if ((prompt && now - lastData > 300) || now - lastData > 3000)
            return 1;
    }
}

static void SendKeys(const char *keys)
{
    recentLength = 0;
    recent[0] = 0;
    Reply(keys, strlen(keys), NULL);
}

static int RecordMenu(const char *dir, int menu)
{
    char path[4096];
    snprintf(path, sizeof path, "%s/menu%d.bin", dir, menu);
    streamFile = fopen(path, "wb");
    snprintf(path, sizeof path, "%s/menu%d.screens", dir, menu);
    screenFile = fopen(path, "w");
    if (!streamFile || !screenFile) {
        perror(path);
        return 1;
    }
    offset = 0;
    reverseScreen = 0;
    recentLength = 0;
    struct winsize size = { .ws_row = 24, .ws_col = 80 };
    pid_t child = forkpty(&master, NULL, NULL, &size);
    if (child < 0) {
        perror("forkpty");
        return 1;
    }
    if (child == 0) {
        setenv("TERM", "vt100", 1);
        unsetenv("LINES");
        unsetenv("COLUMNS");
        execlp("vttest", "vttest", "24x80.80", (char *)NULL);
        _exit(127);
    }
    VTerm *vt = vterm_new(ROWS, COLS);
    vterm_set_utf8(vt, 1);
    vterm_output_set_callback(vt, Reply, NULL);
    VTermScreen *screen = vterm_obtain_screen(vt);
    vterm_screen_set_callbacks(screen, &Callbacks, NULL);
    vterm_screen_reset(screen, 1);

    int status = 1;
    int steps = 0;
    if (ReadUntilPause(vt)) {
        char choice[16];
        snprintf(choice, sizeof choice, "%d\r", menu);
        SendKeys(choice);
        /* Every pause inside the menu is a screen to compare; the main
         * menu coming back ends the menu. A sub-menu runs all its items. */
        while (steps++ < MAX_STEPS && ReadUntilPause(vt)) {
            Snapshot(vt);
            if (ScreenShows(vt, "VT100 test program")) {
                SendKeys("0\r");
                status = 0;
                break;
            }
            if (strstr(recent, "choice"))
                SendKeys(ScreenShows(vt, "Exit") && steps == 1 ? "*\r" : "0\r");
            else
                SendKeys("\r");
        }
    }
    for (int i = 0; i < 50 && waitpid(child, NULL, WNOHANG) == 0; i++)
        usleep(20000);
    if (waitpid(child, NULL, WNOHANG) == 0) {
        kill(child, SIGKILL);
        waitpid(child, NULL, 0);
    }
    vterm_free(vt);
    close(master);
    fclose(streamFile);
    fclose(screenFile);
    if (status)
        fprintf(stderr, "vtrecord: menu %d did not come back to the main menu\n", menu);
    return status;
}

int main(int argc, char **argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: vtrecord OUTDIR MENU...\n");
        return 2;
    }
    int failed = 0;
    for (int i = 2; i < argc; i++)
        failed |= RecordMenu(argv[1], atoi(argv[i]));
    return failed;
}
