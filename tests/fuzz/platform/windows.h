/*
 * Declares just enough of Win32 for the window-free core to compile natively on Linux, with
 * platform.cpp supplying the functions on the C library. Integer types use fixed-width C types so
 * that structures and arithmetic keep the 32-bit program's sizes on a 64-bit host. Handles are
 * opaque pointers: file handles are C streams underneath, and registry keys are never real.
 * Constants keep their Win32 values, so code that compares or combines them behaves as in the real
 * program.
 */
#ifndef KORVAN_FUZZ_WINDOWS_H
#define KORVAN_FUZZ_WINDOWS_H
// The few Win32 types and kernel, registry and resource functions that the
// window-free core uses, for native fuzz builds on Linux. Sizes are those of
// the 32-bit program: DWORD and LONG are 32 bits whatever the host's long.
#include <stddef.h>
#include <stdint.h>
#include <stdarg.h>
#include <string.h>

// Exact-width types: DWORD stays 32 bits and LONG stays signed 32 bits, where the host's long is
// 64.
typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef int32_t LONG;
typedef uint32_t ULONG;
typedef int BOOL;
typedef unsigned int UINT;
typedef char CHAR;
typedef unsigned char UCHAR;
typedef char *LPSTR;
typedef const char *LPCSTR;
typedef void *PVOID;
typedef void *LPVOID;
typedef void *HANDLE;
// Types that carry pointers, such as WPARAM and LPARAM, follow the host's pointer width instead,
// so a pointer cast through them is never cut short.
typedef uintptr_t UINT_PTR, WPARAM, DWORD_PTR, ULONG_PTR;
typedef intptr_t LONG_PTR, LPARAM, LRESULT;
typedef DWORD COLORREF;
typedef size_t SIZE_T;
typedef DWORD *LPDWORD;
typedef BYTE *LPBYTE;
typedef LONG LSTATUS;
typedef DWORD REGSAM;
// Each handle kind is a pointer to its own incomplete struct, so passing an HWND where an HKEY is
// expected fails to compile, while none of them can be dereferenced.
typedef struct HWND__ *HWND;
typedef struct HFONT__ *HFONT;
typedef struct HKEY__ *HKEY;
typedef struct HINSTANCE__ *HINSTANCE;
typedef HINSTANCE HMODULE;
typedef HANDLE HLOCAL;
typedef struct _SECURITY_ATTRIBUTES SECURITY_ATTRIBUTES, *LPSECURITY_ATTRIBUTES;
typedef struct _FILETIME { DWORD dwLowDateTime, dwHighDateTime; } FILETIME, *PFILETIME;

// Only declared for code that fills or reads font metrics; the fields are the 32-bit program's
// LONG and BYTE sizes.
typedef struct tagTEXTMETRICA {
    LONG tmHeight, tmAscent, tmDescent, tmInternalLeading, tmExternalLeading;
    LONG tmAveCharWidth, tmMaxCharWidth, tmWeight, tmOverhang;
    LONG tmDigitizedAspectX, tmDigitizedAspectY;
    BYTE tmFirstChar, tmLastChar, tmDefaultChar, tmBreakChar;
    BYTE tmItalic, tmUnderlined, tmStruckOut, tmPitchAndFamily, tmCharSet;
} TEXTMETRICA;

#define WINAPI
#define CALLBACK
#define TRUE 1
#define FALSE 0
#define MAX_PATH 260
// Calls written with _snprintf compile to the C library's snprintf.
#define _snprintf snprintf
#include <stdio.h>
// Nine bytes hold the eight-character layout name plus its terminator, which
// GetKeyboardLayoutNameA writes.
#define KL_NAMELENGTH 9
// Red sits in the low byte, green in the next and blue in the third: RGB(1, 2, 3) is 0x030201, and
// GetRValue, GetGValue and GetBValue take those bytes back out.
#define RGB(r, g, b) ((COLORREF)(((BYTE)(r)) | ((WORD)((BYTE)(g)) << 8) | (((DWORD)(BYTE)(b)) << 16)))
#define GetRValue(c) ((BYTE)(c))
#define GetGValue(c) ((BYTE)(((WORD)(c)) >> 8))
#define GetBValue(c) ((BYTE)((c) >> 16))
#define ZeroMemory(p, n) memset((p), 0, (n))
#define CopyMemory(d, s, n) memcpy((d), (s), (n))
#define MoveMemory(d, s, n) memmove((d), (s), (n))
#define FillMemory(d, n, v) memset((d), (v), (n))

#define LMEM_FIXED 0
#define LMEM_ZEROINIT 0x40
// LPTR is fixed memory filled with zeros; LocalAlloc tests only the LMEM_ZEROINIT bit.
#define LPTR (LMEM_FIXED | LMEM_ZEROINIT)
HLOCAL LocalAlloc(UINT flags, size_t bytes);
HLOCAL LocalFree(HLOCAL memory);

// All bits set as a pointer, distinct from NULL; CreateFileA returns it on failure and CloseHandle
// refuses both it and NULL.
#define INVALID_HANDLE_VALUE ((HANDLE)(intptr_t)-1)
#define INVALID_FILE_SIZE ((DWORD)0xFFFFFFFF)
#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define FILE_SHARE_READ 1
// The only creation value that CreateFileA treats differently: it creates or truncates, every
// other value opens an existing file for reading.
#define CREATE_ALWAYS 2
#define OPEN_EXISTING 3
#define OPEN_ALWAYS 4
// SetFilePointer maps FILE_END to SEEK_END and the value 1 to SEEK_CUR.
#define FILE_END 2
#define FILE_ATTRIBUTE_NORMAL 0x80
#define FILE_TYPE_DISK 1
HANDLE CreateFileA(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security, DWORD creation,
                   DWORD flags, HANDLE templateFile);
BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD count, LPDWORD got, void *overlapped);
BOOL WriteFile(HANDLE file, const void *buffer, DWORD count, LPDWORD written, void *overlapped);
DWORD GetFileType(HANDLE file);
DWORD GetFileSize(HANDLE file, LPDWORD high);
BOOL CloseHandle(HANDLE handle);
DWORD SetFilePointer(HANDLE file, LONG distance, LONG *high, DWORD method);
DWORD GetLastError(void);
typedef struct _SYSTEMTIME {
    WORD wYear, wMonth, wDayOfWeek, wDay, wHour, wMinute, wSecond, wMilliseconds;
} SYSTEMTIME;
PVOID InterlockedExchangePointer(PVOID volatile *target, PVOID value);

LPSTR lstrcpynA(LPSTR to, LPCSTR from, int max);
LPSTR lstrcpyA(LPSTR to, LPCSTR from);
int LoadStringA(HINSTANCE instance, UINT id, LPSTR buffer, int size);
#define FORMAT_MESSAGE_ALLOCATE_BUFFER 0x100
#define FORMAT_MESSAGE_FROM_STRING 0x400
#define FORMAT_MESSAGE_ARGUMENT_ARRAY 0x2000
DWORD FormatMessageA(DWORD flags, const void *source, DWORD id, DWORD language, LPSTR buffer, DWORD size,
                     va_list *arguments);
BOOL GetKeyboardLayoutNameA(LPSTR name);

#define ERROR_SUCCESS 0L
#define ERROR_FILE_NOT_FOUND 2L
#define ERROR_NOT_ENOUGH_MEMORY 8L
#define ERROR_WRITE_FAULT 29L
#define ERROR_MORE_DATA 234L
#define ERROR_NO_MORE_ITEMS 259L
// A fixed pointer value that is never dereferenced: the registry functions in platform.cpp ignore
// their key argument.
#define HKEY_CURRENT_USER ((HKEY)(uintptr_t)0x80000001)
#define KEY_QUERY_VALUE 0x0001
#define KEY_SET_VALUE 0x0002
#define KEY_CREATE_SUB_KEY 0x0004
#define KEY_ENUMERATE_SUB_KEYS 0x0008
#define KEY_READ 0x20019
#define KEY_WRITE 0x20006
#define KEY_ALL_ACCESS 0xF003F
#define DELETE 0x10000
#define REG_OPTION_NON_VOLATILE 0
#define REG_SZ 1
#define REG_DWORD 4
LONG RegOpenKeyExA(HKEY key, LPCSTR subkey, DWORD options, REGSAM sam, HKEY *result);
LONG RegCreateKeyExA(HKEY key, LPCSTR subkey, DWORD reserved, LPSTR className, DWORD options, REGSAM sam,
                     LPSECURITY_ATTRIBUTES security, HKEY *result, LPDWORD disposition);
LONG RegCloseKey(HKEY key);
LONG RegQueryValueExA(HKEY key, LPCSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD size);
LONG RegSetValueExA(HKEY key, LPCSTR name, DWORD reserved, DWORD type, const BYTE *data, DWORD size);
LONG RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, LPDWORD nameSize, LPDWORD reserved, LPSTR className,
                   LPDWORD classSize, PFILETIME lastWrite);
LONG RegDeleteKeyA(HKEY key, LPCSTR subkey);
#endif
