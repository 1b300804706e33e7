// The main of every test program. The library's state is process-wide and never reset, so each
// test runs in a process of its own: CTest asks a program for one test at a time, which runs here;
// a program asked for several (run whole by hand, or with a filter that matches more than one)
// runs each of them in a fresh process of its own, with the same arguments, environment and
// working directory, and sums up. At its end every test process checks that it did not load both
// the plain library and the white-box copy, which would hold two process-wide states.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <process.h>
#include <windows.h>
#else
#include <link.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;
#endif

namespace {

// gtest's pattern syntax: `*` any text, `?` any one byte.
bool Matches(const char* pattern, const char* patternEnd, const char* name) {
  if (pattern == patternEnd) return *name == '\0';
  if (*pattern == '*') {
    for (const char* rest = name;; ++rest) {
      if (Matches(pattern + 1, patternEnd, rest)) return true;
      if (*rest == '\0') return false;
    }
  }
  if (*name == '\0') return false;
  return (*pattern == '?' || *pattern == *name) && Matches(pattern + 1, patternEnd, name + 1);
}

// Whether one of the `:`-separated patterns of [begin, end) matches the name.
bool MatchesOneOf(const std::string& patterns, size_t begin, size_t end, const std::string& name) {
  while (begin <= end) {
    size_t stop = patterns.find(':', begin);
    if (stop == std::string::npos || stop > end) stop = end;
    if (Matches(patterns.data() + begin, patterns.data() + stop, name.c_str())) return true;
    begin = stop + 1;
  }
  return false;
}

// gtest's filter: positive patterns, then after a `-` the negative ones.
bool FilterMatches(const std::string& filter, const std::string& name) {
  const size_t dash = filter.find('-');
  const size_t positiveEnd = dash == std::string::npos ? filter.size() : dash;
  const bool positive = positiveEnd == 0 ? true : MatchesOneOf(filter, 0, positiveEnd, name);
  return positive && (dash == std::string::npos || !MatchesOneOf(filter, dash + 1, filter.size(), name));
}

bool IsDisabled(const char* name) { return std::strncmp(name, "DISABLED_", 9) == 0; }

// The full names of the tests that this run selects, in their order.
std::vector<std::string> SelectedTests() {
  const std::string filter = GTEST_FLAG_GET(filter);
  const bool disabledToo = GTEST_FLAG_GET(also_run_disabled_tests);
  std::vector<std::string> selected;
  const testing::UnitTest& unit = *testing::UnitTest::GetInstance();
  for (int s = 0; s < unit.total_test_suite_count(); ++s) {
    const testing::TestSuite& suite = *unit.GetTestSuite(s);
    for (int t = 0; t < suite.total_test_count(); ++t) {
      const testing::TestInfo& test = *suite.GetTestInfo(t);
      if (!disabledToo && (IsDisabled(suite.name()) || IsDisabled(test.name()))) continue;
      const std::string name = std::string(suite.name()) + "." + test.name();
      if (FilterMatches(filter, name)) selected.push_back(name);
    }
  }
  return selected;
}

std::string SelfPath(const char* argv0) {
#if defined(_WIN32)
  char path[MAX_PATH];
  const DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
  return n > 0 && n < sizeof path ? std::string(path, n) : std::string(argv0);
#else
  (void)argv0;
  return "/proc/self/exe";
#endif
}

// Runs the program again with `arguments`; its exit status, or -1 when it could not be started.
int RunChild(const std::string& self, const std::vector<std::string>& arguments) {
  std::vector<std::string> quoted;
#if defined(_WIN32)
  // The C runtime joins the arguments into one command line: quote those with blanks.
  for (const std::string& argument : arguments) {
    quoted.push_back(argument.find_first_of(" \t") == std::string::npos ? argument : "\"" + argument + "\"");
  }
#else
  quoted = arguments;
#endif
  std::vector<char*> argv;
  for (std::string& argument : quoted) argv.push_back(&argument[0]);
  argv.push_back(nullptr);
  std::fflush(stdout);
  std::fflush(stderr);
#if defined(_WIN32)
  const intptr_t status = _spawnv(_P_WAIT, self.c_str(), argv.data());
  return status == -1 ? -1 : static_cast<int>(status);
#else
  pid_t child = 0;
  if (posix_spawn(&child, self.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  if (waitpid(child, &status, 0) != child) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
#endif
}

// Each selected test in a process of its own, given the program's own arguments and a filter of
// that test alone, which comes last and so overrides any filter among them; 0 when all passed.
int RunEachInItsOwnProcess(const std::vector<std::string>& programArguments, const std::vector<std::string>& tests) {
  const std::string self = SelfPath(programArguments[0].c_str());
  std::vector<std::string> failed;
  for (const std::string& test : tests) {
    std::vector<std::string> arguments = programArguments;
    arguments.push_back("--gtest_filter=" + test);
    const int status = RunChild(self, arguments);
    if (status != 0) {
      failed.push_back(test + (status < 0 ? " (not started)" : " (exit status " + std::to_string(status) + ")"));
    }
  }
  std::printf("[==========] %zu tests, each in a process of its own.\n", tests.size());
  std::printf("[  PASSED  ] %zu tests.\n", tests.size() - failed.size());
  for (const std::string& test : failed) std::printf("[  FAILED  ] %s\n", test.c_str());
  return failed.empty() ? 0 : 1;
}

// Whether the process holds the library under `name`, the base name of its file up to its
// version.
bool Loaded(const char* name) {
#if defined(_WIN32)
  return GetModuleHandleA((std::string(name) + ".dll").c_str()) != nullptr;
#else
  struct Search {
    std::string file;
    bool found;
  } search{"lib" + std::string(name) + ".so", false};
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        auto* s = static_cast<Search*>(data);
        const char* slash = std::strrchr(info->dlpi_name, '/');
        const char* base = slash != nullptr ? slash + 1 : info->dlpi_name;
        if (std::strncmp(base, s->file.c_str(), s->file.size()) == 0 &&
            (base[s->file.size()] == '\0' || base[s->file.size()] == '.')) {
          s->found = true;
        }
        return 0;
      },
      &search);
  return search.found;
#endif
}

class OneCopyOfTheLibrary : public testing::Environment {
 public:
  void TearDown() override {
    EXPECT_FALSE(Loaded("QorSysTSObjectModeler") && Loaded("QorSysTSObjectModelerWhiteBox"))
        << "this process loaded both the plain library and the white-box copy";
  }
};

}  // namespace

int main(int argc, char** argv) {
  // A wrapper that runs the program may ask it to note that it started (cmake/wine-run.sh.in).
  if (const char* mark = std::getenv("QORTS_START_MARK")) {
    if (FILE* file = std::fopen(mark, "w")) std::fclose(file);
  }
  const std::vector<std::string> programArguments(argv, argv + argc);  // before gtest takes its flags out
  testing::InitGoogleTest(&argc, argv);
  if (!GTEST_FLAG_GET(list_tests)) {
    const std::vector<std::string> tests = SelectedTests();
    if (tests.size() > 1) return RunEachInItsOwnProcess(programArguments, tests);
  }
  testing::AddGlobalTestEnvironment(new OneCopyOfTheLibrary);
  return RUN_ALL_TESTS();
}
