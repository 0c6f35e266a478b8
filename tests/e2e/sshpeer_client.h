// Starts and commands the SSH peers of tools/sshtest/sshpeer.py (OpenSSH's
// sshd and a paramiko server) from a program under Wine; see the top of
// that script for its commands.
#ifndef KORVAN_SSHPEER_CLIENT_H
#define KORVAN_SSHPEER_CLIENT_H
#include <winsock.h>
#include <windows.h>
#include <stdio.h>
#include <string.h>
#include <string>
#include "fakeline_client.h"

static FakeLine Peer;
static std::string WorkUnix;    // the peer's folder, as a Unix path

static inline std::string UnixToWine(const std::string &path)
{
    std::string out = "Z:" + path;
    for (char &c : out)
        if (c == '/')
            c = '\\';
    return out;
}

// script: sshpeer.py and work: its folder, both Unix paths.
static inline bool StartPeer(const std::string &script, const std::string &work)
{
    Peer.process = NULL;
    Peer.link = INVALID_SOCKET;
    WorkUnix = work;
    if (script.empty() || WorkUnix.empty())
        return false;
    SOCKET listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address;
    memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof address;
    if (listener == INVALID_SOCKET || bind(listener, (sockaddr *)&address, sizeof address) || listen(listener, 1) ||
        getsockname(listener, (sockaddr *)&address, &length))
        return false;
    char commandLine[3 * MAX_PATH];
    _snprintf(commandLine, sizeof commandLine, "\"Z:\\usr\\bin\\python3\" \"%s\" \"%s\" %u", script.c_str(),
              WorkUnix.c_str(), (unsigned)ntohs(address.sin_port));
    commandLine[sizeof commandLine - 1] = 0;
    STARTUPINFOA startup;
    memset(&startup, 0, sizeof startup);
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info;
    memset(&info, 0, sizeof info);
    if (!CreateProcessA(NULL, commandLine, NULL, NULL, FALSE, 0, NULL, NULL, &startup, &info)) {
        closesocket(listener);
        return false;
    }
    CloseHandle(info.hThread);
    Peer.process = info.hProcess;
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(listener, &readable);
    timeval wait = { 20, 0 };
    if (select(0, &readable, NULL, NULL, &wait) == 1)
        Peer.link = accept(listener, NULL, NULL);
    closesocket(listener);
    std::string ready;
    return Peer.link != INVALID_SOCKET && FakeLineReadLine(&Peer, &ready) && ready == "ready";
}

// One command and its answer; key generation may take a while.
static inline std::string PeerCommand(const std::string &command)
{
    if (!FakeLinePost(&Peer, command))
        return "error link";
    std::string reply;
    for (int i = 0; i < 6; i++)
        if (FakeLineReadLine(&Peer, &reply))
            return reply;
    return "error no answer";
}

#endif
