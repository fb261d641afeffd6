# Installs the build into a fresh directory and checks what a packager gets:
# the program (which runs), the man page and the manual.
# Called with -DBUILD_DIR=... -DSTAGE=...
file(REMOVE_RECURSE ${STAGE})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${STAGE}/usr
                RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${rc}")
endif()
foreach(f bin/zivra share/man/man1/zivra.1 share/doc/zivra/manual.html)
  if(NOT EXISTS ${STAGE}/usr/${f})
    message(FATAL_ERROR "not installed: ${f}")
  endif()
endforeach()
file(STRINGS ${STAGE}/usr/share/man/man1/zivra.1 head LIMIT_COUNT 1)
if(NOT head MATCHES "^\\.TH ZIVRA 1 ")
  message(FATAL_ERROR "zivra.1 is not a man page")
endif()
execute_process(COMMAND ${STAGE}/usr/bin/zivra -version OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR NOT out MATCHES "^Zivra ")
  message(FATAL_ERROR "installed zivra -version: ${rc} ${out}")
endif()
file(REMOVE_RECURSE ${STAGE})
