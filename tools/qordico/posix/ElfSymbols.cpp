// The names of a loaded ELF library, read with libelf from the file that the dynamic loader
// mapped: the dynamic symbol table gives the exported names, the static one (unless stripped)
// the functions defined but not exported.
#include <dlfcn.h>
#include <fcntl.h>
#include <gelf.h>
#include <link.h>
#include <unistd.h>

#include <set>

#include "LibrarySymbols.h"

namespace qordico {
namespace {

// The path of the loaded library `fileName`, as the loader's link map records it.
bool LoadedPath(const std::string& fileName, std::string& path, std::string& error) {
  // RTLD_NOLOAD: only a library that is loaded already; the extra reference is dropped below.
  void* handle = dlopen(fileName.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (handle == nullptr) {
    error = fileName + " is not loaded";
    return false;
  }
  struct link_map* map = nullptr;
  const bool found = dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map != nullptr && map->l_name != nullptr;
  if (found) path = map->l_name;
  dlclose(handle);
  if (!found) error = "the loader does not say where " + fileName + " is";
  return found;
}

void ReadTable(Elf* elf, Elf_Scn* section, const GElf_Shdr& header, std::vector<LibrarySymbol>& symbols,
               std::set<std::string>& exported) {
  Elf_Data* data = elf_getdata(section, nullptr);
  if (data == nullptr || header.sh_entsize == 0) return;
  const bool dynamic = header.sh_type == SHT_DYNSYM;
  const size_t count = header.sh_size / header.sh_entsize;
  for (size_t i = 0; i < count; ++i) {
    GElf_Sym sym;
    if (gelf_getsym(data, static_cast<int>(i), &sym) == nullptr || sym.st_shndx == SHN_UNDEF) continue;
    const char* name = elf_strptr(elf, header.sh_link, sym.st_name);
    if (name == nullptr || name[0] == '\0') continue;
    const int binding = GELF_ST_BIND(sym.st_info);
    const int visibility = GELF_ST_VISIBILITY(sym.st_other);
    const bool global = binding == STB_GLOBAL || binding == STB_WEAK;
    if (dynamic) {
      if (global && (visibility == STV_DEFAULT || visibility == STV_PROTECTED) && exported.insert(name).second) {
        symbols.push_back({name, true});
      }
    } else if (GELF_ST_TYPE(sym.st_info) == STT_FUNC && (!global || visibility != STV_DEFAULT) &&
               exported.count(name) == 0) {
      symbols.push_back({name, false});
    }
  }
}

}  // namespace

bool PlatformSeesUnexportedFunctions() { return true; }

bool ReadLibrarySymbols(const std::string& fileName, std::vector<LibrarySymbol>& symbols, std::string& error) {
  std::string path;
  if (!LoadedPath(fileName, path, error)) return false;
  if (elf_version(EV_CURRENT) == EV_NONE) {
    error = "libelf is too old";
    return false;
  }
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = path + " cannot be opened";
    return false;
  }
  Elf* elf = elf_begin(fd, ELF_C_READ, nullptr);
  bool ok = elf != nullptr && elf_kind(elf) == ELF_K_ELF;
  if (ok) {
    std::set<std::string> exported;
    // The dynamic table first, so that the static table adds only what it does not export.
    for (const Elf64_Word type : {SHT_DYNSYM, SHT_SYMTAB}) {
      for (Elf_Scn* section = elf_nextscn(elf, nullptr); section != nullptr; section = elf_nextscn(elf, section)) {
        GElf_Shdr header;
        if (gelf_getshdr(section, &header) != nullptr && header.sh_type == type) {
          ReadTable(elf, section, header, symbols, exported);
        }
      }
    }
  } else {
    error = path + " is not an ELF file libelf can read";
  }
  if (elf != nullptr) elf_end(elf);
  close(fd);
  return ok;
}

}  // namespace qordico
