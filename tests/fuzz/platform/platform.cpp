// The Win32 functions of the fuzz platform layer, on the C library. Files are
// C streams; the registry is empty; there is no string table.
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

HLOCAL LocalAlloc(UINT flags, size_t bytes)
{
    return (flags & LMEM_ZEROINIT) ? calloc(1, bytes ? bytes : 1) : malloc(bytes ? bytes : 1);
}

HLOCAL LocalFree(HLOCAL memory)
{
    free(memory);
    return NULL;
}

HANDLE CreateFileA(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security, DWORD creation,
                   DWORD flags, HANDLE templateFile)
{
    // Never blocks on a FIFO or device named by the input.
    int fd = creation == CREATE_ALWAYS ? open(name, O_RDWR | O_CREAT | O_TRUNC, 0644)
                                       : open(name, O_RDONLY | O_NONBLOCK);
    if (fd < 0)
        return INVALID_HANDLE_VALUE;
    FILE *f = fdopen(fd, creation == CREATE_ALWAYS ? "w+b" : "rb");
    if (!f) {
        close(fd);
        return INVALID_HANDLE_VALUE;
    }
    return (HANDLE)f;
}

BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD count, LPDWORD got, void *overlapped)
{
    *got = (DWORD)fread(buffer, 1, count, (FILE *)file);
    return !ferror((FILE *)file);
}

BOOL WriteFile(HANDLE file, const void *buffer, DWORD count, LPDWORD written, void *overlapped)
{
    *written = (DWORD)fwrite(buffer, 1, count, (FILE *)file);
    return *written == count;
}

DWORD GetFileType(HANDLE file)
{
    struct stat st;
    if (fstat(fileno((FILE *)file), &st) != 0)
        return 0;
    return S_ISREG(st.st_mode) ? FILE_TYPE_DISK : 2;
}

DWORD GetFileSize(HANDLE file, LPDWORD high)
{
    FILE *f = (FILE *)file;
    long here = ftell(f);
    if (fseek(f, 0, SEEK_END) != 0)
        return INVALID_FILE_SIZE;
    long size = ftell(f);
    fseek(f, here, SEEK_SET);
    if (high)
        *high = (DWORD)((unsigned long long)size >> 32);
    return (DWORD)size;
}

BOOL CloseHandle(HANDLE handle)
{
    return handle && handle != INVALID_HANDLE_VALUE && fclose((FILE *)handle) == 0;
}

DWORD SetFilePointer(HANDLE file, LONG distance, LONG *high, DWORD method)
{
    if (fseek((FILE *)file, distance, method == FILE_END ? SEEK_END : method == 1 ? SEEK_CUR : SEEK_SET) != 0)
        return INVALID_FILE_SIZE;
    return (DWORD)ftell((FILE *)file);
}

DWORD GetLastError(void)
{
    return ERROR_WRITE_FAULT;
}

PVOID InterlockedExchangePointer(PVOID volatile *target, PVOID value)
{
    return __atomic_exchange_n(target, value, __ATOMIC_SEQ_CST);
}

LPSTR lstrcpynA(LPSTR to, LPCSTR from, int max)
{
    if (max <= 0)
        return to;
    int i = 0;
    for (; i < max - 1 && from[i]; i++)
        to[i] = from[i];
    to[i] = 0;
    return to;
}

LPSTR lstrcpyA(LPSTR to, LPCSTR from)
{
    return strcpy(to, from);
}

int LoadStringA(HINSTANCE instance, UINT id, LPSTR buffer, int size)
{
    if (size > 0)
        buffer[0] = 0;
    return 0;
}

DWORD FormatMessageA(DWORD flags, const void *source, DWORD id, DWORD language, LPSTR buffer, DWORD size,
                     va_list *arguments)
{
    return 0;
}

BOOL GetKeyboardLayoutNameA(LPSTR name)
{
    strcpy(name, "00000409");
    return TRUE;
}

LONG RegOpenKeyExA(HKEY key, LPCSTR subkey, DWORD options, REGSAM sam, HKEY *result)
{
    *result = NULL;
    return ERROR_FILE_NOT_FOUND;
}

LONG RegCreateKeyExA(HKEY key, LPCSTR subkey, DWORD reserved, LPSTR className, DWORD options, REGSAM sam,
                     LPSECURITY_ATTRIBUTES security, HKEY *result, LPDWORD disposition)
{
    *result = NULL;
    return ERROR_FILE_NOT_FOUND;
}

LONG RegCloseKey(HKEY key)
{
    return ERROR_SUCCESS;
}

LONG RegQueryValueExA(HKEY key, LPCSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD size)
{
    return ERROR_FILE_NOT_FOUND;
}

LONG RegSetValueExA(HKEY key, LPCSTR name, DWORD reserved, DWORD type, const BYTE *data, DWORD size)
{
    return ERROR_FILE_NOT_FOUND;
}

LONG RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, LPDWORD nameSize, LPDWORD reserved, LPSTR className,
                   LPDWORD classSize, PFILETIME lastWrite)
{
    return ERROR_NO_MORE_ITEMS;
}

LONG RegDeleteKeyA(HKEY key, LPCSTR subkey)
{
    return ERROR_FILE_NOT_FOUND;
}
