// Listing a directory's dictionary files: every entry's name goes through the filter, whatever
// the entry is, and the sort makes the result independent of the platform's order.
#include <algorithm>
#include <cstring>

#include "dictionary/DictionaryLoader.h"
#include "runtime/SysCalls.h"
#include "runtime/Trace.h"

namespace qorts {
namespace {

constexpr int kListingStep = 1024;
// The first array's room: most directories hold a few dictionary files, and an array of 1024
// names would take fresh pages of the heap for a listing of two. Past it, the array grows to one
// step, then by steps.
constexpr int kFirstListing = 32;

struct Listing {
  DicoNameFilter filter;
  char** names;
  int count;
  int capacity;
  bool outOfMemory;
};

bool Grow(Listing& listing) {
  const int capacity = listing.capacity == 0 ? kFirstListing
                       : listing.capacity < kListingStep ? kListingStep
                                                         : listing.capacity + kListingStep;
  auto* names = static_cast<char**>(Allocate(sizeof(char*) * static_cast<size_t>(capacity)));
  if (names == nullptr) return false;
  if (listing.count > 0) std::memcpy(names, listing.names, sizeof(char*) * static_cast<size_t>(listing.count));
  Free(listing.names);
  listing.names = names;
  listing.capacity = capacity;
  return true;
}

bool OnEntry(void* context, const char* name) {
  Listing& listing = *static_cast<Listing*>(context);
  if (!listing.filter(name)) return true;
  if (listing.count == listing.capacity && !Grow(listing)) {
    listing.outOfMemory = true;
    return false;
  }
  const size_t size = std::strlen(name) + 1;
  auto* copy = static_cast<char*>(Allocate(size));
  if (copy == nullptr) {
    listing.outOfMemory = true;
    return false;
  }
  std::memcpy(copy, name, size);
  listing.names[listing.count++] = copy;
  return true;
}

// A directory that cannot be listed is often a path written with the wrong separator.
void TraceListing(const char* directory, bool listed, int count) {
  if (listed) {
    TraceLine(kTraceLoad, "directory %s: %d dictionary files", directory, count);
  } else if (std::strchr(directory, ':') != nullptr && std::strchr(directory, ':') != directory + 1) {
    TraceLine(kTraceLoad, "directory %s cannot be listed (the directories of QorDictionaryPath are separated by ';')",
              directory);
  } else {
    TraceLine(kTraceLoad, "directory %s cannot be listed", directory);
  }
}

}  // namespace

void FreeDirectoryListing(char** listing, int count) {
  if (listing == nullptr) return;
  for (int i = 0; i < count; ++i) Free(listing[i]);
  Free(listing);
}

int ScanDirectory(const char* directory, DicoNameFilter filter, DicoNameOrder order, char*** result) {
  *result = nullptr;
  // The array of names is made for the first name that the filter accepts, so that a directory
  // that cannot be listed gives 0 whatever the memory.
  Listing listing = {filter, nullptr, 0, 0, false};
  const bool listed = Sys().listDirectory(directory, &OnEntry, &listing);
  if (Tracing(kTraceLoad)) TraceListing(directory, listed, listing.count);
  if (!listed || listing.outOfMemory || listing.count == 0) {
    FreeDirectoryListing(listing.names, listing.count);
    return listing.outOfMemory ? -1 : 0;
  }
  std::sort(listing.names, listing.names + listing.count,
            [order](const char* a, const char* b) { return order(a, b) < 0; });
  *result = listing.names;
  return listing.count;
}

}  // namespace qorts
