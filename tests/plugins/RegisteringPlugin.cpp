// A client library that registers its creation functions with static QorSysTSFillDictionary
// objects while it loads: one class twice with two functions (the second is refused), two
// registrations that must register nothing, and one class that nothing but a registration makes.
#include "EntryObjects.h"

namespace {

QorSysTSBaseUnknown* CreateFirst(void* arg) { return new EntryMadeObject(arg, "QorTestRegistering first"); }
QorSysTSBaseUnknown* CreateSecond(void* arg) { return new EntryMadeObject(arg, "QorTestRegistering second"); }

const QorSysTSFillDictionary gFirst("EntryStaticTwice", "CreateInterface", QorSysTSAsInterfaceCreator(CreateFirst));
const QorSysTSFillDictionary gConflict("EntryStaticTwice", "CreateInterface", QorSysTSAsInterfaceCreator(CreateSecond));
const QorSysTSFillDictionary gOther("EntryStaticOther", "CreateInterface", QorSysTSAsInterfaceCreator(CreateSecond));
const QorSysTSFillDictionary gLowerCase("EntryStaticLowerCase", "createinterface",
                                        QorSysTSAsInterfaceCreator(CreateFirst));
const QorSysTSFillDictionary gNoFunction("EntryStaticNoFunction", "CreateInterface", nullptr);
const QorSysTSFillDictionary gOnlyRegistered("EntryOnlyRegistered", "CreateInterface",
                                             QorSysTSAsInterfaceCreator(CreateFirst));

}  // namespace
