// Drives the native fake line (tools/ptymodem/fakeline) from a test under
// Wine: it runs as a Unix process that takes its commands over a loopback
// TCP connection (Wine hands a Unix child no pipes), and links the test prefix's COM name to its pty. The test program must run with
// the modem-line preload library (see the ctest-env lines of the tests).
#ifndef KORVAN_FAKELINE_CLIENT_H
#define KORVAN_FAKELINE_CLIENT_H
#include <winsock.h>
#include <windows.h>
#include <stdio.h>
#include <string.h>
#include <string>
#include <vector>

struct FakeLine {
    HANDLE process;
    SOCKET link;          // the line's command connection
    std::string pending;  // bytes read from the line, not yet a whole line
};

// The Unix program as a path Wine can start (Z: is the Unix root).
static inline bool FakeLinePath(char *path, int size)
{
    char unixPath[MAX_PATH];
    DWORD n = GetEnvironmentVariableA("KORVAN_FAKELINE", unixPath, sizeof unixPath);
    if (n == 0 || n >= sizeof unixPath || (int)n + 3 > size)
        return false;
    path[0] = 'Z';
    path[1] = ':';
    for (DWORD i = 0; i <= n; i++)
        path[i + 2] = unixPath[i] == '/' ? '\\' : unixPath[i];
    return true;
}

// Reads one reply line, waiting at most 10 s without pumping (the line
// answers commands at once).
static inline bool FakeLineReadLine(FakeLine *line, std::string *reply)
{
    DWORD start = GetTickCount();
    for (;;) {
        size_t end = line->pending.find('\n');
        if (end != std::string::npos) {
            *reply = line->pending.substr(0, end);
            line->pending.erase(0, end + 1);
            return true;
        }
        DWORD elapsed = GetTickCount() - start;
        if (elapsed >= 10000)
            return false;
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(line->link, &readable);
        timeval wait = { (long)((10000 - elapsed) / 1000), (long)((10000 - elapsed) % 1000 * 1000) };
        if (select(0, &readable, NULL, NULL, &wait) <= 0)
            return false;
        char buffer[65536];
        int got = recv(line->link, buffer, sizeof buffer, 0);
        if (got <= 0)
            return false;
        line->pending.append(buffer, (size_t)got);
    }
}

// A reply line if one has arrived; never waits.
static inline bool FakeLineTryLine(FakeLine *line, std::string *reply)
{
    for (;;) {
        if (line->pending.find('\n') != std::string::npos)
            return FakeLineReadLine(line, reply);
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(line->link, &readable);
        timeval none = { 0, 0 };
        if (select(0, &readable, NULL, NULL, &none) <= 0)
            return false;
        char buffer[65536];
        int got = recv(line->link, buffer, sizeof buffer, 0);
        if (got <= 0)
            return false;
        line->pending.append(buffer, (size_t)got);
    }
}

// Writes a command without waiting for its answer (for "pattern", whose
// answer comes when the bytes are out).
static inline bool FakeLinePost(FakeLine *line, const std::string &command)
{
    std::string text = command + "\n";
    return send(line->link, text.data(), (int)text.size(), 0) == (int)text.size();
}

static inline bool FakeLineCommand(FakeLine *line, const std::string &command, std::string *reply)
{
    if (!FakeLinePost(line, command))
        return false;
    std::string ignored;
    return FakeLineReadLine(line, reply ? reply : &ignored);
}

// Starts a Unix helper that takes its commands over a loopback connection:
// the port it is to connect to is added at the end of commandLine. Its
// connection becomes link->link; false when it cannot run or does not
// connect within waitSeconds.
static inline bool StartLinkedHelper(FakeLine *link, const std::string &commandLine, long waitSeconds)
{
    link->process = NULL;
    link->link = INVALID_SOCKET;
    link->pending.clear();
    WSADATA wsa;
    if (WSAStartup(MAKEWORD(1, 1), &wsa))
        return false;
    SOCKET listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address;
    memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof address;
    if (listener == INVALID_SOCKET || bind(listener, (sockaddr *)&address, sizeof address) ||
        listen(listener, 1) || getsockname(listener, (sockaddr *)&address, &length)) {
        closesocket(listener);
        return false;
    }
    std::string line = commandLine + " " + std::to_string((unsigned)ntohs(address.sin_port));
    std::vector<char> command(line.begin(), line.end());
    command.push_back(0);
    STARTUPINFOA startup;
    memset(&startup, 0, sizeof startup);
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info;
    memset(&info, 0, sizeof info);
    if (!CreateProcessA(NULL, command.data(), NULL, NULL, FALSE, 0, NULL, NULL, &startup, &info)) {
        closesocket(listener);
        return false;
    }
    if (info.hThread)
        CloseHandle(info.hThread);
    link->process = info.hProcess;
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(listener, &readable);
    timeval wait = { waitSeconds, 0 };
    if (select(0, &readable, NULL, NULL, &wait) == 1)
        link->link = accept(listener, NULL, NULL);
    closesocket(listener);
    return link->link != INVALID_SOCKET;
}

// Starts the fake line for comName ("COM7"); false if it cannot run.
static inline bool FakeLineStart(FakeLine *line, const char *comName)
{
    line->process = NULL;
    line->link = INVALID_SOCKET;
    char path[MAX_PATH + 8];
    if (!FakeLinePath(path, sizeof path))
        return false;
    if (!StartLinkedHelper(line, "\"" + std::string(path) + "\" " + comName, 10))
        return false;
    std::string ready;
    return FakeLineReadLine(line, &ready) && ready.compare(0, 6, "ready ") == 0;
}

static inline void FakeLineStop(FakeLine *line)
{
    if (line->link != INVALID_SOCKET) {
        FakeLineCommand(line, "quit", NULL);
        closesocket(line->link);
    }
    if (line->process) {
        WaitForSingleObject(line->process, 5000);
        CloseHandle(line->process);
    }
    line->process = NULL;
    line->link = INVALID_SOCKET;
}

struct FakeLineStats {
    unsigned count;
    unsigned hash;
    unsigned dtr;
    unsigned drops;
    unsigned raises;
};

static inline bool FakeLineGetStats(FakeLine *line, FakeLineStats *stats)
{
    std::string reply;
    if (!FakeLineCommand(line, "stats", &reply))
        return false;
    return sscanf(reply.c_str(), "stats %u %x dtr=%u drops=%u raises=%u", &stats->count, &stats->hash, &stats->dtr,
                  &stats->drops, &stats->raises) == 5;
}

static inline std::string FakeLineTranscript(FakeLine *line)
{
    std::string reply;
    if (!FakeLineCommand(line, "transcript", &reply) || reply.compare(0, 11, "transcript ") != 0)
        return std::string();
    return reply.substr(11);
}

// 32-bit FNV-1a, as the fake line reports it.
static inline unsigned FakeLineHash(unsigned hash, const BYTE *bytes, size_t count)
{
    for (size_t i = 0; i < count; i++)
        hash = (hash ^ bytes[i]) * 16777619u;
    return hash;
}
enum : unsigned { FAKELINE_HASH_START = 2166136261u };
#endif
