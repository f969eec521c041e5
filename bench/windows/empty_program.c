/* The least a Windows program does: it starts, prints its peak resident
   memory as the start-up probe does, and ends. bench_startup runs it under
   Wine beside the probe: its start is Wine's own share of every start. */
#include <windows.h>
#include <psapi.h>
#include <stdio.h>

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int show)
{
    (void)instance;
    (void)previous;
    (void)commandLine;
    (void)show;
    PROCESS_MEMORY_COUNTERS counters = {0};
    GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
    char line[64];
    const int length = snprintf(line, sizeof line, "started peak_kb=%lu\n", (unsigned long)(counters.PeakWorkingSetSize / 1024));
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), line, (DWORD)length, &written, NULL);
    return 0;
}
