# Sanitizer builds, each in a build tree of its own: QUORVANE_SANITIZE=address builds everything
# with AddressSanitizer and UndefinedBehaviorSanitizer (any report ends the program), thread
# builds the threaded modules' tests with ThreadSanitizer. scripts/sanitizers.sh runs them.
set(QUORVANE_SANITIZE "" CACHE STRING "Sanitizer build: address (ASan + UBSan) or thread (TSan); empty for none")
set_property(CACHE QUORVANE_SANITIZE PROPERTY STRINGS "" address thread)

if(QUORVANE_SANITIZE STREQUAL "address")
  set(sanitizer_flags -fsanitize=address,undefined -fno-sanitize-recover=all)
elseif(QUORVANE_SANITIZE STREQUAL "thread")
  set(sanitizer_flags -fsanitize=thread)
elseif(NOT QUORVANE_SANITIZE STREQUAL "")
  message(FATAL_ERROR "QUORVANE_SANITIZE must be address, thread or empty, not ${QUORVANE_SANITIZE}")
endif()

if(sanitizer_flags)
  add_compile_options(${sanitizer_flags} -fno-omit-frame-pointer)
  add_link_options(${sanitizer_flags})
  # With the sanitizers' instrumentation GCC 12 reports -Wmaybe-uninitialized inside libstdc++'s
  # <regex>; its manual notes that sanitizers raise the rate of false warnings of that kind.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    add_compile_options(-Wno-maybe-uninitialized)
  endif()
endif()
