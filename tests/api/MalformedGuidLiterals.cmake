# Each malformed GUID literal fails to compile where QorSysTSGuid converts it at compile time, and
# a well-formed one compiles (so that a failure is the literal's, not the harness's).
# -DCXX: the compiler; -DINCLUDE: the public headers; -DWORK: a scratch directory.
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})

function(try_literal name literal expect_success)
  file(WRITE ${WORK}/${name}.cpp
       "#include \"QorSysTSGuid.h\"\nconstexpr GUID kId = QorSysTSGuid(\"${literal}\");\nint main() { return static_cast<int>(kId.Data2); }\n")
  execute_process(COMMAND ${CXX} -std=c++17 -fsyntax-only -I${INCLUDE} ${WORK}/${name}.cpp
                  RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE errors)
  if(expect_success AND NOT status EQUAL 0)
    message(FATAL_ERROR "the well-formed literal ${literal} did not compile:\n${errors}")
  elseif(NOT expect_success AND status EQUAL 0)
    message(FATAL_ERROR "the malformed literal ${literal} compiled")
  endif()
endfunction()

try_literal(WellFormed "{748A125F-7C30-4111-A7D1-045BE25A22A5}" TRUE)
try_literal(TooShort "{748A125F-7C30-4111-A7D1-045BE25A22A}" FALSE)
try_literal(TooLong "{748A125F-7C30-4111-A7D1-045BE25A22A55}" FALSE)
try_literal(NoBraces "748A125F-7C30-4111-A7D1-045BE25A22A5AB" FALSE)
try_literal(DashMisplaced "{748A125F7-C30-4111-A7D1-045BE25A22A5}" FALSE)
try_literal(NotHex "{748A125G-7C30-4111-A7D1-045BE25A22A5}" FALSE)
try_literal(NotHexAtEnd "{748A125F-7C30-4111-A7D1-045BE25A22AZ}" FALSE)
message(STATUS "every malformed literal was refused")
