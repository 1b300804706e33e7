// The export marker of the symbols that test plug-ins and test programs offer to each other.
#ifndef QORTS_TESTS_SUPPORT_TEST_EXPORT_H
#define QORTS_TESTS_SUPPORT_TEST_EXPORT_H

#if defined(_WIN32)
#define QORTS_TEST_EXPORT __declspec(dllexport)
#else
#define QORTS_TEST_EXPORT __attribute__((visibility("default")))
#endif

#endif  // QORTS_TESTS_SUPPORT_TEST_EXPORT_H
