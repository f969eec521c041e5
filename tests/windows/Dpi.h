#pragma once

// DPI as the tests read it on any Windows from 7 on: they are built for
// Windows 7, as the program is.

#include <windows.h>

// The system's DPI, as a DPI-aware process sees it.
inline UINT systemDpi()
{
    const HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSX);
    ReleaseDC(nullptr, screen);
    return UINT(dpi);
}

// A window's own DPI, from Windows 10 version 1607 on (looked up by name);
// 0 on a Windows without per-window DPI.
inline UINT windowDpi(HWND window)
{
    using GetDpiForWindowFunction = UINT(WINAPI*)(HWND);
    const auto getDpiForWindow = reinterpret_cast<GetDpiForWindowFunction>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
    return getDpiForWindow ? getDpiForWindow(window) : 0;
}
