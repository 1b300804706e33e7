// Finding and reading the dictionary files of the directories that QorDictionaryPath lists.
#ifndef QORTS_DICTIONARY_DICTIONARY_LOADER_H
#define QORTS_DICTIONARY_DICTIONARY_LOADER_H

#include "QorSysTSPlatformTypes.h"
#include "dictionary/DicoStore.h"
#include "runtime/InternalExport.h"
#include "runtime/ThreadAnnotations.h"

namespace qorts {

class DicoLineHandler;

// The kind of a dictionary file by the ending of its name or path: 1 ".dicts", 2 ".iidts",
// 3 ".clsidts", 0 any other name (also the bare endings, which name no file).
enum DicoFileKind : int { kNotADicoFile = 0, kDictsFile = 1, kIidtsFile = 2, kClsidtsFile = 3 };
QORTS_INTERNAL int ClassifyDicoFile(const char* name);

typedef bool (*DicoNameFilter)(const char* name);
// Negative, zero or positive as strcmp.
typedef int (*DicoNameOrder)(const char* a, const char* b);

// Lists the entries of `directory` whose names `filter` accepts, sorted by `order`. Returns
// their number with *listing an array of that many names, each owned by the caller (free them
// with FreeDirectoryListing); 0 when the directory cannot be listed, -1 when memory runs out,
// *listing being null in both cases.
QORTS_INTERNAL int ScanDirectory(const char* directory, DicoNameFilter filter, DicoNameOrder order, char*** listing);
QORTS_INTERNAL void FreeDirectoryListing(char** listing, int count);

// Bytes of the line buffer of the reader: one read gives at most 2047 bytes of a line.
constexpr int kDicoLineBufferSize = 2048;
constexpr int kDicoMaxTokens = 5;

// Splits a line in place on spaces, tabs and line feeds, writing NULs over the separators, and
// stores the first five tokens in `tokens`; the rest of the line is dropped. Returns the count.
// `rest`, when given, is set to the sixth token's first byte, where the walk stopped, or null.
QORTS_INTERNAL int SplitDicoLine(char* line, char* tokens[kDicoMaxTokens], char** rest = nullptr);

// Writes the message of a dictionary file that cannot be opened: "Error : fopen on <path>" and
// perror's line for `error`, the path being directory + "/" + name, or name alone when directory
// is null.
QORTS_INTERNAL void ReportUnopenedFile(const char* directory, const char* name, int error);

// Reads a file line by line, handing the tokens of each line that holds any to `handler`.
// S_OK at the end of the file; E_FAIL for a null handler, a file that cannot be opened (its
// message written) or a line that the handler refuses, which ends the reading.
QORTS_INTERNAL HRESULT ReadDicoFile(const char* path, DicoLineHandler* handler) QORTS_REQUIRES(DicoMutex());

}  // namespace qorts

#endif  // QORTS_DICTIONARY_DICTIONARY_LOADER_H
