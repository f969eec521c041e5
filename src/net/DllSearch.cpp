#include "DllSearch.h"

namespace dll_search {
namespace {

using SetDefaultDllDirectoriesFunction = BOOL(WINAPI*)(DWORD);

// Looked up, not imported: a program that imported it would not start on
// Windows 7 without KB2533623.
SetDefaultDllDirectoriesFunction setDefaultDllDirectories()
{
    return reinterpret_cast<SetDefaultDllDirectoriesFunction>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetDefaultDllDirectories")));
}

// How restrict() left the search: not yet asked, restricted one way, or
// refused by the system.
enum class Restriction { NotAsked, Restricted, Refused };
Restriction restriction = Restriction::NotAsked;
Way restrictedWay = Way::FullPaths;

std::wstring widened(const std::string& utf8)
{
    const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), length);
    return wide;
}

// "C:\\..." or "\\\\server\\...", once every separator is a backslash: the
// form the loader's search flags want for a full path.
bool isFullPath(const std::wstring& path)
{
    return (path.size() > 2 && path[1] == L':' && path[2] == L'\\') || path.starts_with(L"\\\\");
}

std::wstring withBackslashes(std::wstring path)
{
    for (wchar_t& character : path) {
        if (character == L'/')
            character = L'\\';
    }
    return path;
}

// The program's folder, with its trailing separator. GetModuleFileNameW
// truncates silently: the buffer grows until the whole name fits.
std::wstring programFolder()
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0)
            return {};
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);
    }
    return path.substr(0, path.find_last_of(L"\\/") + 1);
}

} // namespace

SearchCalls systemCalls() { return {setDefaultDllDirectories(), &SetDllDirectoryW}; }

Way availableWay() { return setDefaultDllDirectories() ? Way::DefaultDirectories : Way::FullPaths; }

void restrict(Way way, const SearchCalls& calls)
{
    restriction = Restriction::Restricted;
    restrictedWay = Way::DefaultDirectories;
    if (way == Way::DefaultDirectories && calls.setDefaultDllDirectories
        && calls.setDefaultDllDirectories(LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32))
        return;
    // Naming a folder takes the working folder out of the search order. The
    // program's own, searched first anyway, adds nothing; the empty name,
    // which does the same on Windows, leaves the working folder in under
    // Wine, where the checks run.
    restrictedWay = Way::FullPaths;
    const std::wstring folder = programFolder();
    if (folder.empty() || !calls.setDllDirectory || !calls.setDllDirectory(folder.c_str()))
        restriction = Restriction::Refused;
}

HMODULE loadProgramDll(const std::string& utf8Name)
{
    if (restriction == Restriction::Refused)
        return nullptr;
    const std::wstring name = withBackslashes(widened(utf8Name));
    const Way way = restriction == Restriction::Restricted ? restrictedWay : availableWay();
    if (way == Way::DefaultDirectories) {
        // A full path names the DLL; its imports come from beside it first.
        const DWORD beside = isFullPath(name) ? LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR : 0;
        return LoadLibraryExW(name.c_str(), nullptr,
                              beside | LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
    }
    // By its full path, so the search never starts; its own imports (OpenSSL
    // for libcurl) are looked for first in its folder.
    if (isFullPath(name))
        return LoadLibraryExW(name.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    const std::wstring folder = programFolder();
    if (folder.empty())
        return nullptr;
    return LoadLibraryExW((folder + name).c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

} // namespace dll_search
