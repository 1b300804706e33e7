// A library whose initialiser calls the test program that loads it, and returns when the test lets
// it: the loader runs it with its own lock held, which no other thread can have meanwhile.
extern "C" void QorTestInInitialiser();

namespace {

struct Initialiser {
  Initialiser() { QorTestInInitialiser(); }
};
Initialiser gInitialiser;

}  // namespace
