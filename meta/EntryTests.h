// The two tests of a dictionary entry that decide the name of its creator: ITFLEAF and
// EXTENDED_BY. The resolution and the diagnostics' answers by names both run these.
#ifndef QORTS_META_ENTRY_TESTS_H
#define QORTS_META_ENTRY_TESTS_H

#include "QorSysTSPlatformTypes.h"
#include "runtime/InternalExport.h"

namespace qorts {

// The leaf interface names the creator when its meta object is a kind of `iid`; that meta object
// must exist already: nothing is read or loaded for it. A LeafOutcome.
QORTS_INTERNAL int TestLeafInterface(const char* leaf, const GUID& iid);

// The extending class names the creator when its meta object lists the class of pooled name
// `pooledClassName`; a missing meta object is made by loading `libraryName` (may be null), with
// no lock of this library held. An ExtensionOutcome.
QORTS_INTERNAL int TestExtendingClass(const char* extendedBy, const char* libraryName, const char* pooledClassName);

// The names that a creator's symbol is composed of (ComposeSymbol), as the entry's tests choose
// them: the leaf interface when the leaf test passes, else the interface; the extending class
// when the extension test passes, else the class. `chosen` is false when a test failed, which
// ends the resolution without a symbol.
struct CreatorNames {
  const char* interfacePart = nullptr;
  const char* classPart = nullptr;
  int leafOutcome = 0;       // a LeafOutcome; 0 when the entry names no leaf interface
  int extensionOutcome = 0;  // an ExtensionOutcome; 0 when not tested
  bool chosen = false;
};

// Told each test's outcome as it ends, before the next test runs (which may load a library).
class QORTS_INTERNAL CreatorTestReport {
 public:
  virtual void LeafTested(const char* leaf, int outcome) const = 0;
  virtual void ExtensionTested(const char* extendedBy, int outcome) const = 0;

 protected:
  ~CreatorTestReport() = default;
};

// The one home of the choice: the leaf test, then (when it passed or did not apply) the extension
// test, for the entry's `leaf`, `extendedBy` and `libraryName` (each may be null), the interface
// `interfaceName` of identifier `iid` and the class of pooled name `pooledClassName`.
QORTS_INTERNAL CreatorNames ChooseCreatorNames(const char* leaf, const char* extendedBy, const char* libraryName,
                                               const char* interfaceName, const GUID& iid,
                                               const char* pooledClassName, const CreatorTestReport* report);

}  // namespace qorts

#endif  // QORTS_META_ENTRY_TESTS_H
