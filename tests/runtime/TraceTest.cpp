// The trace switch and its line writer: whole lines from many threads at once, the trace file,
// long lines, unknown words, and silence when the switch is off.
#include "runtime/Trace.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <string>

#include "tests/support/DictionaryFiles.h"
#include "tests/support/TestSupport.h"

namespace {

// Masks the number in the brackets, which differs from thread to thread and run to run, so the
// tests below can compare captured output exactly. The multiline flag lets ^ match after each line
// feed; without it only the first line of a three-line output would be masked.
std::string WithoutThreadIds(const std::string& text) {
  return std::regex_replace(text, std::regex("^QorSysTS: \\[[0-9]+\\]", std::regex::multiline), "QorSysTS: [T]");
}

TEST(Trace, EightThreadsAtOnceWriteWholeLines) {
  const std::string path = qorts_test::MakeTempDirectory() + "/trace.log";
  setenv("QorSysTSTrace", "load", 1);
  setenv("QorSysTSTraceFile", path.c_str(), 1);
  constexpr int kThreads = 8;
  constexpr int kLines = 300;
  // Long lines make torn or mixed writes likelier to show. The prefix and these 200 characters
  // together must still fit within kTraceLineSize, or the cut would break the pattern below.
  const std::string filler(200, 'x');
  qorts_test::RunTogether(kThreads, [&](int thread) {
    for (int i = 0; i < kLines; ++i) {
      qorts::TraceLine(qorts::kTraceLoad, "thread %d line %d %s", thread, i, filler.c_str());
    }
  });
  std::ifstream in(path, std::ios::binary);
  // regex_match must consume the entire line, so a second thread's text in the middle, a missing
  // tail or a stray carriage return, which the binary read keeps, fails the test.
  const std::regex whole("QorSysTS: \\[[0-9]+\\] load: thread [0-7] line [0-9]+ x{200}");
  int count = 0;
  for (std::string line; std::getline(in, line); ++count) ASSERT_TRUE(std::regex_match(line, whole)) << line;
  // The pattern cannot notice a line that is missing altogether; the count does, with 8 * 300 =
  // 2400 lines expected.
  EXPECT_EQ(count, kThreads * kLines);
}

TEST(Trace, FileThatCannotBeOpenedIsSaidOnceAndTheTraceGoesToStderr) {
  setenv("QorSysTSTrace", "create,load", 1);
  setenv("QorSysTSTraceFile", "/nonexistent-qorts-dir/trace.log", 1);
  // Both lines are traced within one capture, so a notice repeated for the second line would show
  // up in the comparison.
  const std::string output = qorts_test::CapturedStderr([] {
    qorts::TraceLine(qorts::kTraceCreate, "first");
    qorts::TraceLine(qorts::kTraceLoad, "second");
  });
  EXPECT_EQ(WithoutThreadIds(output),
            "QorSysTS: [T] trace: cannot open QorSysTSTraceFile /nonexistent-qorts-dir/trace.log; the trace goes to "
            "the standard error stream\n"
            "QorSysTS: [T] create: first\n"
            "QorSysTS: [T] load: second\n");
}

TEST(Trace, UnknownWordsAreSaidAndTheOthersCount) {
  // The spaces around "resolve" must not matter. "lod" must not be taken for "load", and its
  // notice must appear once although the switch is asked three times.
  setenv("QorSysTSTrace", " resolve , lod,refs", 1);
  const std::string output = qorts_test::CapturedStderr([] {
    EXPECT_TRUE(qorts::TraceSwitchOn(qorts::kTraceResolve));
    EXPECT_TRUE(qorts::TraceSwitchOn(qorts::kTraceRefs));
    EXPECT_FALSE(qorts::TraceSwitchOn(qorts::kTraceLoad));
  });
  EXPECT_EQ(WithoutThreadIds(output), "QorSysTS: [T] trace: unknown category 'lod' in QorSysTSTrace is ignored\n");
}

TEST(Trace, LongLinesAreCutToOneLine) {
  setenv("QorSysTSTrace", "all", 1);
  const std::string output =
      qorts_test::CapturedStderr([] { qorts::TraceLine(qorts::kTraceLoad, "%s", std::string(2000, 'y').c_str()); });
  // The limit counts the line feed. This is an ASSERT because substr below would throw if the
  // output had fewer than five characters.
  ASSERT_EQ(output.size(), qorts::kTraceLineSize);
  EXPECT_EQ(output.substr(output.size() - 5), "y...\n");
  EXPECT_EQ(output.find('\n'), output.size() - 1);
}

// A name with the identifier after it; the identifier alone when there is no name, or when the
// name leaves no room for the identifier, which a line must keep.
TEST(Trace, NamedIdentifierKeepsTheIdentifier) {
  const GUID id = {0x748A125F, 0x7C30, 0x4111, {0xA7, 0xD1, 0x04, 0x5B, 0xE2, 0x5A, 0x22, 0xA5}};
  const std::string text = "{748A125F-7C30-4111-A7D1-045BE25A22A5}";
  // Fills the buffer exactly: the name, one space, the 38 characters of the identifier and the
  // terminating null. One more "n" leaves no room, and then the name is dropped whole rather than
  // cut.
  const std::string longest(qorts::kTraceNamedIdSize - 1 - text.size() - 1, 'n');
  const struct {
    std::string name;
    // False passes a null pointer instead of the name.
    bool given;
    std::string expected;
  } cases[] = {
      {"IShape", true, "IShape " + text},
      {"", false, text},
      {longest, true, longest + " " + text},
      {longest + "n", true, text},
  };
  for (const auto& c : cases) {
    char buffer[qorts::kTraceNamedIdSize];
    EXPECT_EQ(qorts::TraceNamedId(id, c.given ? c.name.c_str() : nullptr, buffer), c.expected) << c.name;
  }
}

struct WaitMsCase {
  const char* label;
  const char* value;  // QorSysTSTraceWaitMs; null: unset
  // The wait expected from TraceWaitMs: the given value if it is accepted, else the default of
  // 1000.
  unsigned long ms;
  bool said;          // the value is refused in one line
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// WaitMsCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const WaitMsCase& c, std::ostream* out) { *out << c.label; }

class TraceWaitMs : public ::testing::TestWithParam<WaitMsCase> {};

TEST_P(TraceWaitMs, IsAWholeNumberOfMillisecondsElseTheDefaultIsSaid) {
  const WaitMsCase& c = GetParam();
  setenv("QorSysTSTrace", "waits", 1);
  if (c.value != nullptr) setenv("QorSysTSTraceWaitMs", c.value, 1);
  unsigned long ms = 0;
  const std::string output = qorts_test::CapturedStderr([&] {
    EXPECT_TRUE(qorts::TraceSwitchOn(qorts::kTraceWaits));
    // Called inside the capture so that a refusal's notice lands in the output checked below.
    ms = qorts::TraceWaitMs();
  });
  EXPECT_EQ(ms, c.ms);
  // The message is built only when said is true, so a case with a null value must have said false:
  // a std::string cannot be made from null.
  EXPECT_EQ(WithoutThreadIds(output),
            c.said ? "QorSysTS: [T] trace: QorSysTSTraceWaitMs=" + std::string(c.value) +
                         " is not a number of milliseconds from 1 to 86400000; 1000 is used\n"
                   : std::string());
}

// The cases sit on both sides of the upper limit: 86400000 is accepted and 86400001 falls back to
// 1000. "200ms" is refused as a whole rather than read as 200. The labels become part of the test
// names, so they must be unique and hold only letters and digits.
INSTANTIATE_TEST_SUITE_P(Values, TraceWaitMs,
                         ::testing::Values(WaitMsCase{"Unset", nullptr, 1000, false},
                                           WaitMsCase{"Given", "200", 200, false},
                                           WaitMsCase{"Largest", "86400000", 86400000, false},
                                           WaitMsCase{"Zero", "0", 1000, true},
                                           WaitMsCase{"TooLarge", "86400001", 1000, true},
                                           WaitMsCase{"WithUnit", "200ms", 1000, true}),
                         [](const ::testing::TestParamInfo<WaitMsCase>& info) { return std::string(info.param.label); });

TEST(Trace, EmptyOrUnsetSwitchIsOff) {
  // On Windows the setenv of PosixCompat.h removes the variable when the value is empty, so there
  // this covers the unset switch; on POSIX systems the variable stays set but empty.
  setenv("QorSysTSTrace", "", 1);
  const std::string output = qorts_test::CapturedStderr([] {
    EXPECT_FALSE(qorts::TraceSwitchOn(qorts::kTraceLoad | qorts::kTraceResolve | qorts::kTraceCreate | qorts::kTraceRefs));
  });
  EXPECT_EQ(output, "");
}

}  // namespace
