// The example's host program. It links against the object modeler only: every class it uses
// comes from a client library that the object modeler finds through the dictionaries of
// QorDictionaryPath and loads when it is first needed. It prints each request and its answer, and
// exits with status 1 as soon as an answer differs from what the example expects.
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "QorShapes.h"

namespace {

// Ends the process through std::exit, which does not unwind main: interface references still held
// at that point are not released.
[[noreturn]] void Fail(const char* what) {
  std::printf("FAILED: %s\n", what);
  std::exit(1);
}

void Expect(bool condition, const char* what) {
  if (!condition) Fail(what);
}

void ExpectResult(HRESULT result, HRESULT expected, const char* what) {
  std::printf("   -> %s\n", QorSysTSResultName(result).text);
  if (result != expected) Fail(what);
}

// Tests the difference both ways, so the order of the arguments does not matter; a NaN makes both
// comparisons false and counts as not near.
bool Near(double a, double b) { return a - b < 1e-9 && b - a < 1e-9; }

// Threads wait here until all of them are ready, so that they really share the document at once.
class StartLine {
 public:
  explicit StartLine(int parties) : waiting_(parties) {}
  // With four parties the first three arrivals bring the count to 3, 2 and 1 and sleep; the fourth
  // brings it to 0 and wakes them. It serves one round only: an extra arrival would make the count
  // -1 and wait for a zero that no longer comes.
  void ArriveAndWait() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (--waiting_ == 0) {
      open_.notify_all();
    } else {
      // Waiting gives up the mutex, which lets the remaining parties arrive. The predicate sends a
      // thread back to sleep after a spurious wake-up.
      open_.wait(lock, [this] { return waiting_ == 0; });
    }
  }

 private:
  std::mutex mutex_;
  std::condition_variable open_;
  // Parties still to arrive; guarded by mutex_ once the threads run.
  int waiting_;
};

constexpr double kPi = 3.14159265358979323846;
constexpr int kThreads = 4;
constexpr int kShapesPerThread = 250;

// One thread's share of the work: it makes circles by name, asks each for IShape, asks the shared
// document for IDocument and adds the shape. Returns false when any answer is not the expected one.
bool AddCircles(const QorSysTSPtr<QorSysTSBaseUnknown>& document, StartLine& start) {
  start.ArriveAndWait();
  double radius = 1.0;
  for (int i = 0; i < kShapesPerThread; ++i) {
    QorSysTSPtr<IShape> shape = QorSysTSCreate<IShape>("Circle", nullptr, &radius);
    QorSysTSPtr<IDocument> doc = QorSysTSQuery<IDocument>(document);
    if (shape == nullptr || doc == nullptr || doc->AddShape(shape.Get()) != S_OK) return false;
  }
  return true;
}

}  // namespace

int main() {
  std::printf("QorSysTSObjectModeler example: a document with shapes\n");

  std::printf("1. Create a Square by class identifier, asking for IShape\n");
  HRESULT result = E_FAIL;
  QorSysTSPtr<IShape> square = QorSysTSCreateInstance<IShape>(CLSID_Square, result);
  ExpectResult(result, S_OK, "the Square was not created by its class identifier");
  std::printf("   %s, area %.2f\n", square->Name(), square->Area());
  Expect(std::strcmp(square->Name(), "Square") == 0 && Near(square->Area(), 9.0), "wrong Square");

  std::printf("2. Create a Circle of radius 2 by name, through the registration of QorShapes\n");
  double radius = 2.0;
  QorSysTSPtr<QorSysTSBaseUnknown> circle = QorSysTSCreate<QorSysTSBaseUnknown>("Circle", nullptr, &radius);
  Expect(circle != nullptr, "no Circle was created by name");
  std::printf("   -> an object of class %s\n", circle->IsA());
  Expect(std::strcmp(circle->IsA(), "Circle") == 0, "the object is not a Circle");

  std::printf("3. Ask the Circle for IShape: the dictionary gives the leaf interface IRoundShape\n");
  QorSysTSPtr<IShape> shape = QorSysTSQuery<IShape>(circle, result);
  ExpectResult(result, S_OK, "the Circle did not give IShape");
  IRoundShape* round = static_cast<IRoundShape*>(shape.Get());  // the leaf interface derives from IShape
  std::printf("   %s, area %.2f, radius %.2f\n", round->Name(), round->Area(), round->Radius());
  Expect(Near(round->Area(), kPi * 4.0) && Near(round->Radius(), 2.0), "wrong circle");

  std::printf("4. Ask the Circle for IStorable, which the extension class CircleStorage adds\n");
  QorSysTSPtr<IStorable> storable = QorSysTSQuery<IStorable>(circle, result);
  ExpectResult(result, S_OK, "the Circle did not give IStorable");
  char text[128];
  Expect(storable->Save(text, sizeof text) > 0, "IStorable::Save failed");
  std::printf("   saved: %s\n", text);
  Expect(std::strcmp(text, "circle radius=2.00 area=12.57") == 0, "wrong saved text");

  std::printf("5. Ask the Circle for IStorable again: its cached CircleStorage answers, none is made\n");
  QorSysTSPtr<IStorable> again = QorSysTSQuery<IStorable>(circle, result);
  ExpectResult(result, S_OK, "the Circle did not give IStorable a second time");
  const bool same = QorSysTSIsSameObject(storable, circle) && QorSysTSIsSameObject(again, circle);
  std::printf("   both lead to the Circle itself: %s\n", same ? "yes" : "no");
  Expect(same, "IStorable did not lead back to the Circle");
  again = nullptr;

  std::printf("6. Ask the Square for IStorable: nothing declares it\n");
  QorSysTSPtr<IStorable> none = QorSysTSQuery<IStorable>(square, result);
  ExpectResult(result, E_NOINTERFACE, "the Square gave IStorable");
  Expect(none == nullptr, "a failed QueryInterface left a pointer");

  std::printf("7. Create the Document by name: the dictionary names its library\n");
  QorSysTSPtr<QorSysTSBaseUnknown> document = QorSysTSCreate<QorSysTSBaseUnknown>("Document");
  Expect(document != nullptr, "no Document was created by name");
  std::printf("   -> an object of class %s, fully thread safe: %s\n", document->IsA(),
              document->IsFullyThreadSafe() ? "yes" : "no");
  Expect(std::strcmp(document->IsA(), "Document") == 0 && document->IsFullyThreadSafe(), "wrong Document");

  std::printf("8. %d threads share the Document, each adding %d circles of radius 1\n", kThreads, kShapesPerThread);
  StartLine start(kThreads);
  std::vector<std::thread> threads;
  std::vector<char> succeeded(kThreads, 0);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] { succeeded[t] = AddCircles(document, start) ? 1 : 0; });
  }
  for (std::thread& thread : threads) thread.join();
  for (char ok : succeeded) Expect(ok != 0, "a thread's request failed");
  QorSysTSPtr<IDocument> doc = QorSysTSQuery<IDocument>(document, result);
  ExpectResult(result, S_OK, "the Document did not give IDocument");
  std::printf("   %d shapes, total area %.2f\n", doc->ShapeCount(), doc->TotalArea());
  Expect(doc->ShapeCount() == kThreads * kShapesPerThread, "shapes were lost");
  double expectedArea = kThreads * kShapesPerThread * kPi;
  Expect(doc->TotalArea() > expectedArea - 1e-6 && doc->TotalArea() < expectedArea + 1e-6, "wrong total area");
  doc = nullptr;

  std::printf("9. Release everything: the last reference ends each object\n");
  storable = nullptr;
  shape = nullptr;
  square = nullptr;
  // The last references, released by hand to show what each Release returns.
  QorSysTSRefCount circleLeft = circle.Detach()->Release();
  QorSysTSRefCount documentLeft = document.Detach()->Release();
  std::printf("   Circle's last Release returned %u, Document's %u\n", static_cast<unsigned>(circleLeft),
              static_cast<unsigned>(documentLeft));
  Expect(circleLeft == 0 && documentLeft == 0, "references were not balanced");

  std::printf("Every step behaved as expected.\n");
  return 0;
}
