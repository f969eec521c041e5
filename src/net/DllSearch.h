#pragma once

// Where the program's DLLs come from on Windows: its own folder and the
// system's, never the working folder, where anyone could have left a DLL of
// the same name.

#include <string>

#include <windows.h>

namespace dll_search {

enum class Way {
    // SetDefaultDllDirectories: Windows 8 and later, Windows 7 with update
    // KB2533623. Every DLL loaded by name comes from the program's folder or
    // System32; no folder on PATH is ever searched.
    DefaultDirectories,
    // Windows 7 without that update: the working folder is taken out of the
    // search (SetDllDirectoryW), and the program's own DLLs are loaded by
    // their full path, their dependencies first from beside them. The rest
    // of Windows' search
    // order stays: the system's folders, then the folders on PATH, for a
    // DLL that none of those before holds. Every DLL the program ships is
    // found beside it first; only a DLL that neither ships nor the system
    // has would be looked for on PATH.
    FullPaths,
};

// The system's calls that restrict the search; a test gives others.
struct SearchCalls {
    BOOL(WINAPI* setDefaultDllDirectories)(DWORD) = nullptr; // null where this Windows lacks it
    BOOL(WINAPI* setDllDirectory)(LPCWSTR) = nullptr;
};
SearchCalls systemCalls();

// DefaultDirectories where this Windows has SetDefaultDllDirectories.
Way availableWay();

// First thing in main, before any DLL is loaded by name. Where Windows
// refuses SetDefaultDllDirectories, the search is restricted the other way;
// where it refuses that too, the search stays unrestricted and no DLL of the
// program's is loaded at all (loadProgramDll gives nothing).
void restrict(Way way, const SearchCalls& calls = systemCalls());

// A DLL that ships beside the program (libcurl, and with it OpenSSL), by its
// name there or by a full path, the way the search was restricted (the
// available way if it never was); its own imports are looked for beside it
// first. Nothing when the program's folder cannot be known, or the search
// could not be restricted: never a search that could reach the working
// folder or PATH for it.
HMODULE loadProgramDll(const std::string& utf8Name);

} // namespace dll_search
