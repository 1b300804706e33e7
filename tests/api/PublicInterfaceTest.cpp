// A client of the public interface: it sees only the umbrella header and the installed library,
// and uses every exported name with the exact types, signatures and values that clients compile
// against. A change to a header that would break such a client fails to compile here, or fails
// one of the checks of the virtual-table order and of the library calling back into the client's
// own overrides.
#include "QorSysTSObjectModeler.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>

#if defined(QORTS_EXPORT_INTERNALS) || defined(QORTS_BUILDING_LIBRARY)
#error "a client is built without the library's own definitions"
#endif

// ---- Platform stand-ins ----------------------------------------------------------------------

static_assert(sizeof(GUID) == 16 && alignof(GUID) == 4, "a GUID is 16 bytes, aligned as its Data1");
// Standard layout is what makes the offsetof checks that follow well defined.
static_assert(std::is_standard_layout<GUID>::value && std::is_trivially_copyable<GUID>::value,
              "a GUID is a plain record");
// The fields take 4 + 2 + 2 + 8 bytes and so fill the 16 without padding. A comparison byte by
// byte, as in SameGuid below, therefore sees field data and nothing else.
static_assert(offsetof(GUID, Data1) == 0 && offsetof(GUID, Data2) == 4 && offsetof(GUID, Data3) == 6 &&
                  offsetof(GUID, Data4) == 8,
              "GUID field layout");
#if defined(_WIN32)
// The platform's spelling of the 32-bit types, so that <windows.h> may come along.
using Count32 = unsigned long;
using Result32 = long;
#else
using Count32 = uint32_t;
using Result32 = int32_t;
#endif
// The aliases matter because is_same tells unsigned long from unsigned int even where both have 32
// bits; a signature spelt with the other type would be a different one to the linker as well.
static_assert(sizeof(Count32) == 4 && sizeof(Result32) == 4, "");
static_assert(std::is_same<decltype(GUID::Data1), Count32>::value && std::is_same<decltype(GUID::Data2), uint16_t>::value &&
                  std::is_same<decltype(GUID::Data3), uint16_t>::value &&
                  std::is_same<decltype(GUID::Data4), uint8_t[8]>::value,
              "GUID field types");

static_assert(std::is_same<HRESULT, Result32>::value, "HRESULT is 32-bit signed");
static_assert(std::is_same<QorSysTSRefCount, Count32>::value, "the counts of AddRef and Release");
// The casts turn the unsigned literals into negative numbers: 0x80004005 does not fit a signed
// 32-bit integer and becomes -2147467259.
static_assert(S_OK == 0 && E_FAIL == static_cast<HRESULT>(0x80004005u) &&
                  E_NOINTERFACE == static_cast<HRESULT>(0x80004002u) &&
                  E_UNEXPECTED == static_cast<HRESULT>(0x8000FFFFu),
              "HRESULT values");
// remove_cv strips the const that decltype reports for a constant, so what is compared is the type
// beneath it.
static_assert(std::is_same<std::remove_cv<decltype(S_OK)>::type, HRESULT>::value &&
                  std::is_same<std::remove_cv<decltype(E_FAIL)>::type, HRESULT>::value &&
                  std::is_same<std::remove_cv<decltype(E_NOINTERFACE)>::type, HRESULT>::value &&
                  std::is_same<std::remove_cv<decltype(E_UNEXPECTED)>::type, HRESULT>::value,
              "the HRESULT constants are HRESULTs");

// The type of a member's address holds the parameters, the result, the constness and the class
// that declares the member. A changed signature, or a function moved into a base class, therefore
// breaks the comparison; an added overload breaks the expression itself, since the address becomes
// ambiguous.
static_assert(std::is_same<decltype(&IUnknown::QueryInterface), HRESULT (IUnknown::*)(const GUID&, void**)>::value, "");
static_assert(std::is_same<decltype(&IUnknown::AddRef), Count32 (IUnknown::*)()>::value, "");
static_assert(std::is_same<decltype(&IUnknown::Release), Count32 (IUnknown::*)()>::value, "");
static_assert(std::is_abstract<IUnknown>::value, "IUnknown is an interface");
static_assert(std::is_same<decltype(IID_IUnknown), const GUID>::value, "");

// ---- Kinds and function types ----------------------------------------------------------------

static_assert(std::is_same<std::underlying_type<QorSysTSTypeOfClass>::type, int32_t>::value, "a 32-bit kind");
// The numbers are compiled into clients, so an enumerator inserted in front of these would shift
// them without an error on the client's side.
static_assert(TypeImplementation == 1 && TypeCachedExtension == 4 && TypeTransientExtension == 5, "kind values");
static_assert(std::is_same<InterfaceCreator, IUnknown* (*)(QorSysTSBaseUnknown*, unsigned char)>::value, "");
static_assert(std::is_same<ExtensionCreator, QorSysTSBaseUnknown* (*)()>::value, "");
static_assert(std::is_same<ExternalObjectCreator, QorSysTSBaseUnknown* (*)(void*)>::value, "");

// ---- Meta classes ----------------------------------------------------------------------------

using Meta = QorSysTSMetaClass;
static_assert(std::is_same<decltype(&Meta::GetName), const char* (Meta::*)()>::value, "");
// IsAKindOf is const while GetName and the queries by identifier and name are not. An override has
// to repeat this exactly, so adding a const to the others would break clients as surely as a
// changed parameter.
static_assert(std::is_same<decltype(&Meta::IsAKindOf), int (Meta::*)(const Meta*) const>::value, "");
static_assert(std::is_same<decltype(&Meta::IsAKindOfId), int (Meta::*)(const GUID&)>::value, "");
static_assert(std::is_same<decltype(&Meta::IsAKindOfName), int (Meta::*)(const char*)>::value, "");
static_assert(std::is_same<decltype(&Meta::GetClassId), const GUID& (Meta::*)()>::value, "");
static_assert(std::is_same<decltype(&Meta::GetBaseMetaObject), Meta* (Meta::*)()>::value, "");
static_assert(std::is_same<decltype(&Meta::AsBasicMetaClass), BasicMetaClass* (Meta::*)()>::value, "");
static_assert(std::is_same<decltype(&Meta::operator=), Meta& (Meta::*)(const Meta&)>::value, "");
static_assert(std::is_abstract<Meta>::value && std::has_virtual_destructor<Meta>::value, "");
// Together with the virtual destructor checked above this means one that is not public. Derived
// classes can still be destroyed, as the ApiProbeMeta objects on the stack below show.
static_assert(!std::is_destructible<Meta>::value, "meta objects are not deleted through the abstract class");
static_assert(std::is_same<decltype(CLSID_QorSysTSMetaClass), const GUID>::value, "");
static_assert(std::is_same<decltype(&QorSysTSFindOrCreateMetaObject),
                           Meta* (*)(const char*, QorSysTSTypeOfClass, const GUID*, Meta*, const char*)>::value,
              "");

// ---- Objects ---------------------------------------------------------------------------------

using Base = QorSysTSBaseUnknown;
static_assert(std::is_base_of<IUnknown, Base>::value && std::is_polymorphic<Base>::value, "");
static_assert(std::is_same<decltype(&Base::QueryInterface), HRESULT (Base::*)(const GUID&, void**)>::value, "");
static_assert(std::is_same<decltype(&Base::AddRef), Count32 (Base::*)()>::value, "");
static_assert(std::is_same<decltype(&Base::Release), Count32 (Base::*)()>::value, "");
static_assert(std::is_same<decltype(&Base::GetMetaObject), Meta* (Base::*)() const>::value, "");
// MetaObject, ClassName and ClassId are static, so their addresses are plain function pointers
// without a class, and clients can call them without an object.
static_assert(std::is_same<decltype(&Base::MetaObject), Meta* (*)()>::value, "");
static_assert(std::is_same<decltype(&Base::ClassName), const char* (*)()>::value, "");
static_assert(std::is_same<decltype(&Base::ClassId), const GUID& (*)()>::value, "");
static_assert(std::is_same<decltype(&Base::operator=), Base& (Base::*)(const Base&)>::value, "");
static_assert(std::is_same<decltype(&Base::IsA), const char* (Base::*)() const>::value, "");
static_assert(std::is_same<decltype(&Base::IsAKindOf), int (Base::*)(const char*) const>::value, "");
static_assert(std::is_same<decltype(&Base::IsFullyThreadSafe), unsigned char (Base::*)()>::value, "");
static_assert(std::has_virtual_destructor<Base>::value && !std::is_destructible<Base>::value,
              "objects end through Release");
static_assert(std::is_same<decltype(CLSID_QorSysTSBaseUnknown), const GUID>::value, "");
// A client's derived class places its own fields behind these: the object sizes are part of the
// interface. The base object holds its virtual table, the smart mutex's word, the 32-bit count and
// the link; the reference counter its virtual table and the count; the meta class its virtual
// table alone.
static_assert(sizeof(Base) == 4 * sizeof(void*) && alignof(Base) == alignof(void*), "base object size");
// On a 64-bit system this is 16 bytes: 8 for the pointer to the virtual table, 4 for the count and
// 4 of padding. On a 32-bit one it is 8, with no padding.
static_assert(sizeof(QorSysTSRefCounterUnknown) == 2 * sizeof(void*), "reference counter size");
static_assert(sizeof(Meta) == sizeof(void*), "the abstract meta class holds no data");
static_assert(sizeof(IUnknown) == sizeof(void*), "IUnknown holds no data");

using Counter = QorSysTSRefCounterUnknown;
// These counts are plain int, unlike the unsigned 32-bit counts of the base object, so the two
// pairs of functions have different signatures in spite of their names.
static_assert(std::is_same<decltype(&Counter::AddRef), int (Counter::*)()>::value, "");
static_assert(std::is_same<decltype(&Counter::Release), int (Counter::*)()>::value, "");
static_assert(std::is_same<decltype(&Counter::operator=), Counter& (Counter::*)(const Counter&)>::value, "");
static_assert(std::has_virtual_destructor<Counter>::value && !std::is_destructible<Counter>::value, "");

// ---- Extensions and ties ---------------------------------------------------------------------

static_assert(std::is_same<decltype(&QorSysTSBOAInternal::CreateBOA),
                           IUnknown* (*)(Base*, const Meta*, ExtensionCreator)>::value,
              "");
static_assert(std::is_same<decltype(&QorSysTSBOAInternal::operator=),
                           QorSysTSBOAInternal& (QorSysTSBOAInternal::*)(const QorSysTSBOAInternal&)>::value,
              "");
static_assert(std::is_same<decltype(&QorSysTSTIEInternal::Tie_Construct),
                           HRESULT (*)(Base*, const Meta*, ExtensionCreator, Base*&)>::value,
              "");
static_assert(std::is_same<decltype(&QorSysTSTIEInternal::Tie_Query), HRESULT (*)(Base*, const GUID&, void**)>::value, "");
static_assert(std::is_same<decltype(&QorSysTSTIEInternal::Tie_AddRef), uint32_t (*)(int32_t&, Base*)>::value, "");
// The pointer and the flag are taken by reference because the call changes both: when the tie's
// last reference goes, the test below finds the pointer null and the flag at 1.
static_assert(std::is_same<decltype(&QorSysTSTIEInternal::Tie_Release),
                           uint32_t (*)(int32_t&, Base*&, unsigned char&)>::value,
              "");
static_assert(std::is_same<decltype(&QorSysTSTIEInternal::operator=),
                           QorSysTSTIEInternal& (QorSysTSTIEInternal::*)(const QorSysTSTIEInternal&)>::value,
              "");

// ---- Creation and registration ---------------------------------------------------------------

// The name is overloaded by the typed QorSysTSCreateInstance<Interface>(clsid): the exported
// function is the one that converts to this type.
[[maybe_unused]] constexpr HRESULT (*kCreateInstance)(const GUID&, const GUID&, void**) = &QorSysTSCreateInstance;
static_assert(std::is_same<decltype(&QorSysTSCreateExternalObject), Base* (*)(const char*, const char*, void*)>::value, "");
static_assert(std::is_constructible<QorSysTSFillDictionary, const char*, const char*, InterfaceCreator>::value, "");
static_assert(std::is_constructible<QorSysTSFillDictionary, const Meta*, const Meta*, InterfaceCreator>::value, "");
static_assert(std::is_same<decltype(&QorSysTSFillDictionary::InitMetaClasses), int (*)(Meta*, Meta*)>::value, "");
static_assert(std::is_same<decltype(&QorSysTSFillDictionary::operator=),
                           QorSysTSFillDictionary& (QorSysTSFillDictionary::*)(const QorSysTSFillDictionary&)>::value,
              "");
static_assert(std::is_same<decltype(&QorSysTSConvertStringToGUID), int (*)(const char*, GUID&)>::value, "");
static_assert(std::is_same<decltype(&VELTRANE_MOSA_INTERNAL_QorSysTSObjectModeler), int (*)()>::value, "");

namespace {

// ---- A client's own classes ------------------------------------------------------------------

// A meta class of the client's own, overriding every pure operation with its documented
// signature (`override` fails to compile on any difference). Each call is counted, so that the
// library's calls back into it show which slot it reached.
class ApiProbeMeta : public QorSysTSMetaClass {
 public:
  // The name and the base are kept as pointers and must outlive this object. The identifier is
  // copied, and GetClassId hands out a reference to that copy.
  ApiProbeMeta(const char* name, const GUID& id, QorSysTSMetaClass* base) : name_(name), id_(id), base_(base) {}

  const char* GetName() override {
    ++calls.getName;
    return name_;
  }
  int IsAKindOfId(const GUID& id) override {
    ++calls.isAKindOfId;
    // memcmp answers 0 for equal bytes, which has to be turned round into the 1 that stands for a
    // match.
    return std::memcmp(&id, &id_, sizeof id) == 0 ? 1 : 0;
  }
  int IsAKindOfName(const char* name) override {
    ++calls.isAKindOfName;
    // The null test must stay in front, since strcmp may not be given a null pointer; a null name
    // simply matches nothing.
    return name != nullptr && std::strcmp(name, name_) == 0 ? 1 : 0;
  }
  const GUID& GetClassId() override {
    ++calls.getClassId;
    return id_;
  }
  QorSysTSMetaClass* GetBaseMetaObject() override {
    ++calls.getBaseMetaObject;
    return base_;
  }
  // Null says that no BasicMetaClass stands behind this meta object, and the library has to cope
  // with that when it is asked for an interface.
  BasicMetaClass* AsBasicMetaClass() override {
    ++calls.asBasicMetaClass;
    return nullptr;
  }

  // Kept per object, so that calls to a parent and to its child can be told apart. The counters
  // start at 0 and are public for the tests to read.
  struct {
    int getName = 0, isAKindOfId = 0, isAKindOfName = 0, getClassId = 0, getBaseMetaObject = 0,
        asBasicMetaClass = 0;
  } calls;

 private:
  const char* name_;
  GUID id_;
  QorSysTSMetaClass* base_;
};
// Every pure operation is overridden above; none other is pure, and the public copy operations
// of the abstract class let a client's meta class be copied.
static_assert(!std::is_abstract<ApiProbeMeta>::value, "");
static_assert(std::is_copy_constructible<ApiProbeMeta>::value && std::is_copy_assignable<ApiProbeMeta>::value, "");

// A client object whose meta object is whatever the test gives it.
class ApiProbeObject : public QorSysTSBaseUnknown {
 public:
  // The meta object and the flag are borrowed and must outlive the object. Either may be null:
  // without a meta object the base class's is used, and without a flag the end of the object goes
  // unrecorded.
  ApiProbeObject(unsigned char fullyThreadSafe, QorSysTSMetaClass* meta, bool* destroyed)
      : QorSysTSBaseUnknown(fullyThreadSafe), meta_(meta), destroyed_(destroyed) {}
  QorSysTSMetaClass* GetMetaObject() const override {
    return meta_ != nullptr ? meta_ : QorSysTSBaseUnknown::GetMetaObject();
  }
  // The protected operations are the derived class's to use.
  void LockAndUnlock() {
    // The second Lock by the same thread would block for ever on a mutex that is not recursive.
    // The two Unlocks balance the two Locks, so the object is left unlocked.
    Lock();
    Lock();
    Unlock();
    Unlock();
  }

 protected:
  // Protected, so that a test can neither delete the object nor put it on the stack. The flag
  // shows that Release reached the destructor of the derived class and not just that of the base.
  ~ApiProbeObject() override {
    if (destroyed_ != nullptr) *destroyed_ = true;
  }

 private:
  QorSysTSMetaClass* meta_;
  bool* destroyed_;
};

// The constructor is explicit, also when a client inherits it.
struct ApiProbeInherited : QorSysTSBaseUnknown {
  using QorSysTSBaseUnknown::QorSysTSBaseUnknown;
  // The check stands inside the class because protected members can be named only from within a
  // derived one. The address has to be formed through ApiProbeInherited, yet its type names
  // QorSysTSBaseUnknown, where the functions are declared.
  static_assert(std::is_same<decltype(&ApiProbeInherited::Lock), void (QorSysTSBaseUnknown::*)()>::value &&
                    std::is_same<decltype(&ApiProbeInherited::Unlock), void (QorSysTSBaseUnknown::*)()>::value,
                "Lock and Unlock are the base object's, reachable from a derived class");
};
// Constructible but not convertible is how an explicit constructor shows: ApiProbeInherited(flag)
// compiles, while an implicit conversion from the flag does not.
static_assert(std::is_constructible<ApiProbeInherited, unsigned char>::value &&
                  !std::is_convertible<unsigned char, ApiProbeInherited>::value,
              "");

// The destructor writes through the pointer without a test, so a flag must be supplied, and it has
// to outlive the object.
class ApiProbeCounted : public QorSysTSRefCounterUnknown {
 public:
  explicit ApiProbeCounted(bool* destroyed) : destroyed_(destroyed) {}

 protected:
  ~ApiProbeCounted() override { *destroyed_ = true; }

 private:
  bool* destroyed_;
};

// The remaining fields are fixed, so two identifiers differ exactly when their first numbers do.
// Give a new class in these tests a number that is not used yet.
GUID MakeGuid(uint32_t data1) { return GUID{data1, 0xA11E, 0x4A71, {0x9A, 0x01, 0, 0, 0, 0, 0, 0x01}}; }

bool SameGuid(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The slot of a virtual function in its class's virtual table, from the Itanium C++ ABI's
// representation of a pointer to a virtual member function (the slot's byte offset plus one),
// which GCC and Clang use on Linux and with MinGW-w64 on Windows.
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define QORTS_API_TEST_SLOTS 1
// With 8-byte pointers, the third virtual function lies at offset 16 and is represented as 17, and
// (17 - 1) / 8 gives slot 2. For a function that is not virtual the word holds its address, whose
// low bit is 0 under this ABI; the answer is then -1, which no slot can have.
template <typename MemberPointer>
std::ptrdiff_t SlotOf(MemberPointer member) {
  struct {
    std::uintptr_t ptr;
    std::ptrdiff_t adjustment;
  } raw;
  static_assert(sizeof raw == sizeof member, "an Itanium member function pointer");
  // Copying the bytes reads the representation without accessing the pointer through an unrelated
  // type. The size check above guarantees that the copy covers it exactly.
  std::memcpy(&raw, &member, sizeof raw);
  if ((raw.ptr & 1) == 0) return -1;  // not virtual
  return static_cast<std::ptrdiff_t>((raw.ptr - 1) / sizeof(void*));
}
#endif

// ---- Tests -----------------------------------------------------------------------------------

TEST(PublicInterface, GuidConstantsHaveTheirValues) {
  // Three forms of the same identifier are held against one another: the exported constant, the
  // literal written here and the text as the library converts it. A mistake in one of them shows
  // against the other two.
  const struct {
    const GUID& constant;
    const char* text;
    GUID literal;
  } cases[] = {
      {IID_IUnknown, "{00000000-0000-0000-C000-000000000046}",
       {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}}},
      {CLSID_QorSysTSMetaClass, "{DC9A2804-3801-43DE-AD64-971FAE3C7F4A}",
       {0xDC9A2804, 0x3801, 0x43DE, {0xAD, 0x64, 0x97, 0x1F, 0xAE, 0x3C, 0x7F, 0x4A}}},
      {CLSID_QorSysTSBaseUnknown, "{6DADD843-BCD7-4107-B9E9-72342D738784}",
       {0x6DADD843, 0xBCD7, 0x4107, {0xB9, 0xE9, 0x72, 0x34, 0x2D, 0x73, 0x87, 0x84}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_TRUE(SameGuid(c.constant, c.literal));
    // Starts as zeros so that a field left unset by the conversion would differ from the literal
    // in these cases.
    GUID converted{};
    ASSERT_EQ(QorSysTSConvertStringToGUID(c.text, converted), 0);
    EXPECT_TRUE(SameGuid(converted, c.literal));
  }
  // The text without braces is refused with 1. The output is preset to a known value, which shows
  // that a refused conversion leaves it alone.
  GUID untouched = MakeGuid(1);
  EXPECT_EQ(QorSysTSConvertStringToGUID("DC9A2804-3801-43DE-AD64-971FAE3C7F4A", untouched), 1);
  EXPECT_TRUE(SameGuid(untouched, MakeGuid(1)));
}

TEST(PublicInterface, HresultConstantsServeAsCaseLabels) {
  auto name = [](HRESULT hr) -> std::string {
    // A case label needs a constant expression, and two equal labels do not compile. The switch
    // therefore stops compiling if a constant becomes a run-time variable or takes the value of
    // another.
    switch (hr) {
      case S_OK: return "S_OK";
      case E_FAIL: return "E_FAIL";
      case E_NOINTERFACE: return "E_NOINTERFACE";
      case E_UNEXPECTED: return "E_UNEXPECTED";
      default: return "other";
    }
  };
  EXPECT_EQ(name(0), "S_OK");
  EXPECT_EQ(name(static_cast<HRESULT>(0x80004005u)), "E_FAIL");
  EXPECT_EQ(name(static_cast<HRESULT>(0x80004002u)), "E_NOINTERFACE");
  EXPECT_EQ(name(static_cast<HRESULT>(0x8000FFFFu)), "E_UNEXPECTED");
  // Clients may test for failure by the sign, so an unsigned HRESULT would break them even with
  // the same bits.
  EXPECT_LT(E_FAIL, 0);
}

#if defined(QORTS_API_TEST_SLOTS)
// A client's compiled code calls by slot number, so a virtual function inserted or moved in a
// header would send its calls to the wrong function without any error at link time. The expected
// numbers therefore stay fixed, and a change that trips this test breaks clients that are not
// rebuilt.
TEST(PublicInterface, VirtualFunctionsKeepTheirOrder) {
  const struct {
    const char* name;
    std::ptrdiff_t slot;
    std::ptrdiff_t expected;
  } cases[] = {
      {"IUnknown::QueryInterface", SlotOf(&IUnknown::QueryInterface), 0},
      {"IUnknown::AddRef", SlotOf(&IUnknown::AddRef), 1},
      {"IUnknown::Release", SlotOf(&IUnknown::Release), 2},
      {"QorSysTSBaseUnknown::QueryInterface", SlotOf(&QorSysTSBaseUnknown::QueryInterface), 0},
      {"QorSysTSBaseUnknown::AddRef", SlotOf(&QorSysTSBaseUnknown::AddRef), 1},
      {"QorSysTSBaseUnknown::Release", SlotOf(&QorSysTSBaseUnknown::Release), 2},
      // The destructor follows, in slots 4 and 5 (complete and deleting destructor).
      {"QorSysTSBaseUnknown::GetMetaObject", SlotOf(&QorSysTSBaseUnknown::GetMetaObject), 3},
      {"QorSysTSMetaClass::GetName", SlotOf(&QorSysTSMetaClass::GetName), 0},
      {"QorSysTSMetaClass::IsAKindOf", SlotOf(&QorSysTSMetaClass::IsAKindOf), 1},
      {"QorSysTSMetaClass::IsAKindOfId", SlotOf(&QorSysTSMetaClass::IsAKindOfId), 2},
      {"QorSysTSMetaClass::IsAKindOfName", SlotOf(&QorSysTSMetaClass::IsAKindOfName), 3},
      {"QorSysTSMetaClass::GetClassId", SlotOf(&QorSysTSMetaClass::GetClassId), 4},
      {"QorSysTSMetaClass::GetBaseMetaObject", SlotOf(&QorSysTSMetaClass::GetBaseMetaObject), 5},
      {"QorSysTSMetaClass::AsBasicMetaClass", SlotOf(&QorSysTSMetaClass::AsBasicMetaClass), 6},
      // Non-virtual members stay non-virtual.
      {"QorSysTSBaseUnknown::IsA", SlotOf(&QorSysTSBaseUnknown::IsA), -1},
      {"QorSysTSBaseUnknown::IsAKindOf", SlotOf(&QorSysTSBaseUnknown::IsAKindOf), -1},
      {"QorSysTSBaseUnknown::IsFullyThreadSafe", SlotOf(&QorSysTSBaseUnknown::IsFullyThreadSafe), -1},
      {"QorSysTSRefCounterUnknown::AddRef", SlotOf(&QorSysTSRefCounterUnknown::AddRef), -1},
      {"QorSysTSRefCounterUnknown::Release", SlotOf(&QorSysTSRefCounterUnknown::Release), -1},
  };
  for (const auto& c : cases) EXPECT_EQ(c.slot, c.expected) << c.name;
}
#endif

// The library's own code calls the client's overrides through the slots it was compiled with.
TEST(PublicInterface, LibraryCallsTheClientsMetaClassOverrides) {
  // The parent has no base, which ends the walk along the chain. It is declared before the child
  // because the child keeps a pointer to it.
  ApiProbeMeta parent("ApiProbeParent", MakeGuid(0x0A110001), nullptr);
  ApiProbeMeta child("ApiProbeChild", MakeGuid(0x0A110002), &parent);
  // Calls through this reference are dispatched by the virtual table of the abstract class, the
  // way the library makes them.
  QorSysTSMetaClass& asMeta = child;

  // IsAKindOf is the library's, walking the chain through GetBaseMetaObject.
  EXPECT_EQ(asMeta.IsAKindOf(&parent), 1);
  EXPECT_EQ(asMeta.IsAKindOf(&child), 1);
  // The relation runs upwards only: the child is a kind of its parent, not the other way round. A
  // null argument matches no class and is answered with 0.
  EXPECT_EQ(static_cast<QorSysTSMetaClass&>(parent).IsAKindOf(&child), 0);
  EXPECT_EQ(asMeta.IsAKindOf(nullptr), 0);
  EXPECT_GT(child.calls.getBaseMetaObject, 0);
  EXPECT_GT(parent.calls.getBaseMetaObject, 0);

  // Through the base class, each call reaches its own override.
  EXPECT_STREQ(asMeta.GetName(), "ApiProbeChild");
  EXPECT_EQ(asMeta.IsAKindOfId(MakeGuid(0x0A110002)), 1);
  EXPECT_EQ(asMeta.IsAKindOfName("ApiProbeChild"), 1);
  EXPECT_TRUE(SameGuid(asMeta.GetClassId(), MakeGuid(0x0A110002)));
  EXPECT_EQ(asMeta.AsBasicMetaClass(), nullptr);
  // A count of exactly 1 also shows that the calls to IsAKindOf above used none of these
  // overrides; they went through GetBaseMetaObject.
  EXPECT_EQ(child.calls.getName, 1);
  EXPECT_EQ(child.calls.isAKindOfId, 1);
  EXPECT_EQ(child.calls.isAKindOfName, 1);
  EXPECT_EQ(child.calls.getClassId, 1);
  EXPECT_EQ(child.calls.asBasicMetaClass, 1);

  // The base object asks the object's GetMetaObject, then the meta object's GetName and
  // IsAKindOfName; the library's meta objects are never a client meta class's view.
  bool destroyed = false;
  // The object borrows child and destroyed, both on the stack, so its final Release has to come
  // before the end of this test.
  ApiProbeObject* object = new ApiProbeObject(1, &child, &destroyed);
  EXPECT_STREQ(object->IsA(), "ApiProbeChild");
  EXPECT_EQ(child.calls.getName, 2);
  EXPECT_EQ(object->IsAKindOf("ApiProbeChild"), 1);
  EXPECT_EQ(object->IsAKindOf("ApiProbeOther"), 0);
  // One call was made directly and two came through the object, for the name that matches and for
  // the one that does not.
  EXPECT_EQ(child.calls.isAKindOfName, 3);
  // Preset to an address that is not null, so the null seen afterwards must have been written by
  // QueryInterface.
  void* out = &destroyed;
  EXPECT_EQ(object->QueryInterface(MakeGuid(0x0A110099), &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  // One call was made directly above, so a higher count proves that the library asked the meta
  // object during QueryInterface.
  EXPECT_GT(child.calls.asBasicMetaClass, 1);

  // The final Release destroys the object through its virtual destructor.
  IUnknown* asUnknown = object;
  // The IUnknown part lies at the start of the object, so an interface pointer that passed through
  // void* can be compared with the object's own address.
  EXPECT_EQ(static_cast<void*>(asUnknown), static_cast<void*>(object));
  // A new object has a count of 1, and the refused query added none, so this AddRef answers 2.
  EXPECT_EQ(asUnknown->AddRef(), 2u);
  EXPECT_EQ(asUnknown->Release(), 1u);
  EXPECT_FALSE(destroyed);
  EXPECT_EQ(asUnknown->Release(), 0u);
  EXPECT_TRUE(destroyed);
}

TEST(PublicInterface, BaseObjectAnswersItsOwnIdentifiers) {
  ASSERT_NE(QorSysTSBaseUnknown::MetaObject(), nullptr);
  EXPECT_STREQ(QorSysTSBaseUnknown::ClassName(), "QorSysTSBaseUnknown");
  EXPECT_TRUE(SameGuid(QorSysTSBaseUnknown::ClassId(), CLSID_QorSysTSBaseUnknown));

  const unsigned char modes[] = {0, 1};
  // The same checks run for both values of the constructor's flag, since the counts and answers
  // must not depend on it.
  for (unsigned char fullyThreadSafe : modes) {
    SCOPED_TRACE(static_cast<int>(fullyThreadSafe));
    bool destroyed = false;
    ApiProbeObject* object = new ApiProbeObject(fullyThreadSafe, nullptr, &destroyed);
    EXPECT_EQ(object->IsFullyThreadSafe(), fullyThreadSafe);
    EXPECT_EQ(object->GetMetaObject(), QorSysTSBaseUnknown::MetaObject());
    EXPECT_STREQ(object->IsA(), "QorSysTSBaseUnknown");
    EXPECT_EQ(object->IsAKindOf("QorSysTSBaseUnknown"), 1);
    if (fullyThreadSafe != 0) object->LockAndUnlock();

    for (const GUID* iid : {&IID_IUnknown, &CLSID_QorSysTSBaseUnknown}) {
      void* out = nullptr;
      // A successful query adds a reference, taking the count from 1 to 2. The Release below gives
      // it back, so the second identifier starts from the same state.
      ASSERT_EQ(object->QueryInterface(*iid, &out), S_OK);
      EXPECT_EQ(out, static_cast<void*>(object));
      EXPECT_EQ(static_cast<IUnknown*>(out)->Release(), 1u);
    }
    // A missing output pointer is an error even for an interface that the object has. The AddRef
    // further down would not answer 2 if a reference had been left behind here.
    EXPECT_EQ(object->QueryInterface(IID_IUnknown, nullptr), E_UNEXPECTED);

    // Assignment copies nothing: each object keeps its own count.
    ApiProbeObject* other = new ApiProbeObject(fullyThreadSafe, nullptr, nullptr);
    // Brings the count of other to 2 while object stands at 1. Had the assignment copied the
    // count, the AddRef after it would answer 3 instead of 2.
    other->AddRef();
    // The cast selects the base class's assignment alone. That of ApiProbeObject would also copy
    // the null flag pointer from other, and the end of object would no longer be recorded.
    static_cast<QorSysTSBaseUnknown&>(*object) = *other;
    EXPECT_EQ(object->AddRef(), 2u);
    EXPECT_EQ(object->Release(), 1u);
    EXPECT_EQ(other->Release(), 1u);
    EXPECT_EQ(other->Release(), 0u);

    EXPECT_EQ(object->Release(), 0u);
    EXPECT_TRUE(destroyed);
  }
}

TEST(PublicInterface, RefCounterCountsAndDestroysThroughItsDestructor) {
  bool destroyed = false;
  ApiProbeCounted* counted = new ApiProbeCounted(&destroyed);
  EXPECT_EQ(counted->AddRef(), 2);
  bool otherDestroyed = false;
  ApiProbeCounted* other = new ApiProbeCounted(&otherDestroyed);
  // counted stands at 2 and other at 1. If the count were copied, the next Release of counted
  // would answer 0 and destroy it, where 1 is expected.
  static_cast<QorSysTSRefCounterUnknown&>(*counted) = *other;  // copies nothing
  EXPECT_EQ(other->Release(), 0);
  EXPECT_TRUE(otherDestroyed);
  EXPECT_EQ(counted->Release(), 1);
  EXPECT_FALSE(destroyed);
  EXPECT_EQ(counted->Release(), 0);
  EXPECT_TRUE(destroyed);
}

// The extension class of the next test, and the extension objects its creator made.
QorSysTSMetaClass* apiProbeExtensionMeta = nullptr;
// An ExtensionCreator takes no argument, so the creator cannot be handed a context; its meta
// object, counter and flag have to live outside the test.
int apiProbeExtensionsMade = 0;
bool apiProbeExtensionDestroyed = false;

// apiProbeExtensionMeta must be set before the first call. While it is null, the object would
// present itself with the meta object of the base class instead of the extension's.
QorSysTSBaseUnknown* ApiProbeMakeExtension() {
  ++apiProbeExtensionsMade;
  return new ApiProbeObject(0, apiProbeExtensionMeta, &apiProbeExtensionDestroyed);
}

TEST(PublicInterface, ClientMetaObjectsExtensionsAndTies) {
  const GUID implementationId = MakeGuid(0x0A110010);
  QorSysTSMetaClass* implementationMeta = QorSysTSFindOrCreateMetaObject(
      "ApiProbeImplementation", TypeImplementation, &implementationId, QorSysTSBaseUnknown::MetaObject(), nullptr);
  ASSERT_NE(implementationMeta, nullptr);
  EXPECT_STREQ(implementationMeta->GetName(), "ApiProbeImplementation");
  EXPECT_TRUE(SameGuid(implementationMeta->GetClassId(), implementationId));
  EXPECT_EQ(implementationMeta->GetBaseMetaObject(), QorSysTSBaseUnknown::MetaObject());
  EXPECT_NE(implementationMeta->AsBasicMetaClass(), nullptr);
  // The name alone identifies the class: the identifier and the base are left out, and the meta
  // object made before comes back.
  EXPECT_EQ(QorSysTSFindOrCreateMetaObject("ApiProbeImplementation", TypeImplementation, nullptr, nullptr, nullptr),
            implementationMeta);
  // The last argument names the implementation that the extension belongs to. An extension class
  // needs neither an identifier nor a base here.
  QorSysTSMetaClass* extensionMeta =
      QorSysTSFindOrCreateMetaObject("ApiProbeExtension", TypeCachedExtension, nullptr, nullptr, "ApiProbeImplementation");
  ASSERT_NE(extensionMeta, nullptr);
  apiProbeExtensionMeta = extensionMeta;

  bool destroyed = false;
  ApiProbeObject* implementation = new ApiProbeObject(1, implementationMeta, &destroyed);
  // The object's own class has another name, so this answer comes by way of the base given when
  // the meta object was created.
  EXPECT_EQ(implementation->IsAKindOf("QorSysTSBaseUnknown"), 1);

  // Not an extension class: the implementation itself, no count changed.
  EXPECT_EQ(QorSysTSBOAInternal::CreateBOA(implementation, implementationMeta, ApiProbeMakeExtension),
            static_cast<IUnknown*>(implementation));
  // Starts as null, so the implementation found in it afterwards must have been put there by
  // Tie_Construct.
  QorSysTSBaseUnknown* tied = nullptr;
  EXPECT_EQ(QorSysTSTIEInternal::Tie_Construct(implementation, implementationMeta, ApiProbeMakeExtension, tied), S_OK);
  EXPECT_EQ(tied, implementation);
  // A cached extension: made on first use, the same one afterwards.
  IUnknown* extension = QorSysTSBOAInternal::CreateBOA(implementation, extensionMeta, ApiProbeMakeExtension);
  ASSERT_NE(extension, nullptr);
  EXPECT_NE(extension, static_cast<IUnknown*>(implementation));
  // The second request returns the same object, and the counter below confirms that the creator
  // ran once for both.
  EXPECT_EQ(QorSysTSBOAInternal::CreateBOA(implementation, extensionMeta, ApiProbeMakeExtension), extension);
  EXPECT_EQ(apiProbeExtensionsMade, 1);

  // The preset address shows that a query on a null object still clears the output.
  void* out = &destroyed;
  EXPECT_EQ(QorSysTSTIEInternal::Tie_Query(nullptr, IID_IUnknown, &out), E_UNEXPECTED);
  EXPECT_EQ(out, nullptr);
  ASSERT_EQ(QorSysTSTIEInternal::Tie_Query(implementation, IID_IUnknown, &out), S_OK);
  EXPECT_EQ(out, static_cast<void*>(implementation));

  // This count belongs to the tie and is separate from the object's own, which is why it begins at
  // 0 and the first AddRef answers 1.
  int32_t tieCount = 0;
  EXPECT_EQ(QorSysTSTIEInternal::Tie_AddRef(tieCount, implementation), 1u);
  // Tie_Release sets the pointer that it is given to null. A copy is passed because implementation
  // is still needed for the releases below.
  QorSysTSBaseUnknown* held = implementation;
  // 7 is neither of the values of a flag, so the 1 read afterwards must have been written by the
  // call.
  unsigned char tieDestroyed = 7;
  EXPECT_EQ(QorSysTSTIEInternal::Tie_Release(tieCount, held, tieDestroyed), 0u);
  EXPECT_EQ(held, nullptr);
  EXPECT_EQ(tieDestroyed, 1);
  EXPECT_FALSE(destroyed);  // the query's reference and the creator's remain

  // One reference dates from the creation and one from the successful Tie_Query, while Tie_AddRef
  // and Tie_Release cancel each other out. The answers 1 and 0 thus also show that CreateBOA and
  // Tie_Construct left no reference on the implementation.
  EXPECT_EQ(implementation->Release(), 1u);
  EXPECT_EQ(implementation->Release(), 0u);
  EXPECT_TRUE(destroyed);
  EXPECT_TRUE(apiProbeExtensionDestroyed);  // cached extensions end with their implementation

  QorSysTSBOAInternal boa;
  QorSysTSTIEInternal tie;
  // Assignment from a temporary must compile and return its left operand, as clients may chain it.
  EXPECT_EQ(&(boa = QorSysTSBOAInternal()), &boa);
  EXPECT_EQ(&(tie = QorSysTSTIEInternal()), &tie);
}

}  // namespace

// What a client library exports: plain C names with the documented signatures.
extern "C" QorSysTSBaseUnknown* fctQorSysTSCreateApiProbeNamed(void* arg) {
  // The argument is the third one of QorSysTSCreateExternalObject, handed through unchanged. The
  // test passes the address of its flag, which the object sets when it is destroyed.
  bool* destroyed = static_cast<bool*>(arg);
  return new ApiProbeObject(0, nullptr, destroyed);
}
// Serves through its type alone: the test assigns it to an InterfaceCreator and does not call it.
// The same goes for the class-object function that follows.
extern "C" IUnknown* QorSysTSCreateIApiProbeApiProbeNamed(QorSysTSBaseUnknown* object, unsigned char) { return object; }
extern "C" HRESULT QorSysTSDllGetClassObject(const GUID&, const GUID&, void** out) {
  if (out != nullptr) *out = nullptr;
  return E_FAIL;
}

namespace {

TEST(PublicInterface, RegistrationAndCreation) {
  // A function pointer does not accept a function with other parameters or another result, so
  // these initialisations let the compiler check the exported signatures.
  const ExternalObjectCreator create = fctQorSysTSCreateApiProbeNamed;
  const InterfaceCreator creator = QorSysTSCreateIApiProbeApiProbeNamed;
  HRESULT (*const classObject)(const GUID&, const GUID&, void**) = QorSysTSDllGetClassObject;
  (void)creator;
  (void)classObject;

  // A creation function by name is registered as an InterfaceCreator and called back as an
  // ExternalObjectCreator.
  const InterfaceCreator registered = reinterpret_cast<InterfaceCreator>(reinterpret_cast<void (*)()>(create));
  // The pair of the class name and CreateInterface is what later lets QorSysTSCreateExternalObject
  // find the function by name, without a dictionary file.
  QorSysTSFillDictionary registration("ApiProbeNamed", "CreateInterface", registered);
  // The cast chooses the overload for meta objects; a bare nullptr would fit the one for names
  // equally well and the call would be ambiguous.
  QorSysTSFillDictionary ignored(static_cast<const QorSysTSMetaClass*>(nullptr), nullptr, registered);
  // The assignment must not undo the registration, as the creation by name below still depends on
  // it.
  EXPECT_EQ(&(registration = ignored), &registration);
  EXPECT_EQ(QorSysTSFillDictionary::InitMetaClasses(nullptr, nullptr), 1);
  EXPECT_EQ(VELTRANE_MOSA_INTERNAL_QorSysTSObjectModeler(), 1);

  EXPECT_EQ(QorSysTSCreateExternalObject(nullptr, nullptr, nullptr), nullptr);
  // A request by name or identifier reads the dictionaries first. This test's environment
  // names no dictionary directory, so each request tries and says so.
  const std::string noPath = "Error in reading dictionaries : QorDictionaryPath is not defined.\n";
  // The two requests are captured one by one. That the message appears both times shows that the
  // library tries the dictionaries again after a failed attempt.
  testing::internal::CaptureStderr();
  bool destroyed = false;
  // The class is found through the registration above although the dictionaries could not be read,
  // so a failed load does not prevent creation by name.
  QorSysTSBaseUnknown* object = QorSysTSCreateExternalObject("ApiProbeNamed", nullptr, &destroyed);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), noPath);
  GUID unknownClass = MakeGuid(0x0A110020);
  // Preset to an address that is not null, to show that E_FAIL leaves the output as it was, unlike
  // the null that a refused QueryInterface writes.
  void* out = &unknownClass;
  testing::internal::CaptureStderr();
  EXPECT_EQ(QorSysTSCreateInstance(unknownClass, IID_IUnknown, &out), E_FAIL);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), noPath);
  EXPECT_EQ(out, static_cast<void*>(&unknownClass));
  ASSERT_NE(object, nullptr);
  // The creator's single reference passed to the caller and the library kept none, so one Release
  // ends the object.
  EXPECT_EQ(object->Release(), 0u);
  EXPECT_TRUE(destroyed);
}

}  // namespace
