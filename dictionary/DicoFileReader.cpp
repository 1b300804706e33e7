// Reading one dictionary file: 2048-byte buffers, four lines read ahead of the handler, comment
// and blank lines skipped but counted, and at most five tokens per line handed to the file's
// handler.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "dictionary/DicoLineHandler.h"
#include "dictionary/DicoLoadObserver.h"
#include "dictionary/DictionaryLoader.h"
#include "runtime/NoInline.h"
#include "runtime/SysCalls.h"
#include "runtime/WaitWatch.h"

namespace qorts {
namespace {

constexpr size_t kStreamBufferSize = size_t{64} * 1024;
constexpr size_t kSmallestStreamBuffer = 1024;
// The buffers of the reader: the line that it hands over and the lines read ahead of it.
constexpr int kBuffers = kDicoLinesAhead + 1;

// What a byte is to the split, from a table: one load and one test a byte, the walk's only work.
enum : unsigned char { kTokenByte = 0, kSeparatorByte = 1, kEndByte = 2 };
struct ByteKinds {
  unsigned char kinds[256];
  constexpr ByteKinds() : kinds() {
    kinds[0] = kEndByte;
    kinds[static_cast<unsigned char>(' ')] = kSeparatorByte;
    kinds[static_cast<unsigned char>('\t')] = kSeparatorByte;
    kinds[static_cast<unsigned char>('\n')] = kSeparatorByte;
  }
};
constexpr ByteKinds kByteKinds;
unsigned char ByteKind(char c) { return kByteKinds.kinds[static_cast<unsigned char>(c)]; }
bool IsSeparator(char c) { return ByteKind(c) == kSeparatorByte; }

// A file's text through a buffer of the reader's own, handed out in the pieces that fgets gives:
// a piece ends after its line feed, after kDicoLineBufferSize - 1 bytes, or at the end of the
// file. The end, or a failed read, ends the pieces for good.
class FileText {
 public:
  FileText(TextFile file, char* buffer, size_t size) : file_(file), buffer_(buffer), size_(size) {}

  // The next piece into `line`, NUL-terminated, with its length (a NUL among its bytes counts as
  // one); false, with `line` untouched, when the file has ended.
  bool Read(char (&line)[kDicoLineBufferSize], size_t& length) {
    constexpr size_t kRoom = kDicoLineBufferSize - 1;
    length = 0;
    while (length < kRoom && (at_ < end_ || Fill())) {
      const char* from = buffer_ + at_;
      const size_t available = std::min(kRoom - length, end_ - at_);
      const auto* lineFeed = static_cast<const char*>(std::memchr(from, '\n', available));
      const size_t n = lineFeed != nullptr ? static_cast<size_t>(lineFeed - from) + 1 : available;
      std::memcpy(line + length, from, n);
      length += n;
      at_ += n;
      if (lineFeed != nullptr) break;
    }
    if (length == 0) return false;
    line[length] = '\0';
    return true;
  }

  // The next byte, left unread; EOF at the end.
  int Peek() { return at_ < end_ || Fill() ? static_cast<unsigned char>(buffer_[at_]) : EOF; }
  void Skip() { ++at_; }

 private:
  bool Fill() {
    if (ended_) return false;
    const intptr_t length = Sys().readTextFile(file_, buffer_, size_);
    ended_ = length <= 0;
    at_ = 0;
    end_ = ended_ ? 0 : static_cast<size_t>(length);
    return !ended_;
  }

  TextFile file_;
  char* buffer_;
  size_t size_;
  size_t at_ = 0;
  size_t end_ = 0;
  bool ended_ = false;
};

// Where the text mode keeps the carriage return of a CR LF line end, it is dropped here, so that
// lines read as they do where the text mode turns the pair into a line feed. A read that filled
// the buffer and ended in the carriage return has its line feed still unread: take it too, as
// that text mode would have delivered it in the same read. `length` is the piece's as read: a
// NUL among its bytes ends the line's text, and a pair behind it was never part of that text, so
// a piece that may end in the pair is measured once more (few pieces do: no strlen per line).
void DropLineEndCarriageReturn(char* line, size_t length, FileText& text) {
  constexpr size_t kFilled = kDicoLineBufferSize - 1;
  if (length >= 2 && line[length - 1] == '\n' && line[length - 2] == '\r') {
    if (std::strlen(line) != length) return;
    line[length - 2] = '\n';
    line[length - 1] = '\0';
  } else if (length == kFilled && line[length - 1] == '\r' && std::strlen(line) == length && text.Peek() == '\n') {
    text.Skip();
    line[length - 1] = '\n';
  }
}

bool IsComment(const char* line) { return line[0] == '#' || (line[0] == '/' && line[1] == '/'); }

// One piece of the file into the line buffer, its line-end carriage return dropped where the text
// mode keeps it. Null at the end of the file; otherwise the piece's text, and `endsLine` false
// when the piece filled the buffer before the line's line feed (the rest of that line comes with
// the next reads).
char* ReadPiece(char (&buffer)[kDicoLineBufferSize], FileText& text, bool dropCarriageReturn, bool& endsLine) {
  constexpr size_t kLast = kDicoLineBufferSize - 1;
  size_t length;
  if (!text.Read(buffer, length)) return nullptr;
  const bool filled = length == kLast;
  endsLine = !filled || buffer[kLast - 1] == '\n';
  if (dropCarriageReturn) {
    DropLineEndCarriageReturn(buffer, length, text);
    // A filled read that ended in the carriage return of a CR LF took its line feed along.
    if (filled && buffer[kLast - 1] == '\n') endsLine = true;
  }
  return buffer;
}

// A line split into its tokens, with its number.
struct Line {
  char* tokens[kDicoMaxTokens];
  int count;  // 0: no line
  int line;
  char* rest;  // the sixth token, which the split dropped with what follows it, or null
};

// An observed load's steps of a line, before its handler runs: its tokens, then each token that
// the split dropped, split here in place behind the five that the handler gets.
void ReportLine(DicoLineHandler* handler, const Line& pending, const char* path) QORTS_REQUIRES(DicoMutex()) {
  DicoLoadEvent event{DicoLoadStep::kLine, nullptr, path, pending.line, pending.count};
  event.tokens = pending.tokens;
  ReportDicoLoad(event);
  if (pending.rest == nullptr) return;
  char* dropped[2] = {};
  int count = 0;
  DicoLoadEvent drop{DicoLoadStep::kTokenDropped, nullptr, path, pending.line, 0};
  drop.position = kDicoMaxTokens;
  for (char* p = pending.rest; *p != '\0';) {
    char* token = p;
    while (*p != '\0' && !IsSeparator(*p)) ++p;
    if (*p != '\0') *p++ = '\0';
    if (count < 2) dropped[count++] = token;
    drop.text = token;
    ++drop.position;
    ReportDicoLoad(drop);
    while (*p != '\0' && IsSeparator(*p)) ++p;
  }
  handler->TokensDropped(dropped, count, path, pending.line);
}

// Hands the line to the handler; false when the handler refuses it, which stops the file.
bool Handle(DicoLineHandler* handler, Line& pending, const char* path, bool observed)
    QORTS_REQUIRES(DicoMutex()) {
  if (observed) ReportLine(handler, pending, path);
  if (handler->HandleLine(pending.tokens, pending.count, path, pending.line) >= 0) return true;
  ReportDicoLoad(DicoLoadStep::kLineRefused, nullptr, path, pending.line, 0);
  if (observed) ReportDicoLoad(DicoLoadStep::kRestNotRead, nullptr, path, pending.line, 0);
  return false;
}

}  // namespace

void ReportUnopenedFile(const char* directory, const char* name, int error) {
  // The path is written in two pieces, so that a path that could not be composed is named too.
  std::fprintf(stderr, "Error : fopen on %s%s%s\n--> ", directory != nullptr ? directory : "",
               directory != nullptr ? "/" : "", name);
  // perror may write past the stream's buffer (the Windows C runtime does): the prefix goes first.
  std::fflush(stderr);
  errno = error;
  std::perror("fopen()");
}

int SplitDicoLine(char* line, char* tokens[kDicoMaxTokens], char** rest) {
  if (rest != nullptr) *rest = nullptr;
  int count = 0;
  char* p = line;
  for (;;) {
    // The separators before a token become NULs; then the token is walked to its end.
    while (ByteKind(*p) == kSeparatorByte) *p++ = '\0';
    if (*p == '\0') return count;
    // A sixth token ends the walk: it and the rest of the line are dropped.
    if (count == kDicoMaxTokens) {
      if (rest != nullptr) *rest = p;
      return count;
    }
    tokens[count++] = p;
    while (ByteKind(*p) == kTokenByte) ++p;
  }
}

namespace {

// The line buffers of the ring below, kBuffers of kDicoLineBufferSize bytes each.
using LineBuffers = char (*)[kDicoLineBufferSize];
constexpr size_t kLineBuffersSize = sizeof(char[kBuffers][kDicoLineBufferSize]);

// The lines of an opened file, read through `text` into `buffers` and handed to the handler; the
// line number of the line that the handler refused, or 0, with the lines counted in `line`.
int ReadLines(const char* path, DicoLineHandler* handler, int64_t size, FileText& text, LineBuffers buffers, int& line)
    QORTS_REQUIRES(DicoMutex()) {
  constexpr bool dropCarriageReturn = kTextFileKeepsCarriageReturn;
  // The one test of the file whether its lines are reported.
  const bool observed = DicoLoadObserved();
  handler->Observe(observed);
  handler->FileAhead(size);
  // The reader keeps kDicoLinesAhead lines ahead of the handler, each in a buffer of its own, and
  // tells the handler a line's tokens when it reads it, that many lines before it hands it over:
  // the handler's hint for what comes next, early enough for memory to answer.
  Line pending[kBuffers];  // lines read and not handled yet: pending[(first + k) % kBuffers]
  int first = 0;
  int waiting = 0;
  int reading = 0;
  int refusedLine = 0;
  bool endsLine = true;
  line = 0;
  // A line longer than the buffer arrives in pieces, each counted and split as a line of its own;
  // but the pieces behind a comment's first read belong to the comment and are only counted. A
  // later piece of a declaration that begins like a comment is skipped alone: only a read that
  // begins a line makes the rest of the line a comment.
  bool startsLine = true;
  while (ReadPiece(buffers[reading], text, dropCarriageReturn, endsLine) != nullptr) {
    ++line;
    char* buffer = buffers[reading];
    const bool beganLine = startsLine;
    startsLine = endsLine;
    if (IsComment(buffer)) {
      if (!beganLine) continue;
      while (!endsLine && ReadPiece(buffers[reading], text, dropCarriageReturn, endsLine) != nullptr) ++line;
      startsLine = true;
      continue;
    }
    Line& next = pending[reading];
    next = Line{{}, 0, line, nullptr};
    next.count = SplitDicoLine(buffer, next.tokens, &next.rest);
    if (next.count == 0) continue;  // blanks only
    handler->LineAhead(next.tokens, next.count);
    // The line in the buffer that the next read fills is handed over first.
    reading = (reading + 1) % kBuffers;
    if (++waiting <= kDicoLinesAhead) continue;
    --waiting;
    if (!Handle(handler, pending[first], path, observed)) {
      refusedLine = pending[first].line;
      break;
    }
    first = (first + 1) % kBuffers;
  }
  for (; refusedLine == 0 && waiting > 0; --waiting) {
    if (!Handle(handler, pending[first], path, observed)) refusedLine = pending[first].line;
    first = (first + 1) % kBuffers;
  }
  // The lines read ahead of a refused one are not the file's: the count stops at the refusal.
  if (refusedLine != 0) line = refusedLine;
  return refusedLine;
}

// Without memory for the reader's block: the line buffers on the stack, the file through a small
// buffer there too. Out of line, so that the usual way keeps its frame small.
QORTS_NOINLINE int ReadLinesWithoutMemory(const char* path, DicoLineHandler* handler, int64_t size, TextFile file,
                                          int& line) QORTS_REQUIRES(DicoMutex()) {
  char buffers[kBuffers][kDicoLineBufferSize];
  char spare[256];
  FileText text(file, spare, sizeof spare);
  return ReadLines(path, handler, size, text, buffers, line);
}

}  // namespace

HRESULT ReadDicoFile(const char* path, DicoLineHandler* handler) {
  if (handler == nullptr || path == nullptr) return E_FAIL;
  const DoingScope doing(Doing::kReadingDictionary, path);
  int64_t size = -1;
  const TextFile file = Sys().openTextFile(path, &size);
  if (file == kNoTextFile) {
    ReportUnopenedFile(nullptr, path, errno);
    ReportDicoLoad(DicoLoadStep::kFileNotOpened, nullptr, path, 0, 0);
    return E_FAIL;
  }
  // The file is read through a buffer of the reader's own: a large file in few calls, a small one
  // in one call with a buffer of its size (the allocator then neither grows nor trims its heap for
  // it). The line buffers follow it in the same block: on the stack, their 10 KiB would take pages
  // that the process has not touched yet, at its first load; in the block only the bytes that a
  // small file's lines fill are touched.
  const size_t bufferSize = size >= 0 && size < static_cast<int64_t>(kStreamBufferSize)
                                ? std::max(static_cast<size_t>(size) + 1, kSmallestStreamBuffer)
                                : kStreamBufferSize;
  char* block = static_cast<char*>(Allocate(bufferSize + kLineBuffersSize));
  int line = 0;
  int refusedLine;
  if (block != nullptr) {
    FileText text(file, block, bufferSize);
    refusedLine = ReadLines(path, handler, size, text, reinterpret_cast<LineBuffers>(block + bufferSize), line);
  } else {
    refusedLine = ReadLinesWithoutMemory(path, handler, size, file, line);
  }
  Sys().closeTextFile(file);
  if (block != nullptr) Free(block);
  ReportDicoLoad(DicoLoadStep::kFileRead, nullptr, path, refusedLine, line);
  return refusedLine != 0 ? E_FAIL : S_OK;
}

}  // namespace qorts
