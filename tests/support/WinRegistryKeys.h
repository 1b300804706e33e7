// Writing the registry keys that name interfaces, for tests whose sources see the library's own
// GUID type and so cannot include the platform's headers.
#ifndef QORTS_TESTS_SUPPORT_WIN_REGISTRY_KEYS_H
#define QORTS_TESTS_SUPPORT_WIN_REGISTRY_KEYS_H

namespace qorts_test {

// Sets the default value of HKEY_CLASSES_ROOT\Interface\<keyName> (the braced IID text) to
// `value`, creating the key; false when the registry refuses.
bool WriteInterfaceName(const char* keyName, const char* value);

}  // namespace qorts_test

#endif  // QORTS_TESTS_SUPPORT_WIN_REGISTRY_KEYS_H
