// The Windows calls behind the seam: malloc, LoadLibraryW, GetProcAddress, FindFirstFileA, the
// export table of a loaded module, FormatMessageA, getenv, fopen, SYSENVLB and the registry
// (runtime/win32/WinRegistry.cpp), and the few that the trace writes with.
#include "runtime/SysCalls.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include "runtime/win32/WinRegistry.h"

namespace qorts {
namespace {

void* WinAllocate(size_t size) { return std::malloc(size); }

void WinRelease(void* block) { std::free(block); }

// The seam passes file names in the ANSI code page; LoadLibraryW wants them wide. The standard
// DLL search order applies (the executable's folder first). Libraries are never freed, so
// pointers into them stay valid for the life of the process.
// The error of this thread's last failed LoadLibraryW, taken at once: freeing the wide name may
// change what GetLastError says.
thread_local DWORD tOpenError = 0;

void* WinOpenLibrary(const char* fileName) {
  tOpenError = 0;
  try {
    const int length = MultiByteToWideChar(CP_ACP, 0, fileName, -1, nullptr, 0);
    if (length <= 0) return nullptr;
    std::wstring wide(static_cast<size_t>(length), L'\0');
    if (MultiByteToWideChar(CP_ACP, 0, fileName, -1, &wide[0], length) != length) return nullptr;
    HMODULE module = LoadLibraryW(wide.c_str());
    if (module == nullptr) tOpenError = GetLastError();
    return module;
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

// The module that holds the address, then the name in its export table whose entry is exactly
// that address (what GetProcAddress would have given for the name).
const char* WinFunctionName(const void* address) {
  HMODULE module = nullptr;
  if (GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                         static_cast<LPCSTR>(address), &module) == 0) {
    return nullptr;
  }
  const BYTE* base = reinterpret_cast<const BYTE*>(module);
  const IMAGE_DOS_HEADER* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const IMAGE_NT_HEADERS* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
  if (directory.VirtualAddress == 0 || directory.Size == 0) return nullptr;
  const IMAGE_EXPORT_DIRECTORY* exports =
      reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + directory.VirtualAddress);
  const DWORD* functions = reinterpret_cast<const DWORD*>(base + exports->AddressOfFunctions);
  const DWORD* names = reinterpret_cast<const DWORD*>(base + exports->AddressOfNames);
  const WORD* ordinals = reinterpret_cast<const WORD*>(base + exports->AddressOfNameOrdinals);
  const uintptr_t offset = reinterpret_cast<uintptr_t>(address) - reinterpret_cast<uintptr_t>(base);
  for (DWORD i = 0; i < exports->NumberOfNames; ++i) {
    if (ordinals[i] < exports->NumberOfFunctions && functions[ordinals[i]] == offset) {
      return reinterpret_cast<const char*>(base + names[i]);
    }
  }
  return nullptr;
}

bool WinModuleFile(const void* address, char* buffer, size_t size) {
  HMODULE module = nullptr;
  if (buffer == nullptr || size == 0 ||
      GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                         static_cast<LPCSTR>(address), &module) == 0) {
    return false;
  }
  const DWORD length = GetModuleFileNameA(module, buffer, static_cast<DWORD>(size));
  if (length == 0) return false;
  if (length >= size) buffer[size - 1] = '\0';  // Windows XP leaves a cut name unterminated
  return true;
}

void WinLoaderError(char* buffer, size_t size) {
  if (buffer == nullptr || size == 0) return;
  const DWORD error = tOpenError;
  buffer[0] = '\0';
  if (error == 0) return;
  const DWORD cap = size > 0xFFFF ? 0xFFFF : static_cast<DWORD>(size);
  DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, buffer,
                                cap, nullptr);
  // The system's messages end with a line break; one line is wanted.
  while (length > 0 && (buffer[length - 1] == '\n' || buffer[length - 1] == '\r' || buffer[length - 1] == ' ')) {
    buffer[--length] = '\0';
  }
  const size_t used = length;
  if (used + 1 < size) std::snprintf(buffer + used, size - used, "%s(error %lu)", used > 0 ? " " : "", error);
}

const char* WinEnvironmentValue(const char* name, bool) {
  return std::getenv(name);  // NOLINT(concurrency-mt-unsafe): the library never changes the environment
}

typedef const char* (*QorGetEnvFunction)(const char* name);

const char* WinSysEnvValue(const char* name) {
  // Loaded on every call that needs it (the loader's reference count only grows) and never
  // unloaded, so the value stays readable until the caller has copied it.
  void* library = Sys().openLibrary("SYSENVLB.dll");
  if (library == nullptr) return nullptr;
  auto getEnv = reinterpret_cast<QorGetEnvFunction>(Sys().findSymbol(library, "QorGetEnv"));
  return getEnv == nullptr ? nullptr : getEnv(name);
}

TextFile WinOpenTextFile(const char* path, int64_t* size) {
  *size = -1;  // not asked for: the reader's hint only
  // The C runtime's text mode turns every CR LF into LF.
  FILE* file = std::fopen(path, "r");
  if (file != nullptr) return reinterpret_cast<TextFile>(file);
  // The C runtime refuses a directory with EACCES; say what it is, as on every other platform.
  struct stat info;
  if (stat(path, &info) == 0 && (info.st_mode & S_IFMT) == S_IFDIR) errno = EISDIR;
  return kNoTextFile;
}

intptr_t WinReadTextFile(TextFile file, char* buffer, size_t size) {
  FILE* stream = reinterpret_cast<FILE*>(file);
  const size_t length = std::fread(buffer, 1, size, stream);
  return length == 0 && std::ferror(stream) ? -1 : static_cast<intptr_t>(length);
}

void WinCloseTextFile(TextFile file) { std::fclose(reinterpret_cast<FILE*>(file)); }

// The C runtime's descriptors, as on POSIX: a test that redirects descriptor 2 sees the lines.
intptr_t WinOpenAppend(const char* path) {
  return _open(path, _O_WRONLY | _O_APPEND | _O_CREAT | _O_BINARY, _S_IREAD | _S_IWRITE);
}

intptr_t WinStandardError() { return 2; }

void WinWriteAll(intptr_t handle, const char* data, size_t size) {
  static_cast<void>(_write(static_cast<int>(handle), data, static_cast<unsigned>(size)));
}

unsigned long WinThreadId() { return static_cast<unsigned long>(GetCurrentThreadId()); }

void WinPrepareBacktrace() {}

// Each frame as its address, and the module and offset where one holds it.
void WinWriteBacktrace(intptr_t handle) {
  void* frames[62];
  const USHORT count = CaptureStackBackTrace(0, 62, frames, nullptr);
  for (USHORT i = 0; i < count; ++i) {
    char line[MAX_PATH + 64];
    HMODULE module = nullptr;
    char name[MAX_PATH] = "?";
    if (GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           static_cast<LPCSTR>(frames[i]), &module) != 0) {
      if (GetModuleFileNameA(module, name, sizeof name) == 0) name[0] = '?', name[1] = '\0';
    }
    const uintptr_t offset = reinterpret_cast<uintptr_t>(frames[i]) - reinterpret_cast<uintptr_t>(module);
    const int length = std::snprintf(line, sizeof line, "%s(+0x%llx) [0x%llx]\n", name,
                                     static_cast<unsigned long long>(module != nullptr ? offset : 0),
                                     static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(frames[i])));
    if (length <= 0) continue;
    const size_t size = static_cast<size_t>(length) < sizeof line ? static_cast<size_t>(length) : sizeof line - 1;
    WinWriteAll(handle, line, size);
  }
}

int WinPlaceOf(const void* address, const char** module) {
  ULONG_PTR low = 0;
  ULONG_PTR high = 0;
  GetCurrentThreadStackLimits(&low, &high);
  const auto at = reinterpret_cast<ULONG_PTR>(address);
  if (at >= low && at < high) return kPlaceStack;
  HMODULE handle = nullptr;
  if (GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                         static_cast<LPCSTR>(address), &handle) == 0) {
    return kPlaceElsewhere;
  }
  // The module's file name, for the line that the calling thread writes next.
  thread_local char name[MAX_PATH];
  if (GetModuleFileNameA(handle, name, sizeof name) == 0) std::snprintf(name, sizeof name, "module at %p", static_cast<void*>(handle));
  *module = name;
  return kPlaceStatic;
}

constexpr SysCalls kWinSysCalls = {WinAllocate,
                                   WinRelease,
                                   WinOpenLibrary,
                                   WinFindSymbol,
                                   WinListDirectory,
                                   WinFunctionName,
                                   WinModuleFile,
                                   nullptr,  // openFile, fileType, closeFile: dictionary files
                                             // are opened with fopen, without descriptor calls
                                   nullptr,
                                   nullptr,
                                   nullptr,  // parking
                                   WinLoaderError,
                                   WinEnvironmentValue,
                                   WinSysEnvValue,
                                   WinOpenTextFile,
                                   WinReadTextFile,
                                   WinCloseTextFile,
                                   WinRegistryInterfaceName,
                                   WinRegistryOpenKey,
                                   WinIidText,
                                   WinWideToNarrow,
                                   WinRegistryQueryValue,
                                   WinFreeIidText,
                                   WinRegistryCloseKey,
                                   WinOpenAppend,
                                   WinStandardError,
                                   WinWriteAll,
                                   WinThreadId,
                                   WinPrepareBacktrace,
                                   WinWriteBacktrace,
                                   WinPlaceOf};

}  // namespace

SysCalls& Sys() {
  // Constant-initialised: usable from any library's static initialisation.
  static SysCalls table = kWinSysCalls;
  return table;
}

const SysCalls& DefaultSysCalls() { return kWinSysCalls; }

}  // namespace qorts
