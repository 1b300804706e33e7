/// @file
/// Export macro of the QorSysTSObjectModeler shared library.
#ifndef QORSYSTS_EXPORT_H
#define QORSYSTS_EXPORT_H

#if defined(_WIN32)
#if defined(QORTS_BUILDING_LIBRARY)
#define QORTS_API __declspec(dllexport)
#else
#define QORTS_API __declspec(dllimport)
#endif
#else
/// Marks a name of the library: exported by the library, imported by its users (dllexport and
/// dllimport on Windows). Never for a client library's own names: QORTS_PLUGIN_EXPORT.
#define QORTS_API __attribute__((visibility("default")))
#endif

// The library's internal names are exported only from a build made for white-box tests, which
// defines QORTS_EXPORT_INTERNALS; clients never define it.
#if defined(QORTS_EXPORT_INTERNALS)
#if defined(_WIN32)
#if defined(QORTS_BUILDING_LIBRARY)
#define QORTS_INTERNAL __declspec(dllexport)
#else
#define QORTS_INTERNAL __declspec(dllimport)
#endif
#else
#define QORTS_INTERNAL __attribute__((visibility("default")))
#endif
#else
/// Marks a name of the library that only its white-box test build exports; nothing to users.
#define QORTS_INTERNAL
#endif

#endif  // QORSYSTS_EXPORT_H
