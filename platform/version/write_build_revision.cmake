# Writes OUTPUT, a source file defining BuildRevision() as the short git
# revision of SOURCE_DIR ("-dirty" when the checkout has uncommitted changes,
# "unknown" outside a git checkout). The file is left alone when its text
# would not change, so nothing is rebuilt for an unchanged revision.
set(revision "unknown")
find_package(Git QUIET)
if(GIT_FOUND)
  execute_process(COMMAND ${GIT_EXECUTABLE} -C ${SOURCE_DIR} rev-parse --short=12 HEAD
    OUTPUT_VARIABLE head RESULT_VARIABLE head_status OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(head_status EQUAL 0 AND NOT head STREQUAL "")
    set(revision "${head}")
    execute_process(COMMAND ${GIT_EXECUTABLE} -C ${SOURCE_DIR} diff-index --quiet HEAD --
      RESULT_VARIABLE dirty_status OUTPUT_QUIET ERROR_QUIET)
    if(NOT dirty_status EQUAL 0)
      string(APPEND revision "-dirty")
    endif()
  endif()
endif()
set(text "// Generated at build time: the git revision the programs were built from.
#include \"version/version.h\"

namespace atm_version {
const char* BuildRevision() { return \"${revision}\"; }
}  // namespace atm_version
")
set(old "")
if(EXISTS ${OUTPUT})
  file(READ ${OUTPUT} old)
endif()
if(NOT old STREQUAL text)
  file(WRITE ${OUTPUT} "${text}")
endif()
