// The file names that one dictionary load has met, so that the first directory holding a name
// is the only one whose file of that name is read.
#ifndef QORTS_DICTIONARY_SEEN_FILE_SET_H
#define QORTS_DICTIONARY_SEEN_FILE_SET_H

#include "pools/IndexedArray.h"
#include "runtime/InternalExport.h"

namespace qorts {

class QORTS_INTERNAL SeenFileSet {
 public:
  SeenFileSet() = default;
  ~SeenFileSet();
  SeenFileSet(const SeenFileSet&) = delete;
  SeenFileSet& operator=(const SeenFileSet&) = delete;

  // True when the name (case included) is in the set; otherwise adds it and returns false, with
  // `remembered` false when there was no memory to add it (the caller must not treat the name as
  // new, or a later directory's file of that name would be read as well).
  bool AlreadySeen(const char* name, bool& remembered);

 private:
  // Pooled, so equal names are one address; found by that address.
  using Names = IndexedArray<const char*, false>;
  Names names_;
};

}  // namespace qorts

#endif  // QORTS_DICTIONARY_SEEN_FILE_SET_H
