// The loaded object (the program or a library) that holds an address, read from the objects' own
// program headers and dynamic symbol tables. dl_iterate_phdr takes only the short lock that
// guards the list of loaded objects, never the loader's lock that dlopen holds while a library's
// initialisers run (dladdr takes that one): a thread that waits for such an initialiser, directly
// or through a lock that the initialiser waits for, can still be named and can still name others.
#ifndef QORTS_RUNTIME_POSIX_LOADED_OBJECT_H
#define QORTS_RUNTIME_POSIX_LOADED_OBJECT_H

namespace qorts {

// The object that holds `address` in one of its loaded segments: true, with its file name (the
// program's as it was started) in `file` and, when `symbol` is given, the name of the symbol
// that the object exports at exactly that address (null when none) in `symbol`. Both names live
// as long as the object.
bool FindLoadedObject(const void* address, const char** file, const char** symbol);

}  // namespace qorts

#endif  // QORTS_RUNTIME_POSIX_LOADED_OBJECT_H
