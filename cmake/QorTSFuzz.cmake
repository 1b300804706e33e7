# Fuzzing: with QORTS_BUILD_FUZZERS and a compiler that offers libFuzzer (clang), every target is
# built with coverage instrumentation and AddressSanitizer and UBSan, and fuzz/ adds the fuzz
# targets. With another compiler the fuzz targets are skipped and the build is a plain one.
include(CheckCXXSourceCompiles)

set(CMAKE_REQUIRED_FLAGS "-fsanitize=fuzzer,address,undefined")
set(CMAKE_REQUIRED_LINK_OPTIONS "-fsanitize=fuzzer,address,undefined")
check_cxx_source_compiles([=[
#include <cstddef>
#include <cstdint>
extern "C" int LLVMFuzzerTestOneInput(const uint8_t*, size_t) { return 0; }
]=] QORTS_HAVE_LIBFUZZER)
unset(CMAKE_REQUIRED_FLAGS)
unset(CMAKE_REQUIRED_LINK_OPTIONS)

if(QORTS_HAVE_LIBFUZZER)
  if(QORTS_SANITIZER)
    message(FATAL_ERROR "QORTS_BUILD_FUZZERS chooses its own sanitizers: leave QORTS_SANITIZER empty")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=all)
else()
  message(STATUS "${CMAKE_CXX_COMPILER_ID} ${CMAKE_CXX_COMPILER_VERSION} offers no libFuzzer: fuzz targets skipped")
endif()
