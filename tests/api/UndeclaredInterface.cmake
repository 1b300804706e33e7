# An interface used without QORTS_DECLARE_INTERFACE fails to compile with the message that says
# so, by each helper that needs its identifier or name; the same use of a declared interface
# compiles (so that a failure is the missing declaration's, not the harness's).
# -DCXX: the compiler; -DINCLUDE: the public headers; -DWORK: a scratch directory.
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})

set(message "this interface is not declared: declare it with QORTS_DECLARE_INTERFACE after its definition, at global scope, before it is used")

function(try_use name declaration use expect_success)
  file(WRITE ${WORK}/${name}.cpp "#include \"QorSysTSInterface.h\"\n"
       "class IThing : public IUnknown {\n public:\n  virtual int Value() = 0;\n};\n${declaration}\n"
       "int Use(IUnknown* object) {\n  ${use};\n  return 0;\n}\n")
  execute_process(COMMAND ${CXX} -std=c++17 -fsyntax-only -I${INCLUDE} ${WORK}/${name}.cpp
                  RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE errors)
  if(expect_success AND NOT status EQUAL 0)
    message(FATAL_ERROR "${name}: the declared interface did not compile:\n${errors}")
  elseif(NOT expect_success)
    string(FIND "${errors}" "${message}" at)
    if(status EQUAL 0 OR at EQUAL -1)
      message(FATAL_ERROR "${name}: the undeclared interface did not fail with the message:\n${errors}")
    endif()
  endif()
endfunction()

set(declared "QORTS_DECLARE_INTERFACE(IThing, \"{6A1B2C3D-4E5F-4061-8273-94A5B6C7D8E9}\")")
foreach(use
    "QorSysTSPtr<IThing> thing = QorSysTSQuery<IThing>(object)"
    "QorSysTSPtr<IThing> thing = QorSysTSCreateInstance<IThing>(QorSysTSGuid(\"{6A1B2C3D-4E5F-4061-8273-94A5B6C7D8EA}\"))"
    "QorSysTSPtr<IThing> thing = QorSysTSCreate<IThing>(\"Thing\")"
    "(void)object; (void)QorSysTSNameOf<IThing>()")
  string(MD5 id "${use}")
  try_use(Declared${id} "${declared}" "${use}" TRUE)
  try_use(Undeclared${id} "" "${use}" FALSE)
endforeach()
message(STATUS "every use of the undeclared interface was refused with the message")
