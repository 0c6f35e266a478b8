/*
 * Code loads strings and finds menu items, dialogs and controls by these numbers, so each value
 * has to match the resources built with it. Some groups also carry meaning by their order: the
 * host dialogs turn combo-box positions straight into the stored connection type, terminal type
 * and log kind, so those strings must keep their relative order. A number changed on one side only
 * leaves the lookup pointing at the wrong item or at nothing.
 */
#ifndef KORVAN_RES_RESOURCE_H
#define KORVAN_RES_RESOURCE_H
// Every resource and control id of the program, shared by code and resources.
// Each area keeps its ids in its own block below.

// --- strings (string table 16384..) ---
#define IDS_APP_TITLE             16384
#define IDS_VERSION               16385
// IDS_SERIAL, IDS_MODEM and IDS_TELNET must stay consecutive. The host properties dialog adds
// IDS_SERIAL + 0, 1 and 2 to the connection type combo and selects the host's HostType there, so
// each string's position is the type value it stands for.
#define IDS_SERIAL                16386
#define IDS_MODEM                 16387
#define IDS_TELNET                16388
#define IDS_ERROR                 16389
#define IDS_CONFIRMATION          16390
// IDS_KORVAN and IDS_VT100 are added to the terminal combo in this order, so positions 0 and 1 are
// the TermType values read back and saved.
#define IDS_KORVAN                16391
#define IDS_VT100                 16392
#define IDS_HOST_PROPERTIES       16393
#define IDS_NEW_HOST              16394
// IDS_PHONE_NUMBER and IDS_HOST_NAME become the label of the address field as the connection type
// changes: network types show IDS_HOST_NAME, and all others show IDS_PHONE_NUMBER.
#define IDS_PHONE_NUMBER          16395
#define IDS_HOST_NAME             16396
#define IDS_MISSING_DESCRIPTION   16397
#define IDS_MISSING_PHONE         16398
#define IDS_MISSING_HOST_NAME     16399
#define IDS_DUPLICATE_DESCRIPTION 16400
// Shown when the port field reads outside 1..65535. An empty or non-numeric field reads as 0, so
// it lands here too.
#define IDS_INVALID_PORT          16401
#define IDS_CONFIRM_DELETE_HOST   16402
#define IDS_OPTIONS               16403
#define IDS_LOOKING_UP            16405
#define IDS_CONTACTING            16406
#define IDS_MODEM_INIT            16407
#define IDS_DIALING               16408
#define IDS_WAITING_CONNECTION    16409
#define IDS_HOST_NOT_FOUND        16412
#define IDS_TIP_CONNECT           16413
#define IDS_TIP_DISCONNECT        16414
#define IDS_TIP_COPY              16415
#define IDS_TIP_PASTE             16416
#define IDS_NUM                   16417
#define IDS_CAPS                  16418
#define IDS_SCRL                  16419
#define IDS_CONNECTED             16420
#define IDS_CONFIRM_DISCONNECT    16422
#define IDS_NOT_CONNECTED         16423
#define IDS_CONNECTING            16424
#define IDS_NO_ANSWER             16425
#define IDS_CANT_OPEN             16426
#define IDS_MODEM_PREPARE         16427
#define IDS_CONNECTION_LOST       16428
#define IDS_STATUS                16429
#define IDS_DIRECT_SERIAL         16430
// The filter text separates its parts with '|'. The export code turns each '|' into a NUL and
// keeps at most the first 129 characters.
#define IDS_HOST_FILE_FILTER      16431
#define IDS_CANT_SAVE_HOST_FILE   16432
#define IDS_HOST_LIST_FULL        16433

// --- strings: connection outcomes and the send queue ---
#define IDS_HOST_REFUSED          16472
#define IDS_HOST_UNREACHABLE      16473
#define IDS_SEND_QUEUE_FULL       16474

// --- strings: host list and settings ---
#define IDS_CANT_STORE_HOST       16479

// --- strings: history, session log and replay ---
#define IDS_LOG_FILTER            16480
#define IDS_LOG_CANT_OPEN         16481
#define IDS_LOG_WRITE_FAILED      16482
#define IDS_LOG_APPEND            16483
#define IDS_REPLAY                16484
#define IDS_LOGGING               16485
#define IDS_REPLAY_CANT_OPEN      16486
// IDS_LOG_KIND_RAW comes before IDS_LOG_KIND_TEXT because their combo positions 0 and 1 are stored
// as LogKind.
#define IDS_LOG_KIND_RAW          16487
#define IDS_LOG_KIND_TEXT         16488

// --- frame: menu, icon, toolbar bitmap, commands ---
#define IDR_MAINMENU        100
#define IDI_KORVAN          101
#define IDB_TOOLBAR         108

#define IDC_TERMWIN         1004
#define IDC_STATUSBAR       1036
#define IDC_IOWIN           1037
#define IDC_TOOLBAR         1038

#define IDM_ABOUT           40001
#define IDM_CONNECT         40002
#define IDM_DISCONNECT      40003
#define IDM_EXIT            40004
#define IDM_COPY            40005
#define IDM_PASTE           40006
#define IDM_REBOOT          40007
#define IDM_REFRESH         40008
#define IDM_OPTIONS         40009
#define IDM_ALT_SYSREQ      40010
#define IDM_CTRL_ESC        40011
#define IDM_CTRL_ALT_ESC    40012
#define IDM_ALT_ESC         40013
#define IDM_ALT_TAB         40014
#define IDM_CTRL_SHIFT_ESC  40015
// IDM_FIRST_COMMAND and IDM_LAST_COMMAND span 40001 to 40015. The session log ids below, from
// 40020 up, lie outside that span.
#define IDM_FIRST_COMMAND   IDM_ABOUT
#define IDM_LAST_COMMAND    IDM_CTRL_SHIFT_ESC
// Session log commands, passed to the terminal window like the ones above.
#define IDM_LOG_SESSION     40020
#define IDM_STOP_LOGGING    40021
#define IDM_REPLAY          40022   // the next piece of the /R file (no menu item)

// --- dialogs: connect, host properties ---
#define IDD_CONNECT             103
#define IDD_HOSTPROPS           104
#define IDC_HOSTLIST            1001
#define IDC_NEWHOST             1002
#define IDC_DELETEHOST          1003
#define IDC_HOSTPROPERTIES      1005
#define IDC_EXPORTHOST          1047
// IDC_CONNECTHOST shares 40002 with IDM_CONNECT, unlike the other controls of the connect dialog,
// which sit in the 1000s.
#define IDC_CONNECTHOST         40002
#define IDC_CONNTYPE            1008
#define IDC_DESCRIPTION         1009
#define IDC_TERMTYPE            1010
#define IDC_ADDRESS             1011
#define IDC_NETWORKPORT         1012
#define IDC_AUTOLOGINUSER       1016
#define IDC_AUTOLOGINPASSWORD   1019
#define IDC_APPLICATIONDATA     1046
#define IDC_LOGFILE             1141
#define IDC_LOGKIND             1142

// --- dialogs: options sheet pages ---
#define IDD_OPTGENERAL          105
#define IDD_OPTMODEM            107
#define IDD_OPTPRINTER          110
#define IDC_LOCALDEVICE         1013
#define IDC_LOCALBAUDRATE       1014
#define IDC_MODEMDEVICE         1017
#define IDC_MODEMBAUDRATE       1020
#define IDC_FONTSIZE            1022
#define IDC_PRINTER1            1039
#define IDC_PRINTER2            1040
#define IDC_PRINTERTIMEOUT      1041
#define IDC_MODEMINIT           1015
#define IDC_DIALCMD             1033
#define IDC_CONNECTTIMEOUT      1029
#define IDC_IDLETIMEOUTCHECK    1032
#define IDC_IDLETIMEOUT         1031
#define IDC_HISTORYLINES        1140

// --- dialogs: about ---
#define IDD_ABOUT               102
#define IDC_VERSIONTEXT         1006
#define IDC_COPYRIGHTTEXT       1007

// --- dialogs: printer error ---
#define IDD_PRINTER_ERROR       111
#define IDC_PRINTER_DEVICE      1042
#define IDC_PRINTER_ERROR_TEXT  1043
#define IDC_PRINTER_RETRY       1044
#define IDC_PRINTER_DISCARD     1045

// --- SSH connections: strings 16512-16575, controls 1170-1199, dialogs 130-139 ---
#define IDS_SSH                   16512
#define IDS_SSH_AUTH_FAILED       16514
#define IDS_SSH_PASSWORD_TRIES    16515
#define IDS_SSH_KEY_CHANGED       16516
#define IDS_SSH_STORED_KEY        16517
#define IDS_SSH_OFFERED_KEY       16518
#define IDS_SSH_FAILED            16519
#define IDS_SSH_SESSION_ENDED     16520
#define IDS_SSH_NEGOTIATING       16521
#define IDS_SSH_LOGGING_IN        16522
// Gets the same '|'-to-NUL treatment as the host file filter before it reaches the Open dialog.
#define IDS_SSH_KEY_FILE_FILTER   16523
// Formatted with a single argument of the form "address:port", for example "host1:22".
#define IDS_SSH_KEYS_FORGOTTEN    16524
#define IDS_SSH_PASSPHRASE_PROMPT 16525
#define IDS_SSH_PASSWORD_PROMPT   16526
#define IDS_SSH_KEY_FILE_BAD      16527
#define IDS_SSH_UNKNOWN_HOST      16528
#define IDS_SSH_LOGIN_CAPTION     16529
#define IDS_SSH_WARNING           16530

#define IDD_SSH_HOSTKEY           130
#define IDD_SSH_SECRET            131
#define IDC_SSH_KEYFILE           1170
#define IDC_SSH_BROWSE            1171
#define IDC_SSH_FORGETKEYS        1172
#define IDC_SSH_KEYHOST           1173
#define IDC_SSH_KEYTYPE           1174
#define IDC_SSH_FINGERPRINT       1175
#define IDC_SSH_ONCE              1176
#define IDC_SSH_INSTRUCTION       1177
#define IDC_SSH_PROMPT            1178
#define IDC_SSH_ANSWER            1179

#endif
