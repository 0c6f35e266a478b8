/*
 * Implements the Telnet side of a session. Received blocks are split into plain data, which goes
 * on to the terminal feed in runs, and command bytes, which pass one at a time through state flags
 * kept in session->telnetFlags. Option negotiation tracks each option in localOptions (for
 * DO/DONT) and remoteOptions (for WILL/DONT), using a six-state table, so each side's requests and
 * answers meet without reply loops. Subnegotiations are collected in sbBuffer; the SEND requests
 * for terminal type and environment get replies built in fixed buffers. Every message goes out as
 * one block through TermSendReply.
 */
#include "term/telnet.h"
#include <stdio.h>
#include <string.h>
#include "settings/hosts.h"
#include "term/screen.h"
#include "term/interp.h"

// Each message goes to the host as one block.
static void TelnetSendBlock(TermSession *session, const BYTE *bytes, DWORD length)
{
    TermSendReply(session, bytes, (int)length);
}

static void TelnetSendVerb(TermSession *session, BYTE verb, BYTE option)
{
    BYTE block[3] = { TELNET_IAC, verb, option };
    TelnetSendBlock(session, block, sizeof block);
}

static void TelnetPassData(TermSession *session, BYTE value)
{
    TermFeedByte(session, value);
}

// Data bytes that had to be gathered (byte 255 arrives doubled), handed on
// in pieces rather than one by one.
struct TelnetData {
    BYTE bytes[1024];
    int held;
};

static void TelnetFlushData(TermSession *session, TelnetData *data)
{
    if (data->held > 0)
        TermFeedBytes(session, data->bytes, data->held);
    data->held = 0;
}

// A run of data goes on as it lies in the block, unless gathered data waits
// before it.
static void TelnetPassRun(TermSession *session, TelnetData *data, const BYTE *run, int length)
{
    // With nothing gathered, the run is fed straight from the caller's block without copying.
    // Otherwise it is appended behind the gathered bytes, so the order of data is kept.
    if (data->held == 0) {
        if (length > 0)
            TermFeedBytes(session, run, length);
        return;
    }
    while (length > 0) {
        int room = (int)sizeof data->bytes - data->held;
        int piece = length < room ? length : room;
        memcpy(data->bytes + data->held, run, piece);
        data->held += piece;
        run += piece;
        length -= piece;
        // The gathered bytes are handed on each time the 1024-byte buffer fills.
        if (data->held == (int)sizeof data->bytes)
            TelnetFlushData(session, data);
    }
}

void TelnetReceive(TermSession *session, const BYTE *bytes, int count)
{
    TelnetData data;
    data.held = 0;
    int i = 0;
    while (i < count) {
        // telnetFlags lives in the session, so a command cut off at the end of one block carries
        // on with the next block's first bytes.
        if (session->telnetFlags & TELNET_COMMAND_MASK) {
            // Data before a command reaches the screen before any answer.
            TelnetFlushData(session, &data);
            TelnetCommandByte(session, bytes[i++]);
            continue;
        }
        // A command between CR and NUL leaves the CR's NUL to be dropped.
        if ((session->telnetFlags & TELNET_CR_SEEN) && bytes[i] != TELNET_IAC) {
            session->telnetFlags &= ~TELNET_CR_SEEN;
            if (bytes[i] == 0) {
                i++;
                continue;   // CR NUL means CR alone
            }
        }
        // Data runs to the next IAC, or to a CR whose NUL may follow.
        int start = i;
        while (i < count && bytes[i] != TELNET_IAC && bytes[i] != '\r')
            i++;
        // The CR itself stays in the run. CR_SEEN is set only while the host has not agreed to
        // binary, because in binary mode a NUL after CR is ordinary data.
        if (i < count && bytes[i] == '\r') {
            i++;
            if (session->remoteOptions[TELOPT_BINARY] != TELNET_YES)
                session->telnetFlags |= TELNET_CR_SEEN;
        }
        TelnetPassRun(session, &data, bytes + start, i - start);
        if (i < count && bytes[i] == TELNET_IAC) {
            i++;
            if (i < count && bytes[i] == TELNET_IAC) {
                // IAC IAC inside the block: one data byte 255.
                i++;
                session->telnetFlags &= ~TELNET_CR_SEEN;
                // held is below 1024 here, because the buffer is emptied whenever it fills.
                data.bytes[data.held++] = TELNET_IAC;
                if (data.held == (int)sizeof data.bytes)
                    TelnetFlushData(session, &data);
            } else {
                // IAC followed by another byte, or IAC at the end of the block, starts a command;
                // the next byte is read through TelnetCommandByte.
                session->telnetFlags |= TELNET_GOT_IAC;
            }
        }
    }
    // Any doubled-255 bytes still gathered at the end of the block are handed on before returning.
    TelnetFlushData(session, &data);
}

// --- option negotiation ---

static bool TelnetRemoteSupported(BYTE option)
{
    return option == TELOPT_BINARY || option == TELOPT_ECHO || option == TELOPT_SGA;
}

static bool TelnetLocalSupported(BYTE option)
{
    return option == TELOPT_BINARY || option == TELOPT_SGA || option == TELOPT_TTYPE ||
           option == TELOPT_NAWS || option == TELOPT_NEW_ENVIRON;
}

// WILL or DO received for a supported option. agree is the verb that says
// yes for this side (DO for the host's, WILL for ours), refuse the one that says no.
static void TelnetReceivedEnable(TermSession *session, BYTE *state, BYTE option, BYTE agree, BYTE refuse)
{
    // Cases not listed, such as already YES, send nothing; repeating a request that is already on
    // therefore gets no answer, which keeps the two sides from looping.
    switch (*state) {
    case TELNET_NO:
        *state = TELNET_YES;
        TelnetSendVerb(session, agree, option);
        break;
    case TELNET_WANTNO:
        *state = TELNET_NO;
        break;
    case TELNET_WANTYES:
    case TELNET_WANTNO_OPPOSITE:
        *state = TELNET_YES;
        break;
    // The host said yes, but a turn-off was queued meanwhile, so the option is accepted and then
    // refused straight away.
    case TELNET_WANTYES_OPPOSITE:
        *state = TELNET_WANTNO;
        TelnetSendVerb(session, refuse, option);
        break;
    default:
        break;
    }
}

// WONT or DONT received for a supported option.
static void TelnetReceivedDisable(TermSession *session, BYTE *state, BYTE option, BYTE agree, BYTE refuse)
{
    switch (*state) {
    case TELNET_YES:
        *state = TELNET_NO;
        // The host turned the option off, and this side confirms it once; in state NO nothing is
        // sent.
        TelnetSendVerb(session, refuse, option);
        break;
    case TELNET_WANTNO:
    case TELNET_WANTYES:
    case TELNET_WANTYES_OPPOSITE:
        *state = TELNET_NO;
        break;
    case TELNET_WANTNO_OPPOSITE:
        *state = TELNET_WANTYES;
        // The off that was awaited has arrived, and the queued turn-on is now sent.
        TelnetSendVerb(session, agree, option);
        break;
    default:
        break;
    }
}

static void TelnetNegotiation(TermSession *session, BYTE verb, BYTE option)
{
    // DO and DONT concern this side's options, and WILL and WONT concern the host's.
    bool local = verb == TELNET_DO || verb == TELNET_DONT;
    bool enable = verb == TELNET_WILL || verb == TELNET_DO;
    BYTE agree = local ? TELNET_WILL : TELNET_DO;
    BYTE refuse = local ? TELNET_WONT : TELNET_DONT;
    bool supported = option < TELNET_OPTION_COUNT &&
                     (local ? TelnetLocalSupported(option) : TelnetRemoteSupported(option));
    // An unsupported option is refused only when the host wants it on. A request to turn it off
    // gets no answer, because its state is never anything but off.
    if (!supported) {
        if (enable)
            TelnetSendVerb(session, refuse, option);
        return;
    }
    BYTE *state = local ? &session->localOptions[option] : &session->remoteOptions[option];
    BYTE before = *state;
    if (enable)
        TelnetReceivedEnable(session, state, option, agree, refuse);
    else
        TelnetReceivedDisable(session, state, option, agree, refuse);
    // Only a change that ends in YES or NO counts as settled. For example, DO NAWS in state NO
    // sends WILL NAWS, reaches YES, and then the size report follows.
    if (local && *state != before && (*state == TELNET_NO || *state == TELNET_YES))
        TelnetLocalOptionSettled(session, option);
}

// Requests go through the same states as received verbs. A request made while the opposite one is
// pending is queued as an OPPOSITE state rather than sent; a repeat request changes nothing.
static void TelnetRequest(TermSession *session, BYTE *table, int option, bool enable, BYTE yes, BYTE no)
{
    if (option < 0 || option >= TELNET_OPTION_COUNT)
        return;
    BYTE *state = &table[option];
    if (enable) {
        switch (*state) {
        case TELNET_NO:
            *state = TELNET_WANTYES;
            TelnetSendVerb(session, yes, (BYTE)option);
            break;
        case TELNET_WANTNO:
            *state = TELNET_WANTNO_OPPOSITE;
            break;
        case TELNET_WANTYES_OPPOSITE:
            *state = TELNET_WANTYES;
            break;
        default:
            break;
        }
        return;
    }
    // Turning off works the same way: the verb is sent only from YES, and a request made while an
    // enable is pending is queued.
    switch (*state) {
    case TELNET_YES:
        *state = TELNET_WANTNO;
        TelnetSendVerb(session, no, (BYTE)option);
        break;
    case TELNET_WANTYES:
        *state = TELNET_WANTYES_OPPOSITE;
        break;
    case TELNET_WANTNO_OPPOSITE:
        *state = TELNET_WANTNO;
        break;
    default:
        break;
    }
}

void TelnetRequestLocal(TermSession *session, int option, bool enable)
{
    TelnetRequest(session, session->localOptions, option, enable, TELNET_WILL, TELNET_WONT);
}

void TelnetRequestRemote(TermSession *session, int option, bool enable)
{
    TelnetRequest(session, session->remoteOptions, option, enable, TELNET_DO, TELNET_DONT);
}

// --- replies built in fixed buffers ---

struct TelnetReply {
    BYTE bytes[512];
    DWORD length;
};

static void TelnetReplyByte(TelnetReply *reply, BYTE value)
{
    // Bytes past 512 are dropped silently; the static_assert below keeps the longest environment
    // reply inside the buffer.
    if (reply->length < sizeof reply->bytes)
        reply->bytes[reply->length++] = value;
}

static void TelnetReplyText(TelnetReply *reply, const char *text)
{
    while (*text)
        TelnetReplyByte(reply, (BYTE)*text++);
}

// A byte inside a subnegotiation: IAC is doubled.
static void TelnetReplyDataByte(TelnetReply *reply, BYTE value)
{
    if (value == TELNET_IAC)
        TelnetReplyByte(reply, TELNET_IAC);
    TelnetReplyByte(reply, value);
}

// A NEW-ENVIRON value: the codes VAR, VALUE, ESC and USERVAR go behind ESC.
static void TelnetReplyEnvValue(TelnetReply *reply, const char *text, size_t fieldSize)
{
    for (size_t i = 0; i < fieldSize && text[i]; i++) {
        BYTE value = (BYTE)text[i];
        // Value bytes up to ENV_USERVAR would be read as item codes, so each one is preceded by
        // ENV_ESC.
        if (value <= ENV_USERVAR)
            TelnetReplyByte(reply, ENV_ESC);
        TelnetReplyDataByte(reply, value);
    }
}

static void TelnetReplyEnvItem(TelnetReply *reply, const char *name, const char *value, size_t fieldSize)
{
    TelnetReplyByte(reply, ENV_VAR);
    TelnetReplyText(reply, name);
    TelnetReplyByte(reply, ENV_VALUE);
    TelnetReplyEnvValue(reply, value, fieldSize);
}

static void TelnetReplyStart(TelnetReply *reply, BYTE option)
{
    reply->length = 0;
    TelnetReplyByte(reply, TELNET_IAC);
    TelnetReplyByte(reply, TELNET_SB);
    TelnetReplyByte(reply, option);
}

static void TelnetReplyEnd(TelnetReply *reply)
{
    TelnetReplyByte(reply, TELNET_IAC);
    TelnetReplyByte(reply, TELNET_SE);
}

// The longest environment reply: every byte of every field escaped.
enum {
    // The parts are IAC SB option IS; each item as VAR, its name length, VALUE, and the value with
    // every byte possibly taking two; then IAC SE. The name lengths match the item names sent
    // below, and the language value is four hex digits, which need no escape.
    TELNET_ENV_WORST = 4 + (1 + 12 + 1 + 4) + (1 + 13 + 1 + 2 * sizeof(HostEntry::Profile)) +
                       (1 + 13 + 1 + 2 * sizeof(HostEntry::ApplicationData)) +
                       (1 + 10 + 1 + 2 * sizeof(HostEntry::AutoLoginUser)) +
                       (1 + 14 + 1 + 2 * sizeof(HostEntry::AutoLoginPassword)) + 2
};
static_assert(TELNET_ENV_WORST <= sizeof(((TelnetReply *)0)->bytes), "environment reply buffer too small");

static bool TelnetIsEmpty(const char *text)
{
    return !text[0];
}

bool TelnetKeyboardLanguage(char text[5])
{
    char name[KL_NAMELENGTH];
    memset(name, 0, sizeof name);
    if (!GetKeyboardLayoutNameA(name))
        return false;
    // Only a name of exactly eight hex digits is accepted. Its low 16 bits are formatted as four
    // uppercase digits, so 0001ABCD gives ABCD.
    name[sizeof name - 1] = 0;
    DWORD value = 0;
    int digits = 0;
    for (; name[digits]; digits++) {
        char c = name[digits];
        int nibble;
        if (c >= '0' && c <= '9')
            nibble = c - '0';
        else if (c >= 'a' && c <= 'f')
            nibble = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            nibble = c - 'A' + 10;
        else
            return false;
        value = (value << 4) | (DWORD)nibble;
    }
    if (digits != 8)
        return false;
    snprintf(text, 5, "%04X", (unsigned)(value & 0xFFFF));
    return true;
}

static void TelnetSendEnvironment(TermSession *session)
{
    TelnetReply reply;
    TelnetReplyStart(&reply, TELOPT_NEW_ENVIRON);
    TelnetReplyByte(&reply, TELQUAL_IS);
    char language[5];
    if (TelnetKeyboardLanguage(language))
        TelnetReplyEnvItem(&reply, "ZANTO_LANGID", language, sizeof language);
    const HostEntry *host = session->host;
    if (host) {
        // Empty fields are left out of the reply. The password item is sent only together with a
        // non-empty user name.
        if (!TelnetIsEmpty(host->Profile))
            TelnetReplyEnvItem(&reply, "ZANTO_PROFILE", host->Profile, sizeof host->Profile);
        if (!TelnetIsEmpty(host->ApplicationData))
            TelnetReplyEnvItem(&reply, "ZANTO_APPDATA", host->ApplicationData, sizeof host->ApplicationData);
        if (!TelnetIsEmpty(host->AutoLoginUser)) {
            TelnetReplyEnvItem(&reply, "ZANTO_USER", host->AutoLoginUser, sizeof host->AutoLoginUser);
            TelnetReplyEnvItem(&reply, "ZANTO_PASSWORD", host->AutoLoginPassword, sizeof host->AutoLoginPassword);
        }
    }
    TelnetReplyEnd(&reply);
    TelnetSendBlock(session, reply.bytes, reply.length);
}

static void TelnetSendTerminalType(TermSession *session)
{
    TelnetReply reply;
    TelnetReplyStart(&reply, TELOPT_TTYPE);
    TelnetReplyByte(&reply, TELQUAL_IS);
    // Any terminal type other than TERM_KORVAN reports the vt102 name.
    TelnetReplyText(&reply, session->termType != TERM_KORVAN ? "vt102" : "korvan");
    TelnetReplyEnd(&reply);
    TelnetSendBlock(session, reply.bytes, reply.length);
}

static void TelnetReplySize(TelnetReply *reply, LONG value)
{
    // Values are clamped to the range 0 to 65535 and sent high byte first. For example, 80 columns
    // become 00 50, and a byte of 255 is doubled.
    if (value < 0)
        value = 0;
    if (value > 0xFFFF)
        value = 0xFFFF;
    TelnetReplyDataByte(reply, (BYTE)(value >> 8));
    TelnetReplyDataByte(reply, (BYTE)value);
}

void TelnetLocalOptionSettled(TermSession *session, int option)
{
    // Reached whenever a local option settles. A size report goes out only when NAWS has just
    // become YES, giving columns, then rows.
    if (option != TELOPT_NAWS || session->localOptions[TELOPT_NAWS] != TELNET_YES)
        return;
    TelnetReply reply;
    TelnetReplyStart(&reply, TELOPT_NAWS);
    TelnetReplySize(&reply, session->cols);
    TelnetReplySize(&reply, session->rows);
    TelnetReplyEnd(&reply);
    TelnetSendBlock(session, reply.bytes, reply.length);
}

void TelnetSubnegotiation(TermSession *session)
{
    // Only SEND requests are answered, and only for the terminal type and the environment; an
    // empty subnegotiation is ignored.
    if (session->sbLength < 1 || session->sbBuffer[0] != TELQUAL_SEND)
        return;
    if (session->sbOption == TELOPT_TTYPE)
        TelnetSendTerminalType(session);
    else if (session->sbOption == TELOPT_NEW_ENVIRON)
        TelnetSendEnvironment(session);
}

// --- the command states ---

static void TelnetStoreSubnegotiationByte(TermSession *session, BYTE value)
{
    // Bytes past TELNET_SB_SIZE are dropped, so a long subnegotiation is cut short rather than
    // overflowing.
    if (session->sbLength >= 0 && session->sbLength < TELNET_SB_SIZE)
        session->sbBuffer[session->sbLength++] = value;
}

static void TelnetSubnegotiationByte(TermSession *session, BYTE value)
{
    if (!(session->telnetFlags & TELNET_GOT_IAC)) {
        if (value == TELNET_IAC)
            session->telnetFlags |= TELNET_GOT_IAC;
        else
            TelnetStoreSubnegotiationByte(session, value);
        return;
    }
    // After IAC, SE ends the subnegotiation and IAC stores a single 255. Any other byte is dropped
    // together with its IAC, and collection goes on.
    session->telnetFlags &= ~TELNET_GOT_IAC;
    if (value == TELNET_SE) {
        session->telnetFlags &= ~TELNET_IN_SB;
        TelnetSubnegotiation(session);
        return;
    }
    if (value == TELNET_IAC)
        TelnetStoreSubnegotiationByte(session, value);
}

static void TelnetCommandAfterIac(TermSession *session, BYTE value)
{
    session->telnetFlags &= ~TELNET_GOT_IAC;
    switch (value) {
    case TELNET_SB:
        session->telnetFlags |= TELNET_GOT_SB;
        break;
    case TELNET_WILL:
        session->telnetFlags |= TELNET_GOT_WILL;
        break;
    case TELNET_WONT:
        session->telnetFlags |= TELNET_GOT_WONT;
        break;
    case TELNET_DO:
        session->telnetFlags |= TELNET_GOT_DO;
        break;
    case TELNET_DONT:
        session->telnetFlags |= TELNET_GOT_DONT;
        break;
    case TELNET_IAC:
        // A data byte: a NUL after it is data too, whatever came before.
        session->telnetFlags &= ~TELNET_CR_SEEN;
        TelnetPassData(session, TELNET_IAC);
        break;
    default:
        break;   // NOP, GA, AYT, SE outside a subnegotiation...: nothing to do
    }
}

static void TelnetSubnegotiationStart(TermSession *session, BYTE option)
{
    // The byte after IAC SB names the option; the buffer starts empty for its data.
    session->telnetFlags &= ~TELNET_GOT_SB;
    session->sbOption = option;
    session->sbLength = 0;
    session->telnetFlags |= TELNET_IN_SB;
}

static void TelnetNegotiationOption(TermSession *session, BYTE option)
{
    DWORD flags = session->telnetFlags;
    BYTE verb;
    // Exactly one verb flag was set by TelnetCommandAfterIac. All four are cleared, so the next
    // byte is data again.
    if (flags & TELNET_GOT_WILL)
        verb = TELNET_WILL;
    else if (flags & TELNET_GOT_WONT)
        verb = TELNET_WONT;
    else if (flags & TELNET_GOT_DO)
        verb = TELNET_DO;
    else
        verb = TELNET_DONT;
    session->telnetFlags &= ~(DWORD)(TELNET_GOT_WILL | TELNET_GOT_WONT | TELNET_GOT_DO | TELNET_GOT_DONT);
    TelnetNegotiation(session, verb, option);
}

void TelnetCommandByte(TermSession *session, BYTE value)
{
    DWORD flags = session->telnetFlags;
    // IN_SB is tested first, so that GOT_IAC inside a subnegotiation is handled by the
    // subnegotiation reader and not as a new command.
    if (flags & TELNET_IN_SB)
        TelnetSubnegotiationByte(session, value);
    else if (flags & TELNET_GOT_IAC)
        TelnetCommandAfterIac(session, value);
    else if (flags & TELNET_GOT_SB)
        TelnetSubnegotiationStart(session, value);
    else if (flags & (TELNET_GOT_WILL | TELNET_GOT_WONT | TELNET_GOT_DO | TELNET_GOT_DONT))
        TelnetNegotiationOption(session, value);
}

void TelnetReset(TermSession *session)
{
    session->telnetFlags = 0;
    session->sbLength = 0;
    // Every option starts as off on both sides. Initial requests are sent only for a connected
    // Telnet host; binary mode is requested both ways only for the TERM_KORVAN terminal type.
    memset(session->localOptions, TELNET_NO, sizeof session->localOptions);
    memset(session->remoteOptions, TELNET_NO, sizeof session->remoteOptions);
    if (!session->connected || session->connType != HOST_TELNET)
        return;
    TelnetRequestLocal(session, TELOPT_SGA, true);
    TelnetRequestRemote(session, TELOPT_SGA, true);
    TelnetRequestRemote(session, TELOPT_ECHO, true);
    if (session->termType == TERM_KORVAN) {
        TelnetRequestLocal(session, TELOPT_BINARY, true);
        TelnetRequestRemote(session, TELOPT_BINARY, true);
    }
}
