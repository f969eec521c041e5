/* A libcurl.dll that is not: dropped into the working directory and into a
   folder on PATH by the Windows checks, it leaves a mark in %TEMP% if any
   process ever loads it. The program must never load it. */
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved)
{
    (void)instance;
    (void)reserved;
    if (reason == DLL_PROCESS_ATTACH) {
        wchar_t mark[MAX_PATH + 32];
        const DWORD length = GetTempPathW(MAX_PATH, mark);
        lstrcpyW(mark + length, L"parsemoxelurl-decoy-loaded");
        const HANDLE file = CreateFileW(mark, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
        if (file != INVALID_HANDLE_VALUE)
            CloseHandle(file);
    }
    return TRUE;
}
