// The loaded object of an address, without the loader's lock.
#include "runtime/posix/LoadedObject.h"

#include <elf.h>
#include <errno.h>
#include <link.h>

#include <cstdint>

namespace qorts {
namespace {

struct Query {
  uintptr_t address;
  bool wantSymbol;
  const char* file;
  const char* symbol;
};

// The object's memory at `at`: the program headers and the dynamic section give addresses as
// integers.
const void* At(uintptr_t at) {
  // NOLINTNEXTLINE(performance-no-int-to-ptr): the loader's tables hold addresses as integers
  return reinterpret_cast<const void*>(at);
}

// The number of entries of the dynamic symbol table, from its hash table (GNU or SysV): the
// table's own size is not in the dynamic section. 0 when neither is there.
uint32_t SymbolCount(const uint32_t* sysvHash, const uint32_t* gnuHash) {
  if (sysvHash != nullptr) return sysvHash[1];  // nchain: one chain entry per symbol
  if (gnuHash == nullptr) return 0;
  const uint32_t bucketCount = gnuHash[0];
  const uint32_t firstHashed = gnuHash[1];
  const uint32_t bloomWords = gnuHash[2];
  const auto* buckets = reinterpret_cast<const uint32_t*>(reinterpret_cast<const ElfW(Addr)*>(gnuHash + 4) + bloomWords);
  const uint32_t* chains = buckets + bucketCount;
  uint32_t last = 0;
  for (uint32_t bucket = 0; bucket < bucketCount; ++bucket) {
    if (buckets[bucket] > last) last = buckets[bucket];
  }
  if (last < firstHashed) return firstHashed;
  // The last bucket's chain ends with the table: its last entry has the low bit set.
  while ((chains[last - firstHashed] & 1) == 0) ++last;
  return last + 1;
}

// The symbol that the object at `base` exports at exactly `address`, or null: the first defined,
// non-TLS, non-absolute one of the dynamic symbol table, as the loader's own lookup chooses.
const char* ExportedAt(uintptr_t base, const ElfW(Dyn)* dynamic, uintptr_t address) {
  const ElfW(Sym)* symbols = nullptr;
  const char* strings = nullptr;
  const uint32_t* sysvHash = nullptr;
  const uint32_t* gnuHash = nullptr;
  for (const ElfW(Dyn)* entry = dynamic; entry->d_tag != DT_NULL; ++entry) {
    // The loader relocates these addresses in place, except in objects whose dynamic section is
    // read-only (the kernel's vDSO): an address below the object's base is an offset from it.
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-union-access): the tags read here hold d_ptr
    uintptr_t at = entry->d_un.d_ptr;
    if (at < base) at += base;
    switch (entry->d_tag) {
      case DT_SYMTAB: symbols = static_cast<const ElfW(Sym)*>(At(at)); break;
      case DT_STRTAB: strings = static_cast<const char*>(At(at)); break;
      case DT_HASH: sysvHash = static_cast<const uint32_t*>(At(at)); break;
      case DT_GNU_HASH: gnuHash = static_cast<const uint32_t*>(At(at)); break;
      default: break;
    }
  }
  if (symbols == nullptr || strings == nullptr) return nullptr;
  const uint32_t count = SymbolCount(sysvHash, gnuHash);
  for (uint32_t i = 0; i < count; ++i) {
    const ElfW(Sym)& symbol = symbols[i];
    if (symbol.st_shndx == SHN_UNDEF || symbol.st_shndx == SHN_ABS || ELF64_ST_TYPE(symbol.st_info) == STT_TLS) {
      continue;
    }
    if (base + symbol.st_value == address) return strings + symbol.st_name;
  }
  return nullptr;
}

int Visit(struct dl_phdr_info* info, size_t, void* data) {
  auto* query = static_cast<Query*>(data);
  const ElfW(Dyn)* dynamic = nullptr;
  bool holds = false;
  for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& header = info->dlpi_phdr[i];
    const uintptr_t start = info->dlpi_addr + header.p_vaddr;
    if (header.p_type == PT_LOAD && query->address >= start && query->address - start < header.p_memsz) holds = true;
    if (header.p_type == PT_DYNAMIC) dynamic = static_cast<const ElfW(Dyn)*>(At(start));
  }
  if (!holds) return 0;
  // The program's own entry has no name: it is named by the path it was started with.
  query->file = info->dlpi_name != nullptr && info->dlpi_name[0] != '\0' ? info->dlpi_name : program_invocation_name;
  if (query->wantSymbol && dynamic != nullptr) query->symbol = ExportedAt(info->dlpi_addr, dynamic, query->address);
  return 1;
}

}  // namespace

bool FindLoadedObject(const void* address, const char** file, const char** symbol) {
  Query query{reinterpret_cast<uintptr_t>(address), symbol != nullptr, nullptr, nullptr};
  if (address == nullptr || dl_iterate_phdr(&Visit, &query) == 0) return false;
  if (file != nullptr) *file = query.file;
  if (symbol != nullptr) *symbol = query.symbol;
  return true;
}

}  // namespace qorts
