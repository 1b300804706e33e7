/// @file
/// The diagnostics interface: what the dictionary load read, what the dictionaries declare, and the
/// steps of an interface resolution, reported by the library's own code. It serves inspectors such
/// as the qordico program, and changes nothing of what the rest of the library does.
///
/// Everything here is plain C: structs, integers and callbacks. Strings and GUIDs handed out are
/// the library's pooled values, valid for the life of the process, unless a comment says that a
/// value is valid only during a callback.
#ifndef QORSYSTS_DIAGNOSTICS_H
#define QORSYSTS_DIAGNOSTICS_H

#include "QorSysTSExport.h"
#include "QorSysTSMetaClass.h"
#include "QorSysTSPlatformTypes.h"

extern "C" {

// ---- The dictionary load --------------------------------------------------------------------

/// The steps of a load, in the order in which it reports them.
enum QorSysTSDiagLoadStep {
  QorSysTSDiagLoadNoDirectoryList = 1,  ///< QorDictionaryPath is not defined: nothing is read
  QorSysTSDiagLoadBegin = 2,            ///< `directory`: the whole directory list
  QorSysTSDiagLoadDirectory = 3,        ///< `directory` listed; `count` dictionary files (0: none or
                                        /// it cannot be listed, -1: out of memory)
  QorSysTSDiagLoadFileSkipped = 4,      ///< `file` of `directory` skipped: an earlier directory has it
  QorSysTSDiagLoadFileNotOpened = 5,    ///< `file` (a path) cannot be opened; with `directory` set,
                                        /// `file` is a name of it, not opened for want of memory
  QorSysTSDiagLoadFileRead = 6,         ///< `file` read: `count` lines; `line` the refused line, or 0
  QorSysTSDiagLoadLineRefused = 7,      ///< line `line` of `file` refused; the rest of it is not read
  QorSysTSDiagLoadConflict = 8,         ///< line `line` of `file` disagrees with an earlier declaration
                                        /// (or found no memory); the earlier one stays. `reason`
                                        /// the line's kind, as for Declared
  QorSysTSDiagLoadEnd = 9,              ///< every file is read
  /// The steps of a line, reported as the reader meets it; `file` is the path.
  QorSysTSDiagLoadLine = 10,            ///< line `line` of `file`: `count` tokens in `tokens`, as the
                                        /// reader split them and hands them to the line's handler
  QorSysTSDiagLoadTokenDropped = 11,    ///< `text` is token number `position` (6 or more) of the
                                        /// line: the reader keeps five and drops the rest
  QorSysTSDiagLoadGuidByte = 12,        ///< the identifier `text` holds byte `position` (0 is the
                                        /// '{') otherwise than written: `reason` says how
  QorSysTSDiagLoadDeclared = 13,        ///< the line declares, or adds to, a pair (`className`,
                                        /// `interfaceName`), a class (`className`) or an interface
                                        /// (`interfaceName`), as `reason` says; `text` the library
                                        /// as written, or null
  QorSysTSDiagLoadDeclarationIgnored = 14,  ///< the line is accepted, but `text` declares nothing
                                        /// (`reason`); `earlierFile`, `earlierLine`: what stays
  QorSysTSDiagLoadNoIdentifier = 15,    ///< the pair (`className`, `interfaceName`) declared at
                                        /// `file` line `line`: its interface (or class, `reason`)
                                        /// has no identifier when the load ends
  QorSysTSDiagLoadRestNotRead = 16,     ///< `file` is not read after its refused line `line`
};

/// What `reason` tells, by step.
enum QorSysTSDiagLoadReason {
  QorSysTSDiagSkippedEarlierDirectory = 1,  ///< FileSkipped: an earlier directory has the name
                                            /// (`earlierFile`, when it was opened)
  QorSysTSDiagSkippedNameLost = 2,          ///< FileSkipped: an earlier file of that name went
                                            /// unread for want of memory
  QorSysTSDiagGuidNotHex = 1,               ///< GuidByte: no hexadecimal digit: read as 0
  QorSysTSDiagGuidNoHyphen = 2,             ///< GuidByte: a hyphen's place holds another byte
  QorSysTSDiagDeclaredPair = 1,             ///< Declared, Conflict: a .dicts line
  QorSysTSDiagDeclaredClass = 2,            ///< Declared, Conflict: a .clsidts line
  QorSysTSDiagDeclaredInterface = 3,        ///< Declared, Conflict: an .iidts line
  QorSysTSDiagIgnoredKeywordPair = 1,       ///< DeclarationIgnored: `text` is the keyword of a
                                            /// second pair, which the reader dropped
  QorSysTSDiagIgnoredLibrary = 2,           ///< DeclarationIgnored: the class was declared first
                                            /// without a library, which it keeps
  QorSysTSDiagNoInterfaceId = 1,            ///< NoIdentifier: the interface has none
  QorSysTSDiagNoClassId = 2,                ///< NoIdentifier: the class has none
};

/// One step of a load, as QorSysTSDiagLoadDictionaries reports it.
typedef struct QorSysTSDiagLoadEvent {
  int step;               ///< a QorSysTSDiagLoadStep
  const char* directory;  ///< valid only during the callback; null where the step has none
  const char* file;       ///< a file name or path, valid only during the callback; or null
  int line;               ///< a line number from 1, or 0
  int count;              ///< Directory: files; FileRead: lines; Line: tokens
  /// Set by the steps that name them, else null or 0. Texts are valid only during the callback.
  const char* const* tokens;  ///< Line: the line's tokens
  const char* text;           ///< TokenDropped, GuidByte, Declared, DeclarationIgnored: see the steps
  int position;               ///< TokenDropped: the token's number; GuidByte: the byte's
  int reason;                 ///< a QorSysTSDiagLoadReason of the step
  const char* className;      ///< Declared, Conflict, NoIdentifier
  const char* interfaceName;  ///< Declared, Conflict, NoIdentifier
  const char* earlierFile;    ///< Conflict, DeclarationIgnored, FileSkipped: where the declaration
  int earlierLine;            ///< (or file) that stays was read; null when not in this load's files
} QorSysTSDiagLoadEvent;

/// Called on the loading thread while the load holds the dictionary mutex: the callback may call
/// the QorSysTSDiagForEach... functions, but must not load libraries or create meta objects.
typedef void (*QorSysTSDiagLoadCallback)(const QorSysTSDiagLoadEvent* event, void* context);

/// What one load read. `entries`, `classes` and `interfaces` count what the load added to the
/// entry store, the class identifier table and the interface identifier table.
typedef struct QorSysTSDiagLoadSummary {
  int directories;     ///< directories of the list, each occurrence counted
  int filesRead;       ///< files opened and read (to the end or to a refused line)
  int filesSkipped;    ///< files not read because an earlier directory has one of the same name
  int filesNotOpened;  ///< files that could not be opened
  int lines;           ///< lines read, comments and blank lines included
  int entries;         ///< entries added to the entry store
  int classes;         ///< records added to the class identifier table
  int interfaces;      ///< records added to the interface identifier table
  int refusedLines;    ///< lines refused (the rest of each such file is not read)
  int conflicts;       ///< declarations that disagreed with an earlier one
} QorSysTSDiagLoadSummary;

/// Reads the dictionaries of QorDictionaryPath as the first request of the process does, with the
/// same messages on the standard error stream, reporting each step. Only the calling thread's load
/// is observed. Takes the dictionary mutex for the whole load, and again to end its observation:
/// other threads may use the library, and load, while it runs and as it returns.
/// @param callback gets each step; may be null.
/// @param context passed to the callback.
/// @param summary gets the counts (zeroed first); may be null.
/// @return 1 when this call read them; 0 when they had been read before (nothing is read or counted
///         then); -1 when QorDictionaryPath is not defined (the library's message is written and a
///         later request tries again); -2 when another diagnostics call of this kind runs at the
///         same time.
QORTS_API int QorSysTSDiagLoadDictionaries(QorSysTSDiagLoadCallback callback, void* context,
                                           QorSysTSDiagLoadSummary* summary);

// ---- What the dictionaries and registrations hold -------------------------------------------

/// One entry of the entry store: a class and interface pair. Null fields are not (yet) known.
typedef struct QorSysTSDiagEntry {
  const char* className;      ///< the class
  const char* interfaceName;  ///< the interface; "MetaObject" and "CreateInterface" name registrations
  const char* libraryName;    ///< as the store keeps it: without a leading "lib"
  const char* leafInterface;  ///< the value of ITFLEAF
  const char* extendedBy;     ///< the value of EXTENDED_BY
  const GUID* classId;        ///< set once the pair is linked by identifiers
  const GUID* interfaceId;    ///< set once the pair is linked by identifiers
  int hasFunction;            ///< 1 when a creator, a creation function or a meta object is linked
} QorSysTSDiagEntry;

/// One record of the class identifier table (a ".clsidts" line).
typedef struct QorSysTSDiagClass {
  const GUID* classId;      ///< the class identifier
  const char* className;    ///< the class name
  const char* libraryName;  ///< whole, as the CLSID dictionary gives it, or null
} QorSysTSDiagClass;

/// One record of the interface identifier table (an ".iidts" line).
typedef struct QorSysTSDiagInterface {
  const GUID* interfaceId;    ///< the interface identifier
  const char* interfaceName;  ///< the interface name
} QorSysTSDiagInterface;

/// Called by QorSysTSDiagForEachEntry with each entry (valid during the call) and the caller's context.
typedef void (*QorSysTSDiagEntryCallback)(const QorSysTSDiagEntry* entry, void* context);
/// Called by QorSysTSDiagForEachClass with each record and the caller's context.
typedef void (*QorSysTSDiagClassCallback)(const QorSysTSDiagClass* record, void* context);
/// Called by QorSysTSDiagForEachInterface with each record and the caller's context.
typedef void (*QorSysTSDiagInterfaceCallback)(const QorSysTSDiagInterface* record, void* context);

/// Calls `callback` once for each entry of the store (every entry reachable by names), in the
/// order in which the entries were linked by names. Does not read the dictionaries. The entries are
/// gathered under the dictionary mutex and handed out after it is released; the callback may call
/// the library.
/// @param callback gets each entry.
/// @param context passed to the callback.
/// @return how many there were; -1: no memory for the snapshot.
QORTS_API int QorSysTSDiagForEachEntry(QorSysTSDiagEntryCallback callback, void* context);
/// Calls `callback` once for each record of the class identifier table, in the order added. Does
/// not read the dictionaries; walks the table without a lock. The callback may call the library.
/// @param callback gets each record.
/// @param context passed to the callback.
/// @return how many there were.
QORTS_API int QorSysTSDiagForEachClass(QorSysTSDiagClassCallback callback, void* context);
/// Calls `callback` once for each record of the interface identifier table, in the order added.
/// Does not read the dictionaries; walks the table without a lock. The callback may call the
/// library.
/// @param callback gets each record.
/// @param context passed to the callback.
/// @return how many there were.
QORTS_API int QorSysTSDiagForEachInterface(QorSysTSDiagInterfaceCallback callback, void* context);

/// The entry of (className, interfaceName). Reads the dictionaries first when they have not been
/// read. Takes the dictionary mutex.
/// @param className, interfaceName the pair.
/// @param out gets the entry; zeroed when there is none.
/// @return 1 found, 0 not.
QORTS_API int QorSysTSDiagFindEntry(const char* className, const char* interfaceName, QorSysTSDiagEntry* out);

// ---- Names, identifiers, meta objects and libraries -----------------------------------------

/// Where an interface's name or identifier comes from.
enum QorSysTSDiagNameSource {
  QorSysTSDiagNameUnknown = 0,         ///< nothing names the interface
  QorSysTSDiagNameFromMetaObject = 1,  ///< the meta object whose class identifier is the IID
  QorSysTSDiagNameFromIidTable = 2,    ///< the IID dictionaries
  QorSysTSDiagNameFromRegistry = 3,    ///< the platform's interface registry (Windows only)
};

/// The name that the interface resolution gives `iid`. Reads the dictionaries first when they
/// have not been read.
/// @param iid the interface identifier.
/// @param source gets a QorSysTSDiagNameSource; may be null.
/// @return the name, or null when none.
QORTS_API const char* QorSysTSDiagInterfaceName(const GUID* iid, int* source);

/// The identifier of an interface name: the class identifier of the meta object of that name,
/// else the IID dictionaries' identifier. Reads the dictionaries first when they have not been read.
/// @param interfaceName the name.
/// @param out gets the identifier.
/// @param source gets a QorSysTSDiagNameSource; may be null.
/// @return 1 with *out and *source filled, 0 when neither knows the name.
QORTS_API int QorSysTSDiagInterfaceId(const char* interfaceName, GUID* out, int* source);

/// The meta object registered under (className, "MetaObject"): a class has one once its library
/// has run its static initialisation. Never reads the dictionaries.
/// @param className the class name.
/// @return the meta object, or null.
QORTS_API QorSysTSMetaClass* QorSysTSDiagFindMetaObject(const char* className);

/// The kind of a meta object.
/// @param meta the meta object.
/// @return TypeImplementation, TypeCachedExtension or TypeTransientExtension for the library's own
///         implementation and extension meta objects, 0 for its basic ones, -1 for a meta object of a
///         client's own meta class (or null).
QORTS_API int QorSysTSDiagMetaObjectKind(QorSysTSMetaClass* meta);

/// Whether `extension` is an extension meta object that lists `className` among the classes it
/// extends. Takes the extension's list mutex.
/// @param extension the meta object.
/// @param className the class name.
/// @return 1 or 0.
QORTS_API int QorSysTSDiagExtendsClass(QorSysTSMetaClass* extension, const char* className);

/// The file name that a library base name gives on this platform ("Foo" and "libFoo" give
/// "libFoo.so" on POSIX, "Foo.dll" on Windows): the name asked of the dynamic loader.
/// @param baseName the base name.
/// @param buffer gets the file name, NUL-terminated.
/// @param size the buffer's size.
/// @return its length; -1 when the base name names no library (null, empty or holding a path
///         separator); -2 when it does not fit.
QORTS_API int QorSysTSDiagLibraryFileName(const char* baseName, char* buffer, int size);

/// Whether the library of that base name was loaded by the library's loader; never loads.
/// @param baseName the base name.
/// @return 1 or 0.
QORTS_API int QorSysTSDiagLibraryLoaded(const char* baseName);

/// Loads the library of that base name the way the resolution does, which runs its static
/// initialisation (its meta objects and registrations) on this thread.
/// @param baseName the base name.
/// @return 1 loaded, 0 it cannot be (QorSysTSDiagLastLoadError says why).
QORTS_API int QorSysTSDiagLoadLibrary(const char* baseName);

/// Whether `symbol` is found in the library of that base name, loading the library when needed
/// (which runs its initialisation). A symbol of another library that it links against is not its.
/// @param baseName the base name.
/// @param symbol the symbol.
/// @return 1 found, else 0.
QORTS_API int QorSysTSDiagFindSymbol(const char* baseName, const char* symbol);

/// Where the creation function registered under (className, "CreateInterface") lies: the file name
/// (without its directory) of the library or program that holds it. Never reads the dictionaries;
/// takes the dictionary mutex.
/// @param className the class name.
/// @param buffer gets the file name, NUL-terminated.
/// @param size the buffer's size.
/// @return 1 when it lies in the library that the dictionaries' CreateInterface line of that name
///         gives (or no line names one); 2 when it lies in another (a plug-in's helper library or the
///         host may register a name on purpose); 0 when no function is registered or the loader
///         cannot tell where it lies; -2 when the name does not fit.
QORTS_API int QorSysTSDiagRegistrationLibrary(const char* className, char* buffer, int size);

/// The loader's own text for the calling thread's last library load that failed in the loader
/// (dlerror on POSIX, the system message on Windows).
/// @return the text, valid on this thread until its next failed load; null when none has failed on
///         this thread.
QORTS_API const char* QorSysTSDiagLastLoadError(void);

// ---- The symbols looked up in client libraries ------------------------------------------

/// The kinds of symbol that QorSysTSDiagComposeSymbol composes.
enum QorSysTSDiagSymbolKind {
  QorSysTSDiagCreatorSymbol = 1,   ///< an interface creator: `first` the interface part (the leaf
                                   /// interface where ITFLEAF applies), `second` the class part
                                   /// (the extending class where EXTENDED_BY applies)
  QorSysTSDiagCreationSymbol = 2,  ///< the creation function of the name `first`; `second` unused
};

/// The symbol that the library composes and looks up.
/// @param kind a QorSysTSDiagSymbolKind.
/// @param first, second the parts, as the kind says.
/// @param buffer gets the symbol, NUL-terminated.
/// @param size the buffer's size.
/// @return its length; -1 when a part is missing or the kind unknown; -2 when it does not fit (or
///         no memory).
QORTS_API int QorSysTSDiagComposeSymbol(int kind, const char* first, const char* second, char* buffer, int size);

/// What the dictionaries and the loaded libraries answer for a pair by names, up to the symbol
/// lookup; nothing found is called.
typedef struct QorSysTSDiagPairAnswer {
  int hasEntry;           ///< 1 when the dictionaries or a registration declare the pair
  QorSysTSDiagEntry entry;  ///< the pair's entry, when `hasEntry`
  int interfaceKnown;     ///< 1 when the interface has an identifier (a meta object or an IID line)
  int registered;         ///< "CreateInterface": 1 when a creation function is registered
  int leafOutcome;        ///< a QorSysTSDiagLeafOutcome; 0 when the entry names no leaf interface
  int extensionOutcome;   ///< a QorSysTSDiagExtensionOutcome; 0 when not tested
  const char* symbol;     ///< the composed symbol, or null when it is not looked up; valid on this
                          ///< thread until its next call of QorSysTSDiagResolveByNames
  int libraryLoaded;      ///< 1 when the entry's library is loaded on return
  int symbolFound;        ///< 1 found, 0 not found, -1 not looked up
} QorSysTSDiagPairAnswer;

/// Answers (className, interfaceName) with the rules of the resolution: the entry by names, the
/// ITFLEAF and EXTENDED_BY tests (loading the entry's library to make a missing extension meta
/// object, as the resolution does), the composed symbol and its lookup, which loads the library.
/// With interfaceName "CreateInterface" it answers creation by name instead: a registration
/// answers; else the creation function's symbol is looked up in the entry's library, and when it
/// is not found, a registration that the lookup's load made answers (`registered`). Nothing found
/// is called, nothing is cached. Reads the dictionaries first when they have not been read.
/// @param className, interfaceName the pair.
/// @param out gets the answer.
/// @return 1 when a creator (or creation function) is found; 0 when none would be; -1 for want of
///         memory or a null name.
QORTS_API int QorSysTSDiagResolveByNames(const char* className, const char* interfaceName, QorSysTSDiagPairAnswer* out);

/// The library's version, as QORTS_VERSION_STRING of the QorSysTSVersion.h that it was built with.
/// @param major, minor, patch get its parts; each may be null.
/// @return "MAJOR.MINOR.PATCH".
QORTS_API const char* QorSysTSDiagLibraryVersion(int* major, int* minor, int* patch);

// ---- The objects alive ----------------------------------------------------------------------

/// One live object, as the table held it when the snapshot was taken.
typedef struct QorSysTSDiagLiveObject {
  const void* address;    ///< for identification only: the object may have ended since
  const char* className;  ///< the class as learnt, pooled; null when the object was never asked
  long long birth;        ///< its place in the order of births, from 1 (see QorSysTSDiagRefCheckpoint)
} QorSysTSDiagLiveObject;

/// Called after the table's lock is released, with a record valid only during the callback (and
/// the caller's context); the callback may call the library, and call objects that it knows to be
/// alive.
typedef void (*QorSysTSDiagLiveObjectCallback)(const QorSysTSDiagLiveObject* object, void* context);

/// While the reference trace or the guard is on (QorSysTSTrace=refs or guard), the library keeps a
/// table of the objects derived from QorSysTSBaseUnknown that are alive, with the class that it
/// learnt of each at its AddRef, Release or QueryInterface; objects made before the switch was read
/// are not in it. This calls `callback` once for each object alive, in order of birth, from a
/// snapshot taken under the table's lock; nothing in any object is called.
/// @param callback gets each object; may be null.
/// @param context passed to the callback.
/// @return the number of objects; -2 when there is no memory for the snapshot, -1 when neither
///         switch is on (nothing is called then).
QORTS_API int QorSysTSDiagForEachLiveObject(QorSysTSDiagLiveObjectCallback callback, void* context);

/// A number for QorSysTSDiagForEachLiveObjectSince: the objects born after this call have a
/// greater birth.
/// @return the checkpoint; -1 when neither switch is on.
QORTS_API long long QorSysTSDiagRefCheckpoint(void);

/// As QorSysTSDiagForEachLiveObject, for the objects born after `checkpoint` only.
/// @param checkpoint a number from QorSysTSDiagRefCheckpoint.
/// @param callback gets each object; may be null.
/// @param context passed to the callback.
/// @return as QorSysTSDiagForEachLiveObject.
QORTS_API int QorSysTSDiagForEachLiveObjectSince(long long checkpoint, QorSysTSDiagLiveObjectCallback callback,
                                                 void* context);

/// Writes the reference trace's table of the classes with live objects (the one written at exit)
/// where the trace writes, now; objects whose class was never learnt are counted under "(class not
/// known)". No object is called.
/// @return 0; -2 when there is no memory for the table's copy (a line says so); -1 when neither
///         switch is on (nothing is written).
QORTS_API int QorSysTSDiagWriteRefReport(void);

// ---- The steps of an interface resolution ---------------------------------------------------

/// The steps, in the order in which a resolution reports them; it ends at the first that fails.
enum QorSysTSDiagResolutionStep {
  QorSysTSDiagCacheHit = 1,        ///< the meta object's cache answered (`found`); nothing follows
  QorSysTSDiagCacheMiss = 2,       ///< nothing cached: the dictionaries are asked
  QorSysTSDiagEntryById = 3,       ///< the entry linked under (class id, iid), if any; `outcome` 1
                                   /// when its creator ends the resolution, 2 when the entry is
                                   /// another class's that has the same class id (not used)
  QorSysTSDiagInterfaceNamed = 4,  ///< `text` the interface's name (null: unknown); `outcome` a
                                   /// QorSysTSDiagNameSource
  QorSysTSDiagEntryByName = 5,     ///< the entry of (class name, interface name `text`), if any
  QorSysTSDiagLeafTest = 6,        ///< `text` the leaf interface; `outcome` a QorSysTSDiagLeafOutcome
  QorSysTSDiagExtensionTest = 7,   ///< `text` the extending class; `outcome` a
                                   /// QorSysTSDiagExtensionOutcome
  QorSysTSDiagLibrary = 8,         ///< `text` the library's file name (null: it names none), before
                                   /// the symbol is looked up, which loads the library if needed
  QorSysTSDiagSymbol = 9,          ///< `text` the composed symbol; `found` whether the library has it
  QorSysTSDiagResult = 10,         ///< the dictionaries' answer for this class: `found`
  QorSysTSDiagAskBase = 11,        ///< nothing found: the base class `text` is asked next
  QorSysTSDiagCached = 12,         ///< the answer (`found`) was cached (`outcome` 1) or not (0)
};

/// What the ITFLEAF test of a pair found.
enum QorSysTSDiagLeafOutcome {
  QorSysTSDiagLeafPassed = 1,        ///< the leaf's meta object is a kind of the interface
  QorSysTSDiagLeafNoMetaObject = 2,  ///< the leaf interface has no meta object
  QorSysTSDiagLeafNotAKind = 3,      ///< its meta object is no kind of the interface
};

/// What the EXTENDED_BY test of a pair found.
enum QorSysTSDiagExtensionOutcome {
  QorSysTSDiagExtensionPassed = 1,           ///< the extension lists the class
  QorSysTSDiagExtensionPassedAfterLoad = 2,  ///< the same, once the entry's library was loaded
  QorSysTSDiagExtensionLoadFailed = 3,       ///< no meta object, and the library did not load
  QorSysTSDiagExtensionStillMissing = 4,     ///< the library loaded but made no such meta object
  QorSysTSDiagExtensionNotAnExtension = 5,   ///< its meta object is not an extension class
  QorSysTSDiagExtensionNotListed = 6,        ///< the extension does not list the class
};

/// One step of a resolution, as QorSysTSDiagExplainResolution reports it.
typedef struct QorSysTSDiagResolutionEvent {
  int step;               ///< a QorSysTSDiagResolutionStep
  const char* className;  ///< the class whose meta object resolves (the base class after AskBase)
  const GUID* iid;        ///< the identifier asked for
  const char* text;       ///< see the steps; valid only during the callback
  int outcome;            ///< see the steps
  int found;              ///< CacheHit, Symbol, Result, Cached: 1 when there is a creator
  int hasEntry;           ///< 1 when `entry` holds the step's entry: the one found (EntryById,
                          /// EntryByName) or the one tested (LeafTest, ExtensionTest, Symbol)
  QorSysTSDiagEntry entry;  ///< the step's entry, when `hasEntry`
} QorSysTSDiagResolutionEvent;

/// The library's one sentence for `outcome` of resolution step `step`. The sentence names none of
/// the names involved; the trace writes it too. It is no specified message: its words may change.
/// @param step a QorSysTSDiagResolutionStep.
/// @param outcome the event's `outcome` for EntryById (0 none, 1 answers, 2 another class's),
///        InterfaceNamed (a QorSysTSDiagNameSource), LeafTest (a QorSysTSDiagLeafOutcome),
///        ExtensionTest (a QorSysTSDiagExtensionOutcome) and Cached; its `found` for CacheHit,
///        Symbol and Result; its `hasEntry` for EntryByName; 1 when `text` is set for Library;
///        0 for CacheMiss and AskBase.
/// @return the sentence, valid for the life of the process; null for an unknown step or outcome.
QORTS_API const char* QorSysTSDiagOutcomeText(int step, int outcome);

/// The name nearest to `name` by edits of single bytes, when it is near (at most 2 edits, or a
/// tenth of the length of `name` when that is more) and is not `name` itself; the first of equally
/// near ones. The library's own search, which its trace uses too.
/// @param name the name.
/// @param candidates the names searched; null ones are passed over.
/// @param count their number.
/// @return the index of the nearest in `candidates`; -1 when none is near, or for want of memory.
QORTS_API int QorSysTSDiagNearestName(const char* name, const char* const* candidates, int count);

/// Called on the resolving thread with no lock of the meta object or of the dictionary held; it
/// must not ask for interfaces itself.
typedef void (*QorSysTSDiagResolutionCallback)(const QorSysTSDiagResolutionEvent* event, void* context);

/// Asks the meta object of `className` for the creator of `iid` exactly as QueryInterface does
/// (its cache, then the dictionaries, then its base class; the answer is cached as usual) and
/// reports every step of this thread's resolution; the creator found is not called and no object
/// is involved. The resolution may load libraries, which runs their initialisation.
/// @param className the class.
/// @param iid the interface identifier.
/// @param callback gets each step.
/// @param context passed to the callback.
/// @return 1 when a creator is found; 0 when none; -1 when the class has no meta object; -2 when its
///         meta object is not one of the library's implementation or extension meta objects (nothing
///         is resolved); -3 when another diagnostics call of this kind runs at the same time.
QORTS_API int QorSysTSDiagExplainResolution(const char* className, const GUID* iid,
                                            QorSysTSDiagResolutionCallback callback, void* context);

}  // extern "C"

#endif  // QORSYSTS_DIAGNOSTICS_H
