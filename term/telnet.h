#ifndef KORVAN_TERM_TELNET_H
#define KORVAN_TERM_TELNET_H
#include <windows.h>

struct TermSession;

// Telnet codes and options.
enum {
    TELNET_IAC = 255, TELNET_DONT = 254, TELNET_DO = 253, TELNET_WONT = 252, TELNET_WILL = 251,
    TELNET_SB = 250, TELNET_SE = 240,
    TELOPT_BINARY = 0, TELOPT_ECHO = 1, TELOPT_SGA = 3, TELOPT_TTYPE = 24, TELOPT_NAWS = 31,
    TELOPT_NEW_ENVIRON = 39,
    TELQUAL_IS = 0, TELQUAL_SEND = 1,
    ENV_VAR = 0, ENV_VALUE = 1, ENV_ESC = 2, ENV_USERVAR = 3
};

// Bits of TermSession::telnetFlags.
enum {
    TELNET_GOT_IAC = 0x01, TELNET_GOT_WILL = 0x02, TELNET_GOT_WONT = 0x04, TELNET_GOT_DO = 0x08,
    TELNET_GOT_DONT = 0x10, TELNET_GOT_SB = 0x20, TELNET_IN_SB = 0x40,
    TELNET_COMMAND_MASK = 0x7F,
    TELNET_CR_SEEN = 0x1000
};

// Option states (RFC 1143 Q method); OPPOSITE is the bit 8.
enum {
    TELNET_NO = 0, TELNET_YES = 1, TELNET_WANTNO = 2, TELNET_WANTYES = 4,
    TELNET_OPPOSITE = 8,
    TELNET_WANTNO_OPPOSITE = 10, TELNET_WANTYES_OPPOSITE = 12
};

enum { TELNET_SB_SIZE = 256 };

// Clears the Telnet state; on a live Telnet connection sends the opening requests.
void TelnetReset(TermSession *session);
// The receive filter for one block of a Telnet session's received bytes.
void TelnetReceive(TermSession *session, const BYTE *bytes, int count);
void TelnetCommandByte(TermSession *session, BYTE value);
void TelnetSubnegotiation(TermSession *session);
// Ask for an option on the client's side (WILL/WONT) or the host's side (DO/DONT).
void TelnetRequestLocal(TermSession *session, int option, bool enable);
void TelnetRequestRemote(TermSession *session, int option, bool enable);
// Runs after a received DO or DONT has settled a client-side option.
void TelnetLocalOptionSettled(TermSession *session, int option);
// The keyboard language hosts are told of: the low 16 bits of the calling
// thread's keyboard layout name, as four hex digits.
bool TelnetKeyboardLanguage(char text[5]);
#endif
