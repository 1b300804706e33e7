// The dictionary at scale: the load of 10k, 100k, 1M and 4M ".dicts" lines and of 100,000 small
// files, an entry lookup at 10k and 1M entries, a new meta object among 1k, 10k and 100k classes,
// the first QueryInterface of a process (dictionary, library and symbol) and classes made by 8
// threads at once, each next to its floor measured in the same run.
//
// The library's state is process-wide and never reset, so every measurement runs in a fresh
// process: the driver writes the dictionary files first (outside any timing), then starts itself
// once per figure with the measurement as its arguments and reads one line of results back. Each
// figure is the best of three such processes (of ten for the first call); the class creation and
// the lookups also take their floor in turns with them inside one process, so that both see the
// same machine.
#include <dirent.h>
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "QorSysTSBaseUnknown.h"
#include "QorSysTSDiagnostics.h"
#include "QorSysTSMetaClass.h"
#include "dictionary/DicoStore.h"
#include "dictionary/DictionaryLoader.h"

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Resident memory of this process in bytes.
long ResidentBytes() {
  long pages = 0;
  long resident = 0;
  if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(statm);
  }
  return resident * sysconf(_SC_PAGESIZE);
}

// Line i of a generated dictionary: ten interfaces per class, a thousand interface names, a
// library per ten classes; three tokens.
std::string ClassName(long i) { return "BenchClass" + std::to_string(i / 10); }
std::string InterfaceName(long i) { return "IBench" + std::to_string(i % 10 + 10 * ((i / 10) % 100)); }
std::string LineOf(long i) { return ClassName(i) + " " + InterfaceName(i) + " libBenchLib" + std::to_string(i / 100); }

void WriteFile(const std::string& path, long first, long count) {
  FILE* file = std::fopen(path.c_str(), "w");
  if (file == nullptr) {
    std::perror(path.c_str());
    std::exit(1);
  }
  for (long i = first; i < first + count; ++i) std::fprintf(file, "%s\n", LineOf(i).c_str());
  std::fclose(file);
}

// The dictionary files of a directory, as the loader finds them (the floors list them too).
std::vector<std::string> DictsFiles(const std::string& directory) {
  std::vector<std::string> paths;
  if (DIR* dir = opendir(directory.c_str())) {
    while (const dirent* entry = readdir(dir)) {
      const size_t n = std::strlen(entry->d_name);
      if (n > 6 && std::strcmp(entry->d_name + n - 6, ".dicts") == 0) paths.push_back(directory + "/" + entry->d_name);
    }
    closedir(dir);
  }
  return paths;
}

// A line split in place, as a reader that owns its buffer would: every separator (space, tab,
// line feed) made a NUL, at most five tokens.
int SplitInPlace(char* line, char* tokens[5]) {
  int count = 0;
  bool inToken = false;
  for (char* p = line; *p != '\0'; ++p) {
    if (*p == ' ' || *p == '\t' || *p == '\n') {
      *p = '\0';
      inToken = false;
    } else if (!inToken) {
      if (count == 5) break;
      tokens[count++] = p;
      inToken = true;
    }
  }
  return count;
}

// fgets and the in-place split of every line of the directory's files; `onLine` gets the tokens.
template <typename OnLine>
long ReadLines(const std::string& directory, OnLine onLine) {
  long lines = 0;
  char buffer[2048];
  for (const std::string& path : DictsFiles(directory)) {
    FILE* file = std::fopen(path.c_str(), "r");
    if (file == nullptr) continue;
    while (std::fgets(buffer, sizeof buffer, file) != nullptr) {
      char* tokens[5];
      const int count = SplitInPlace(buffer, tokens);
      if (count > 0) onLine(tokens, count);
      ++lines;
    }
    std::fclose(file);
  }
  return lines;
}

// The keys of `lookups` random lines out of `lines`, made before any timing.
std::vector<std::pair<std::string, std::string>> LookupKeys(long lines, long lookups) {
  std::mt19937_64 random(42);
  std::vector<std::pair<std::string, std::string>> keys;
  keys.reserve(static_cast<size_t>(lookups));
  for (long k = 0; k < lookups; ++k) {
    const long i = static_cast<long>(random() % static_cast<unsigned long>(lines));
    keys.emplace_back(ClassName(i), InterfaceName(i));
  }
  return keys;
}

constexpr long kLookups = 1000000;
constexpr int kLookupRounds = 5;

// The unordered_map of the floors: every line's class and interface, joined by a space, to its
// library.
using LineMap = std::unordered_map<std::string, std::string>;

void InsertLines(const std::string& directory, LineMap& map) {
  ReadLines(directory, [&](char** tokens, int count) {
    if (count < 3) return;
    std::string key = tokens[0];
    key += ' ';
    key += tokens[1];
    map.emplace(std::move(key), tokens[2]);
  });
}

// The ns per call of `find` over every key, the best of kLookupRounds rounds taken in turn with
// the other figure of the same process.
template <typename Find>
double LookupRound(const std::vector<std::pair<std::string, std::string>>& keys, Find find) {
  long found = 0;
  const Clock::time_point begin = Clock::now();
  for (const auto& key : keys) found += find(key) ? 1 : 0;
  const double ns = SecondsSince(begin) * 1e9 / static_cast<double>(keys.size());
  if (found != static_cast<long>(keys.size())) std::fprintf(stderr, "lookups missed: %ld\n", found);
  return ns;
}

// Child: the library loads the directory; then, when asked, times FindByNames and its floor, an
// unordered_map find of the same keys in a map of the same lines, in turns in this one process, so
// that both figures see the same machine.
int RunLoad(const std::string& directory, long lines, bool lookup) {
  auto keys = lookup ? LookupKeys(lines, kLookups) : decltype(LookupKeys(0, 0)){};
  setenv("QorDictionaryPath", directory.c_str(), 1);
  const long before = ResidentBytes();
  const Clock::time_point start = Clock::now();
  qorts::LoadDictionaries();
  const double seconds = SecondsSince(start);
  const long bytes = ResidentBytes() - before;
  double lookupNs = 0;
  double mapNs = 0;
  if (lookup) {
    LineMap map;
    InsertLines(directory, map);
    std::vector<std::pair<std::string, std::string>> joined;
    joined.reserve(keys.size());
    for (const auto& key : keys) joined.emplace_back(key.first + " " + key.second, "");
    lookupNs = 1e300;
    mapNs = 1e300;
    for (int round = 0; round < kLookupRounds; ++round) {
      lookupNs = std::min(lookupNs, LookupRound(keys, [](const std::pair<std::string, std::string>& key) {
        return qorts::FindByNames(key.first.c_str(), key.second.c_str(), 0) != nullptr;
      }));
      mapNs = std::min(mapNs, LookupRound(joined, [&map](const std::pair<std::string, std::string>& key) {
        return map.find(key.first) != map.end();
      }));
    }
  }
  std::printf("%.6f %ld %.2f %.2f\n", seconds, bytes, lookupNs, mapNs);
  return 0;
}

// Child: the load through the diagnostics with an observer that counts the lines it is told of,
// to set beside the plain load: what observing costs per line.
int RunObserved(const std::string& directory) {
  setenv("QorDictionaryPath", directory.c_str(), 1);
  long lines = 0;
  const Clock::time_point start = Clock::now();
  QorSysTSDiagLoadDictionaries(
      [](const QorSysTSDiagLoadEvent* event, void* context) {
        if (event->step == QorSysTSDiagLoadLine) ++*static_cast<long*>(context);
      },
      &lines, nullptr);
  const double seconds = SecondsSince(start);
  std::printf("%.6f %ld 0 0\n", seconds, lines);
  return 0;
}

// Child: the floor of reading, fgets and split only.
int RunSplit(const std::string& directory) {
  long tokens = 0;
  const Clock::time_point start = Clock::now();
  ReadLines(directory, [&](char**, int count) { tokens += count; });
  const double seconds = SecondsSince(start);
  std::printf("%.6f %ld 0 0\n", seconds, tokens);
  return 0;
}

// Child: the floor of an unordered_map insert of every line (after fgets and split).
int RunMap(const std::string& directory) {
  LineMap map;
  const long before = ResidentBytes();
  const Clock::time_point start = Clock::now();
  InsertLines(directory, map);
  const double seconds = SecondsSince(start);
  const long bytes = ResidentBytes() - before;
  std::printf("%.6f %ld 0 0\n", seconds, bytes);
  return 0;
}

// Child: `classes` meta objects made, then the time of one more, averaged over 1000.
int RunMeta(long classes) {
  setenv("QorDictionaryPath", ";", 1);
  std::vector<std::string> names;
  for (long i = 0; i < classes + 1000; ++i) names.push_back("BenchMeta" + std::to_string(i));
  for (long i = 0; i < classes; ++i) QorSysTSFindOrCreateMetaObject(names[i].c_str(), TypeImplementation, nullptr, nullptr, nullptr);
  const Clock::time_point start = Clock::now();
  for (long i = classes; i < classes + 1000; ++i) {
    QorSysTSFindOrCreateMetaObject(names[i].c_str(), TypeImplementation, nullptr, nullptr, nullptr);
  }
  std::printf("%.6f 0 %.2f 0\n", SecondsSince(start), SecondsSince(start) * 1e9 / 1000);
  return 0;
}

// ---- The first QueryInterface of a process ----------------------------------------------------

// The class, interface and symbol of FirstCallPlugin.cpp.
constexpr const char* kFirstClass = "BenchFirst";
constexpr const char* kFirstSymbol = "QorSysTSCreateIBenchFirstBenchFirst";
const GUID kFirstClassId = {0xBE0C3000, 0, 0, {0, 0, 0, 0, 0, 0, 0, 3}};
const GUID kFirstIid = {0xBE0C3001, 0x0001, 0x0001, {1, 2, 3, 4, 5, 6, 7, 8}};

void WriteFirstCallDictionary(const std::string& directory) {
  FILE* dicts = std::fopen((directory + "/First.dicts").c_str(), "w");
  FILE* iidts = std::fopen((directory + "/First.iidts").c_str(), "w");
  if (dicts == nullptr || iidts == nullptr) {
    std::perror(directory.c_str());
    std::exit(1);
  }
  std::fprintf(dicts, "%s IBenchFirst libQorBenchFirstLoaded\n", kFirstClass);
  std::fprintf(iidts, "{BE0C3001-0001-0001-0102-030405060708} IBenchFirst\n");
  std::fclose(dicts);
  std::fclose(iidts);
}

class FirstCallObject : public QorSysTSBaseUnknown {
 public:
  FirstCallObject() : QorSysTSBaseUnknown(0) {}
  QorSysTSMetaClass* GetMetaObject() const override {
    static QorSysTSMetaClass* meta =
        QorSysTSFindOrCreateMetaObject(kFirstClass, TypeImplementation, &kFirstClassId, nullptr, nullptr);
    return meta;
  }
};

// Child: the floor, dlopen and dlsym of the class library's twin, then the first QueryInterface
// of the process, which reads the dictionary, opens the library and finds the symbol. With
// `steps`, the dictionary load is timed on its own before the QueryInterface, which then does the
// rest: the lookups, the library and the symbol.
// The floor is taken before the QueryInterface, or after it with `floorLast`, so that whatever
// the first library opened in a process pays falls on either side in turn.
double OpenByHand(void*& symbol) {
  const Clock::time_point start = Clock::now();
  void* library = dlopen("libQorBenchFirstFloor.so", RTLD_NOW);
  symbol = library == nullptr ? nullptr : dlsym(library, kFirstSymbol);
  return SecondsSince(start);
}

int RunFirstCall(const std::string& directory, bool steps, bool floorLast) {
  setenv("QorDictionaryPath", directory.c_str(), 1);
  auto* object = new FirstCallObject;
  object->GetMetaObject();  // made as a client library makes it, while it loads: not timed
  void* floorSymbol = nullptr;
  double floorSeconds = floorLast ? 0 : OpenByHand(floorSymbol);
  Clock::time_point start;
  double loadSeconds = 0;
  if (steps) {
    start = Clock::now();
    qorts::LoadDictionaries();
    loadSeconds = SecondsSince(start);
  }
  void* out = nullptr;
  start = Clock::now();
  const HRESULT result = object->QueryInterface(kFirstIid, &out);
  const double seconds = SecondsSince(start);
  if (floorLast) floorSeconds = OpenByHand(floorSymbol);
  if (floorSymbol == nullptr || result != S_OK) {
    std::fprintf(stderr, "first call failed: floor %p, result %lx\n", floorSymbol, static_cast<unsigned long>(result));
    return 1;
  }
  std::printf("%.9f 0 %.9f %.9f\n", seconds, loadSeconds, floorSeconds);
  return 0;
}

// ---- Classes made by several threads at once -------------------------------------------------

constexpr long kThreadedClasses = 112000;
constexpr int kClassThreads = 8;
constexpr int kClassRounds = 8;

// `names` made by `threads` threads, each its share; the wall time from the start signal to the
// last thread's end. The threads exist before the clock starts.
double MakeClasses(const std::vector<std::string>& names, int threads) {
  std::atomic<int> ready{0};
  std::atomic<bool> go{false};
  std::vector<std::thread> workers;
  const size_t share = names.size() / static_cast<size_t>(threads);
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      ready.fetch_add(1);
      while (!go.load(std::memory_order_acquire)) {
      }
      for (size_t i = static_cast<size_t>(t) * share; i < static_cast<size_t>(t + 1) * share; ++i) {
        QorSysTSFindOrCreateMetaObject(names[i].c_str(), TypeImplementation, nullptr, nullptr, nullptr);
      }
    });
  }
  while (ready.load() != threads) {
  }
  const Clock::time_point start = Clock::now();
  go.store(true, std::memory_order_release);
  for (std::thread& worker : workers) worker.join();
  return SecondsSince(start);
}

// Child: kThreadedClasses new classes made by one thread and as many by kClassThreads threads, in
// kClassRounds turns of an eighth each, so that both see the same machine and tables of the same
// size; the sums of the turns.
int RunClasses() {
  setenv("QorDictionaryPath", ";", 1);
  const long perRound = kThreadedClasses / kClassRounds;
  double one = 0;
  double many = 0;
  for (int round = 0; round < kClassRounds; ++round) {
    std::vector<std::string> alone;
    std::vector<std::string> together;
    for (long i = 0; i < perRound; ++i) {
      alone.push_back("BenchAlone" + std::to_string(round) + "_" + std::to_string(i));
      together.push_back("BenchTogether" + std::to_string(round) + "_" + std::to_string(i));
    }
    one += MakeClasses(alone, 1);
    many += MakeClasses(together, kClassThreads);
  }
  std::printf("%.6f 0 %.6f 0\n", many, one);
  return 0;
}

struct Result {
  double seconds = 0;
  long bytes = 0;
  double ns = 0;
  double floorNs = 0;  // the lookup's floor, from the same process
};

std::string gSelf;

// One measurement in a fresh process.
Result ChildOnce(const std::string& arguments) {
  // The class libraries of the first call lie beside the driver.
  const std::string directory = gSelf.substr(0, gSelf.rfind('/'));
  const std::string command = "LD_LIBRARY_PATH=" + directory + " " + gSelf + " " + arguments;
  Result result;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr || std::fscanf(pipe, "%lf %ld %lf %lf", &result.seconds, &result.bytes, &result.ns, &result.floorNs) != 4) {
    std::fprintf(stderr, "child failed: %s\n", command.c_str());
    std::exit(1);
  }
  pclose(pipe);
  return result;
}

// Each figure of `next` kept in `best` where it is less.
void KeepBest(Result& best, const Result& next) {
  best.seconds = std::min(best.seconds, next.seconds);
  best.ns = std::min(best.ns, next.ns);
  best.floorNs = std::min(best.floorNs, next.floorNs);
  best.bytes = std::min(best.bytes, next.bytes);
}

// The best of three fresh processes, each figure on its own: the machines here are shared, and
// the least disturbed run is the one that shows the code.
Result Child(const std::string& arguments) {
  Result best = ChildOnce(arguments);
  for (int run = 1; run < 3; ++run) KeepBest(best, ChildOnce(arguments));
  return best;
}

// The first call lasts some 50 us, against the milliseconds of the other figures, so that one
// process that the machine disturbs moves it by half: its processes are ten of each kind, in turns.
constexpr int kFirstCallRounds = 10;

std::string MakeDirectory(const std::string& root, const std::string& name) {
  const std::string path = root + "/" + name;
  mkdir(path.c_str(), 0755);
  return path;
}

void Report(const char* what, double value, const char* unit, const char* floorName, double floor, double target) {
  const double ratio = value / floor;
  std::printf("%-34s %10.3f %-2s  %-24s %10.3f %-2s  ratio %6.2f  (target <= %.2f) %s\n", what, value, unit,
              floorName, floor, unit, ratio, target, ratio <= target ? "met" : "MISSED");
}

int Drive(const std::string& root) {
  const long sizes[] = {10000, 100000, 1000000, 4000000};
  constexpr int kSizes = 4;
  std::vector<std::string> directories;
  for (long size : sizes) {
    const std::string dir = MakeDirectory(root, "lines" + std::to_string(size));
    WriteFile(dir + "/Bench.dicts", 0, size);
    directories.push_back(dir);
  }
  constexpr long kFiles = 100000;
  const std::string manyDir = MakeDirectory(root, "files");
  for (long f = 0; f < kFiles; ++f) {
    char name[32];
    std::snprintf(name, sizeof name, "/F%06ld.dicts", f);
    WriteFile(manyDir + name, f, 1);
  }
  const std::string firstDir = MakeDirectory(root, "first");
  WriteFirstCallDictionary(firstDir);

  std::printf("Dictionary load, each figure in a fresh process; floors of the same files in the same run\n");
  Result load[kSizes];
  Result split[kSizes];
  Result map[kSizes];
  for (int s = 0; s < kSizes; ++s) {
    const std::string size = std::to_string(sizes[s]);
    const bool lookup = s == 0 || s == 2;
    split[s] = Child("split " + directories[s]);
    map[s] = Child("map " + directories[s]);
    load[s] = Child("load " + directories[s] + " " + size + (lookup ? " lookup" : ""));
    std::printf("%7s lines: load %.3f s, fgets+split in place %.3f s (%.1fx), unordered_map %.3f s (%.2fx); "
                "memory %.1f bytes/line (unordered_map %.1f)\n",
                size.c_str(), load[s].seconds, split[s].seconds, load[s].seconds / split[s].seconds, map[s].seconds,
                load[s].seconds / map[s].seconds, static_cast<double>(load[s].bytes) / static_cast<double>(sizes[s]),
                static_cast<double>(map[s].bytes) / static_cast<double>(sizes[s]));
  }
  const Result observed = Child("observed " + directories[2]);
  const Result manyLoad = Child("load " + manyDir + " " + std::to_string(kFiles));
  const Result manySplit = Child("split " + manyDir);
  Result meta[3];
  const long classes[] = {1000, 10000, 100000};
  for (int c = 0; c < 3; ++c) meta[c] = Child("meta " + std::to_string(classes[c]));
  // The first call: the floor before the call in one set of processes, after it in the other.
  Result firstBefore = ChildOnce("first " + firstDir);
  Result firstAfter = ChildOnce("first " + firstDir + " floorlast");
  Result firstSteps = ChildOnce("first " + firstDir + " steps");
  for (int round = 1; round < kFirstCallRounds; ++round) {
    KeepBest(firstBefore, ChildOnce("first " + firstDir));
    KeepBest(firstAfter, ChildOnce("first " + firstDir + " floorlast"));
    KeepBest(firstSteps, ChildOnce("first " + firstDir + " steps"));
  }
  Result first = firstBefore;
  first.seconds = std::min(firstBefore.seconds, firstAfter.seconds);
  first.floorNs = std::min(firstBefore.floorNs, firstAfter.floorNs);
  const Result threaded = Child("classes");

  std::printf("first QueryInterface %.1f us (floor before it %.1f us, after it %.1f us); by steps: dictionary load "
              "%.1f us, then lookups, library and symbol %.1f us, against dlopen+dlsym %.1f us\n",
              first.seconds * 1e6, firstBefore.floorNs * 1e6, firstAfter.floorNs * 1e6, firstSteps.ns * 1e6,
              firstSteps.seconds * 1e6, firstSteps.floorNs * 1e6);
  std::printf("%ld new classes: %d threads %.1f ms, 1 thread %.1f ms (%d rounds in turns)\n", kThreadedClasses,
              kClassThreads, threaded.seconds * 1e3, threaded.ns * 1e3, kClassRounds);

  std::printf("\n%-34s %13s  %-24s %13s\n", "figure", "value", "floor", "value");
  Report("load 1M lines", load[2].seconds, "s", "unordered_map inserts", map[2].seconds, 1.0);
  Report("load 1M lines", load[2].seconds, "s", "fgets+split in place", split[2].seconds, 3.0);
  Report("load 4M lines", load[3].seconds, "s", "fgets+split in place", split[3].seconds, 3.5);
  Report("load growth 100k -> 1M (x10 lines)", load[2].seconds / load[1].seconds, "x", "linear growth", 10.0, 1.2);
  Report("load growth 1M -> 4M (x4 lines)", load[3].seconds / load[2].seconds, "x", "linear growth", 4.0, 1.1);
  Report("observed load 1M lines", observed.seconds, "s", "load 1M lines", load[2].seconds, 3.0);
  Report("load 100,000 files", manyLoad.seconds, "s", "fgets+split, same files", manySplit.seconds, 2.0);
  Report("FindByNames at 10k entries", load[0].ns, "ns", "unordered_map find", load[0].floorNs, 2.0);
  Report("FindByNames at 1M entries", load[2].ns, "ns", "unordered_map find", load[2].floorNs, 2.0);
  Report("new meta object at 10k classes", meta[1].ns, "ns", "at 1k classes", meta[0].ns, 2.0);
  Report("new meta object at 100k classes", meta[2].ns, "ns", "at 1k classes", meta[0].ns, 2.0);
  Report("first QueryInterface", first.seconds * 1e6, "us", "dlopen+dlsym", first.floorNs * 1e6, 1.5);
  Report("112,000 new classes, 8 threads", threaded.seconds * 1e3, "ms", "the same on 1 thread", threaded.ns * 1e3,
         1.2);
  for (int s = 2; s < kSizes; ++s) {
    std::printf("memory: %.1f bytes per 3-token line at %ldM lines (target <= 80) %s\n",
                static_cast<double>(load[s].bytes) / static_cast<double>(sizes[s]), sizes[s] / 1000000,
                static_cast<double>(load[s].bytes) / static_cast<double>(sizes[s]) <= 80 ? "met" : "MISSED");
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  char self[4096];
  gSelf = realpath(argv[0], self) != nullptr ? self : argv[0];
  const std::string mode = argc > 1 ? argv[1] : "";
  const bool lookup = argc > 4 && std::strcmp(argv[4], "lookup") == 0;
  if (mode == "load" && argc > 3) return RunLoad(argv[2], std::atol(argv[3]), lookup);
  if (mode == "split" && argc > 2) return RunSplit(argv[2]);
  if (mode == "observed" && argc > 2) return RunObserved(argv[2]);
  if (mode == "map" && argc > 2) return RunMap(argv[2]);
  if (mode == "meta" && argc > 2) return RunMeta(std::atol(argv[2]));
  if (mode == "first" && argc > 2) {
    const std::string option = argc > 3 ? argv[3] : "";
    return RunFirstCall(argv[2], option == "steps", option == "floorlast");
  }
  if (mode == "classes") return RunClasses();
  if (mode != "") {
    std::fprintf(stderr, "usage: %s [load DIR LINES [lookup] | split DIR | observed DIR | map DIR | meta N | first DIR [steps|floorlast] "
                 "| classes]\n", argv[0]);
    return 2;
  }
  char root[] = "/tmp/QorDictionaryBench.XXXXXX";
  if (mkdtemp(root) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  const int status = Drive(root);
  const std::string remove = std::string("rm -rf ") + root;
  if (std::system(remove.c_str()) != 0) std::fprintf(stderr, "could not remove %s\n", root);
  return status;
}
