// The handlers of the three dictionary line formats, called by the dictionary reader with the
// tokens of each line.
#ifndef QORTS_DICTIONARY_DICO_LINE_HANDLER_H
#define QORTS_DICTIONARY_DICO_LINE_HANDLER_H

#include <cstdint>

#include "QorSysTSPlatformTypes.h"
#include "dictionary/DicoStore.h"
#include "runtime/InternalExport.h"
#include "runtime/ThreadAnnotations.h"

namespace qorts {

// How many lines the reader reads ahead of the line that it hands over (see LineAhead): at a
// million entries a hint one line ahead comes too late for memory to answer; four lines ahead
// hide most of the wait, and more gain nothing.
constexpr int kDicoLinesAhead = 4;

// One line of a dictionary file. `tokens` holds five pointers of which the first `count` (1 to
// 5) point to the line's tokens; they live only during the call. `path` is the file's path and
// `line` the line number, from 1. A negative result stops the reading of the file.
class QORTS_INTERNAL DicoLineHandler {
 public:
  virtual HRESULT HandleLine(char** tokens, int count, const char* path, int line) QORTS_REQUIRES(DicoMutex()) = 0;
  // The tokens of a line that the reader has just read, told kDicoLinesAhead lines before it hands
  // that line over (fewer at a file's end): a hint that changes nothing (the tokens live until
  // that line has been handled). Nothing by default.
  virtual void LineAhead(char** tokens, int count) QORTS_REQUIRES(DicoMutex()) {
    static_cast<void>(tokens);
    static_cast<void>(count);
  }
  // Told before each file is read, with its size in bytes where the opening learnt it (else -1):
  // a hint that changes nothing. Nothing by default.
  virtual void FileAhead(int64_t bytes) QORTS_REQUIRES(DicoMutex()) { static_cast<void>(bytes); }
  // An observed load only: the first (one or two) of the tokens that the reader dropped from the
  // line that it hands over next, told before it. Nothing by default.
  virtual void TokensDropped(char** tokens, int count, const char* path, int line) QORTS_REQUIRES(DicoMutex()) {
    static_cast<void>(tokens);
    static_cast<void>(count);
    static_cast<void>(path);
    static_cast<void>(line);
  }
  // Set by the reader for each file: whether the load is observed (DicoLoadObserved), so that a
  // handler reports the steps of its lines only then, at the cost of one test of a flag.
  void Observe(bool observed) { observed_ = observed; }

 protected:
  DicoLineHandler() = default;
  ~DicoLineHandler() = default;  // handlers are never deleted through the interface

  bool observed_ = false;
};

// The handlers keep no state but the reader's flag (and the ".dicts" handler the hashes of the
// lines told ahead); each writes its own messages for a line it refuses (E_FAIL).
// They run inside a dictionary load, under dicoMutex, which serialises their adds to the
// identifier tables.

// ".dicts": class, interface, library, then at most one keyword pair (ITFLEAF, EXTENDED_BY).
class QORTS_INTERNAL DictsLineHandler final : public DicoLineHandler {
 public:
  HRESULT HandleLine(char** tokens, int count, const char* path, int line) override QORTS_REQUIRES(DicoMutex());
  void LineAhead(char** tokens, int count) override QORTS_REQUIRES(DicoMutex());
  void TokensDropped(char** tokens, int count, const char* path, int line) override QORTS_REQUIRES(DicoMutex());
  void FileAhead(int64_t bytes) override QORTS_REQUIRES(DicoMutex());

 private:
  // The key hashed for a line told ahead whose tokens these are, or null.
  const NameKey* KeyOf(char** tokens) const;

  // The name keys of the lines told ahead and not handled yet, hashed once for the hint and the
  // add: keys_[told_] is the last one told.
  NameKey keys_[kDicoLinesAhead + 1];
  int told_ = 0;
  // The entry of the line added last, or null: its pooled names serve the next line's.
  const DicoEntry* lastEntry_ = nullptr;
};

// ".iidts": IID and interface name.
class QORTS_INTERNAL IidtsLineHandler final : public DicoLineHandler {
 public:
  HRESULT HandleLine(char** tokens, int count, const char* path, int line) override QORTS_REQUIRES(DicoMutex());
};

// ".clsidts": CLSID, class name and optionally the library.
class QORTS_INTERNAL ClsidtsLineHandler final : public DicoLineHandler {
 public:
  HRESULT HandleLine(char** tokens, int count, const char* path, int line) override QORTS_REQUIRES(DicoMutex());
};

}  // namespace qorts

#endif  // QORTS_DICTIONARY_DICO_LINE_HANDLER_H
