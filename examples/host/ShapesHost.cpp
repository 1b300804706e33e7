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

const char* ResultName(HRESULT result) {
  switch (result) {
    case S_OK: return "S_OK";
    case E_FAIL: return "E_FAIL";
    case E_NOINTERFACE: return "E_NOINTERFACE";
    case E_UNEXPECTED: return "E_UNEXPECTED";
    default: return "another failure";
  }
}

// Ends the process through std::exit, which does not unwind main: interface references still held
// at that point are not released.
[[noreturn]] void Fail(const char* what) {
  std::printf("FAILED: %s\n", what);
  std::exit(1);
}

void Expect(bool condition, const char* what) {
  if (!condition) Fail(what);
}

// Prints the answer before judging it, so an unexpected result is still shown by name ahead of the
// FAILED line.
void ExpectResult(HRESULT result, HRESULT expected, const char* what) {
  std::printf("   -> %s\n", ResultName(result));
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
bool AddCircles(QorSysTSBaseUnknown* document, StartLine& start) {
  // Comes before any return, because a thread that left without arriving would keep the others
  // waiting forever.
  start.ArriveAndWait();
  bool ok = true;
  double radius = 1.0;
  for (int i = 0; i < kShapesPerThread && ok; ++i) {
    // The argument travels untyped and the creation function reads it as a double, so it has to
    // point at a double.
    QorSysTSBaseUnknown* circle = QorSysTSCreateExternalObject("Circle", nullptr, &radius);
    if (circle == nullptr) return false;
    IShape* shape = nullptr;
    IDocument* doc = nullptr;
    // The chain stops at the first failure, so AddShape is reached only with both pointers
    // obtained. Starting them at null lets the releases below tell which references exist.
    ok = circle->QueryInterface(IID_IShape, reinterpret_cast<void**>(&shape)) == S_OK &&
         document->QueryInterface(IID_IDocument, reinterpret_cast<void**>(&doc)) == S_OK &&
         doc->AddShape(shape) == S_OK;
    if (doc != nullptr) doc->Release();
    if (shape != nullptr) shape->Release();
    // Release stands left of && so that it runs even after a failure. The shape was released
    // first, and the document keeps no reference, so this must be the last one and return 0.
    ok = circle->Release() == 0 && ok;
  }
  return ok;
}

}  // namespace

int main() {
  std::printf("QorSysTSObjectModeler example: a document with shapes\n");

  std::printf("1. Create a Square by class identifier, asking for IShape\n");
  IShape* square = nullptr;
  HRESULT result = QorSysTSCreateInstance(CLSID_Square, IID_IShape, reinterpret_cast<void**>(&square));
  ExpectResult(result, S_OK, "the Square was not created by its class identifier");
  std::printf("   %s, area %.2f\n", square->Name(), square->Area());
  // A Square made by its class factory has the default side 3.0, hence the area 9.0.
  Expect(std::strcmp(square->Name(), "Square") == 0 && Near(square->Area(), 9.0), "wrong Square");

  std::printf("2. Create a Circle of radius 2 by name, through the registration of QorShapes\n");
  double radius = 2.0;
  QorSysTSBaseUnknown* circle = QorSysTSCreateExternalObject("Circle", nullptr, &radius);
  Expect(circle != nullptr, "no Circle was created by name");
  std::printf("   -> an object of class %s\n", circle->IsA());
  Expect(std::strcmp(circle->IsA(), "Circle") == 0, "the object is not a Circle");

  std::printf("3. Ask the Circle for IShape: the dictionary gives the leaf interface IRoundShape\n");
  IShape* shape = nullptr;
  result = circle->QueryInterface(IID_IShape, reinterpret_cast<void**>(&shape));
  ExpectResult(result, S_OK, "the Circle did not give IShape");
  // An unchecked downcast, valid only because the dictionary answers IShape with a tie that
  // implements IRoundShape. It takes no reference: round lives on the one held by shape.
  IRoundShape* round = static_cast<IRoundShape*>(shape);  // the leaf interface derives from IShape
  std::printf("   %s, area %.2f, radius %.2f\n", round->Name(), round->Area(), round->Radius());
  Expect(Near(round->Area(), kPi * 4.0) && Near(round->Radius(), 2.0), "wrong circle");

  std::printf("4. Ask the Circle for IStorable, which the extension class CircleStorage adds\n");
  IStorable* storable = nullptr;
  result = circle->QueryInterface(IID_IStorable, reinterpret_cast<void**>(&storable));
  ExpectResult(result, S_OK, "the Circle did not give IStorable");
  char text[128];
  // Save returns -1 when the text does not fit. Here it needs 29 characters plus the NUL, with the
  // area 12.566 rounded to 12.57.
  Expect(storable->Save(text, sizeof text) > 0, "IStorable::Save failed");
  std::printf("   saved: %s\n", text);
  Expect(std::strcmp(text, "circle radius=2.00 area=12.57") == 0, "wrong saved text");

  std::printf("5. Ask the Circle for IStorable again: its cached CircleStorage answers, none is made\n");
  IStorable* again = nullptr;
  result = circle->QueryInterface(IID_IStorable, reinterpret_cast<void**>(&again));
  ExpectResult(result, S_OK, "the Circle did not give IStorable a second time");
  // Asking for IUnknown reveals identity: the tie passes the request to the extension, which
  // forwards it to the Circle it extends. Each successful query adds a reference, released below.
  IUnknown* first = nullptr;
  IUnknown* second = nullptr;
  Expect(storable->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&first)) == S_OK &&
             again->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&second)) == S_OK,
         "IStorable did not give IUnknown");
  std::printf("   both lead to the Circle itself: %s\n", first == circle && second == circle ? "yes" : "no");
  Expect(first == circle && second == circle, "IStorable did not lead back to the Circle");
  first->Release();
  second->Release();
  again->Release();

  std::printf("6. Ask the Square for IStorable: nothing declares it\n");
  // Starts null so that a pointer written by the refused request would show.
  void* none = nullptr;
  result = square->QueryInterface(IID_IStorable, &none);
  ExpectResult(result, E_NOINTERFACE, "the Square gave IStorable");
  Expect(none == nullptr, "a failed QueryInterface left a pointer");

  std::printf("7. Create the Document by name: the dictionary names its library\n");
  QorSysTSBaseUnknown* document = QorSysTSCreateExternalObject("Document", nullptr, nullptr);
  Expect(document != nullptr, "no Document was created by name");
  std::printf("   -> an object of class %s, fully thread safe: %s\n", document->IsA(),
              document->IsFullyThreadSafe() ? "yes" : "no");
  Expect(std::strcmp(document->IsA(), "Document") == 0 && document->IsFullyThreadSafe(), "wrong Document");

  std::printf("8. %d threads share the Document, each adding %d circles of radius 1\n", kThreads, kShapesPerThread);
  StartLine start(kThreads);
  std::vector<std::thread> threads;
  // One char per thread, not vector<bool>, whose packed bits would make neighbouring writes from
  // different threads a data race.
  std::vector<char> succeeded(kThreads, 0);
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop goes on changing it; document, start and succeeded
    // are shared by reference and must outlive the threads.
    threads.emplace_back([&, t] { succeeded[t] = AddCircles(document, start) ? 1 : 0; });
  }
  // All threads are joined before any result is read: this makes their writes visible, and no
  // thread is still running if Expect exits.
  for (std::thread& thread : threads) thread.join();
  for (char ok : succeeded) Expect(ok != 0, "a thread's request failed");
  IDocument* doc = nullptr;
  result = document->QueryInterface(IID_IDocument, reinterpret_cast<void**>(&doc));
  ExpectResult(result, S_OK, "the Document did not give IDocument");
  std::printf("   %d shapes, total area %.2f\n", doc->ShapeCount(), doc->TotalArea());
  Expect(doc->ShapeCount() == kThreads * kShapesPerThread, "shapes were lost");
  // 4 threads times 250 circles give 1000 shapes and an area of about 3141.59. The tolerance is
  // wider than in Near because the sum gathers the rounding of 1000 additions.
  double expectedArea = kThreads * kShapesPerThread * kPi;
  Expect(doc->TotalArea() > expectedArea - 1e-6 && doc->TotalArea() < expectedArea + 1e-6, "wrong total area");
  doc->Release();

  std::printf("9. Release everything: the last reference ends each object\n");
  // The ties go before their objects, since each keeps its object alive; only then can the final
  // Release of the Circle and the Document return 0.
  storable->Release();
  shape->Release();
  square->Release();
  uint32_t circleLeft = circle->Release();
  uint32_t documentLeft = document->Release();
  std::printf("   Circle's last Release returned %u, Document's %u\n", circleLeft, documentLeft);
  Expect(circleLeft == 0 && documentLeft == 0, "references were not balanced");

  std::printf("Every step behaved as expected.\n");
  return 0;
}
