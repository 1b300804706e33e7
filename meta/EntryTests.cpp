// The ITFLEAF and EXTENDED_BY tests of a dictionary entry.
#include "meta/EntryTests.h"

#include "dictionary/Dictionary.h"
#include "meta/ExtensionMetaClass.h"
#include "meta/ResolutionObserver.h"

namespace qorts {

// Both tests look a meta object up by name and give each way of failing its own outcome, which the
// resolution reports before it gives up on the entry.
int TestLeafInterface(const char* leaf, const GUID& iid) {
  QorSysTSMetaClass* leafMeta = FindMetaObject(leaf);
  if (leafMeta == nullptr) return kLeafNoMetaObject;
  return leafMeta->IsAKindOfId(iid) ? kLeafPassed : kLeafNotAKind;
}

int TestExtendingClass(const char* extendedBy, const char* libraryName, const char* pooledClassName) {
  QorSysTSMetaClass* extMeta = FindMetaObject(extendedBy);
  BasicMetaClass* basic = extMeta != nullptr ? extMeta->AsBasicMetaClass() : nullptr;
  int outcome = kExtensionPassed;
  // A meta object without a basic view counts as missing too, so it also leads to the load.
  if (basic == nullptr) {
    if (libraryName == nullptr || LoadClientLibrary(libraryName) == nullptr) {
      return kExtensionLoadFailed;
    }
    // The load yields only the library, so the name must be looked up again.
    extMeta = FindMetaObject(extendedBy);
    basic = extMeta != nullptr ? extMeta->AsBasicMetaClass() : nullptr;
    if (basic == nullptr) return kExtensionStillMissing;
    outcome = kExtensionPassedAfterLoad;
  }
  ExtensionMetaClass* extension = basic->AsExtensionMetaClass();
  if (extension == nullptr) return kExtensionNotAnExtension;
  // Names match by address: an unpooled copy of a listed name would give kExtensionNotListed, even
  // after a successful load.
  return extension->ContainsExtendedClass(pooledClassName) ? outcome : kExtensionNotListed;
}

CreatorNames ChooseCreatorNames(const char* leaf, const char* extendedBy, const char* libraryName,
                                const char* interfaceName, const GUID& iid, const char* pooledClassName,
                                const CreatorTestReport* report) {
  CreatorNames names;
  names.interfacePart = interfaceName;
  names.classPart = pooledClassName;
  if (leaf != nullptr) {
    names.leafOutcome = TestLeafInterface(leaf, iid);
    if (report != nullptr) report->LeafTested(leaf, names.leafOutcome);
    if (names.leafOutcome != kLeafPassed) return names;
    names.interfacePart = leaf;
  }
  if (extendedBy != nullptr) {
    names.extensionOutcome = TestExtendingClass(extendedBy, libraryName, pooledClassName);
    if (report != nullptr) report->ExtensionTested(extendedBy, names.extensionOutcome);
    if (names.extensionOutcome != kExtensionPassed && names.extensionOutcome != kExtensionPassedAfterLoad) {
      return names;
    }
    names.classPart = extendedBy;
  }
  names.chosen = true;
  return names;
}

}  // namespace qorts
