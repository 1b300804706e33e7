// The Windows calls behind the seam: malloc, LoadLibraryW, GetProcAddress and FindFirstFileA.
#include "runtime/SysCalls.h"

#include <windows.h>

#include <cstdlib>
#include <new>
#include <string>

namespace qorts {
namespace {

void* WinAllocate(size_t size) { return std::malloc(size); }

void WinRelease(void* block) { std::free(block); }

// The seam passes file names in the ANSI code page; LoadLibraryW wants them wide. The standard
// DLL search order applies (the executable's folder first). Libraries are never freed, so
// pointers into them stay valid for the life of the process.
void* WinOpenLibrary(const char* fileName) {
  try {
    const int length = MultiByteToWideChar(CP_ACP, 0, fileName, -1, nullptr, 0);
    if (length <= 0) return nullptr;
    std::wstring wide(static_cast<size_t>(length), L'\0');
    if (MultiByteToWideChar(CP_ACP, 0, fileName, -1, &wide[0], length) != length) return nullptr;
    return LoadLibraryW(wide.c_str());
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

void* WinFindSymbol(void* library, const char* symbol) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), symbol));
}

bool WinListDirectory(const char* directory, DirectoryEntryCallback onEntry, void* context) {
  std::string pattern;
  try {
    pattern = directory;
    pattern += "\\*";
  } catch (const std::bad_alloc&) {
    return false;
  }
  WIN32_FIND_DATAA entry;
  HANDLE find = FindFirstFileA(pattern.c_str(), &entry);
  if (find == INVALID_HANDLE_VALUE) return false;
  // Only the names count: files and subdirectories alike, "." and ".." included.
  do {
    if (!onEntry(context, entry.cFileName)) break;
  } while (FindNextFileA(find, &entry) != 0);
  FindClose(find);
  return true;
}

constexpr SysCalls kWinSysCalls = {WinAllocate, WinRelease, WinOpenLibrary, WinFindSymbol, WinListDirectory};

}  // namespace

SysCalls& Sys() {
  // Constant-initialised: usable from any library's static initialisation.
  static SysCalls table = kWinSysCalls;
  return table;
}

const SysCalls& DefaultSysCalls() { return kWinSysCalls; }

}  // namespace qorts
