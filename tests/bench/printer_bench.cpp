// Measures the printer channel: the cost of queueing one byte, and the rate
// at which a channel thread drains its ring into a file.
#include <windows.h>
#include <stdio.h>
#include <string.h>
#include "print/printer.h"
#include "settings/options.h"

static double Seconds(LARGE_INTEGER from, LARGE_INTEGER to)
{
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return (double)(to.QuadPart - from.QuadPart) / (double)frequency.QuadPart;
}

// Returns -1 when the file cannot be read, so a file not yet created looks smaller than any
// target.
static long long FileSize(const char *path)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(path, GetFileExInfoStandard, &data))
        return -1;
    // The two 32-bit halves are joined into one 64-bit size.
    return ((long long)data.nFileSizeHigh << 32) | data.nFileSizeLow;
}

// A pipe nobody reads keeps the thread out of the way: only queueing is timed.
static void MeasureQueueing(const char *otherDevice)
{
    char name[128];
    // The process id keeps the pipe name apart from other runs.
    _snprintf(name, sizeof name, "\\\\.\\pipe\\korvan_printer_bench_%lu", GetCurrentProcessId());
    name[sizeof name - 1] = 0;
    HANDLE pipe = CreateNamedPipeA(name, PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED, PIPE_TYPE_BYTE | PIPE_WAIT, 1,
                                   0, 0, 0, NULL);
    // Channel 0 writes to the pipe and the other channel to a file.
    lstrcpynA(Options.Printer1, name, sizeof Options.Printer1);
    lstrcpynA(Options.Printer2, otherDevice, sizeof Options.Printer2);
    OpenPrinterChannels(NULL);
    LARGE_INTEGER start, end;
    QueryPerformanceCounter(&start);
    DWORD queued = 0;
    // Queues bytes until PrinterWriteByte refuses one, so queued is how many the channel took
    // before it refused.
    while (PrinterWriteByte(0, (BYTE)queued))
        queued++;
    QueryPerformanceCounter(&end);
    ClosePrinterChannels();
    CloseHandle(pipe);
    double s = Seconds(start, end);
    // The divisor is kept above zero when no byte was taken.
    printf("queueing: %lu bytes in %.3f s, %.1f ns per byte\n", queued, s, s * 1e9 / (queued ? queued : 1));
}

// Bursts below the ring's size, each waited for, so the queue never fills.
static void MeasureDrain(const char *device, const char *otherDevice)
{
    // 20 bursts of 400000 bytes make 8,000,000 bytes in all.
    const DWORD burst = 400000;
    const int bursts = 20;
    lstrcpynA(Options.Printer1, device, sizeof Options.Printer1);
    lstrcpynA(Options.Printer2, otherDevice, sizeof Options.Printer2);
    OpenPrinterChannels(NULL);
    LARGE_INTEGER start, end;
    QueryPerformanceCounter(&start);
    long long total = 0;
    for (int b = 0; b < bursts; b++) {
        for (DWORD i = 0; i < burst; i++)
            PrinterWriteByte(0, (BYTE)(i * 7));
        total += burst;
        // Each burst waits up to 30 s for the file to reach the running total before the next one
        // starts. After a timeout the loop goes on regardless, and the final file size printed
        // shows any shortfall.
        DWORD since = GetTickCount();
        while (FileSize(device) < total && GetTickCount() - since < 30000)
            Sleep(1);
    }
    QueryPerformanceCounter(&end);
    ClosePrinterChannels();
    double s = Seconds(start, end);
    // This rate uses decimal MB (1e6 bytes).
    printf("queue and drain to a file: %lld bytes in %.3f s, %.1f MB/s (file holds %lld)\n", total, s,
           total / s / 1e6, FileSize(device));
}

int main()
{
    char folder[MAX_PATH], device[MAX_PATH], other[MAX_PATH];
    GetTempPathA(sizeof folder, folder);
    _snprintf(device, sizeof device, "%skorvan_printer_bench_%lu.prn", folder, GetCurrentProcessId());
    _snprintf(other, sizeof other, "%skorvan_printer_bench_%lu_2.prn", folder, GetCurrentProcessId());
    device[sizeof device - 1] = 0;
    other[sizeof other - 1] = 0;
    // Set before any channel is opened, since both measurements open channels with these options.
    Options.PrinterTimeout = 600;
    MeasureQueueing(other);
    MeasureDrain(device, other);
    DeleteFileA(device);
    DeleteFileA(other);
    return 0;
}
