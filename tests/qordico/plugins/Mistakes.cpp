// libQordicoMistakes: a plug-in that makes the mistakes of plug-in authors on purpose, one class
// each, for qordico to name. The dictionaries of ../cases/ declare its classes.
#include "QorSysTSObjectModeler.h"

#if defined(_WIN32)
#define MISTAKES_EXPORT __declspec(dllexport)
#define MISTAKES_HIDDEN
#else
#define MISTAKES_EXPORT __attribute__((visibility("default")))
#define MISTAKES_HIDDEN __attribute__((visibility("hidden")))
#endif

namespace {

const GUID kMkShapeId = {0x5d0c6a10, 0x1b2e, 0x4c3d, {0x8e, 0x9f, 0x10, 0x21, 0x32, 0x43, 0x54, 0x65}};
const GUID kMkPointId = {0x5d0c6a11, 0x1b2e, 0x4c3d, {0x8e, 0x9f, 0x10, 0x21, 0x32, 0x43, 0x54, 0x65}};
const GUID kMkExtId = {0x5d0c6a12, 0x1b2e, 0x4c3d, {0x8e, 0x9f, 0x10, 0x21, 0x32, 0x43, 0x54, 0x65}};

QorSysTSMetaClass* const gShapeMeta =
    QorSysTSFindOrCreateMetaObject("IMkShape", static_cast<QorSysTSTypeOfClass>(0), &kMkShapeId, nullptr, nullptr);
QorSysTSMetaClass* const gPointMeta = QorSysTSFindOrCreateMetaObject(
    "MkPoint", TypeImplementation, &kMkPointId, QorSysTSBaseUnknown::MetaObject(), nullptr);
// An extension that lists another class than the one that the dictionary extends with it.
QorSysTSMetaClass* const gExtMeta = QorSysTSFindOrCreateMetaObject(
    "MkExt", TypeCachedExtension, &kMkExtId, QorSysTSBaseUnknown::MetaObject(), "MkOther");

QorSysTSBaseUnknown* CreateMade(void*) { return nullptr; }
// Registered for creation by name: it exists only once this library has loaded.
const QorSysTSFillDictionary gMadeRegistration("MkMade", "CreateInterface", QorSysTSAsInterfaceCreator(&CreateMade));
// Registered here for a name whose CreateInterface line names another library.
const QorSysTSFillDictionary gElsewhereRegistration("MkElsewhere", "CreateInterface",
                                                    QorSysTSAsInterfaceCreator(&CreateMade));

}  // namespace

// Right: the name composed for (MkPoint, IMkShape).
extern "C" MISTAKES_EXPORT IUnknown* QorSysTSCreateIMkShapeMkPoint(QorSysTSBaseUnknown*, unsigned char) {
  return nullptr;
}
// Misspelt: (MkTypo, IMkShape) composes QorSysTSCreateIMkShapeMkTypo.
extern "C" MISTAKES_EXPORT IUnknown* QorSysTSCreateIMkShapeMkTpyo(QorSysTSBaseUnknown*, unsigned char) {
  return nullptr;
}
// Not extern "C": exported under its C++ name only.
MISTAKES_EXPORT IUnknown* QorSysTSCreateIMkShapeMkMangled(QorSysTSBaseUnknown*, unsigned char) { return nullptr; }
// Not exported.
extern "C" MISTAKES_HIDDEN IUnknown* QorSysTSCreateIMkShapeMkHidden(QorSysTSBaseUnknown*, unsigned char) {
  return nullptr;
}
