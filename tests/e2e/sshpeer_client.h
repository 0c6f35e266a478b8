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
    if (!StartLinkedHelper(&Peer, "\"Z:\\usr\\bin\\python3\" \"" + script + "\" \"" + WorkUnix + "\"", 20))
        return false;
    std::string ready;
    return FakeLineReadLine(&Peer, &ready) && ready == "ready";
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
