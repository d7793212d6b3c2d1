# Writes the man page atmctl(1) from the program's own help: the overview
# (`atmctl --help`) as the description, then one section per group with
# `atmctl GROUP --help`. Run at build time with ATMCTL (the built program),
# VERSION and OUTPUT set.
function(run_help out)
  execute_process(COMMAND ${ATMCTL} ${ARGN} --help OUTPUT_VARIABLE text RESULT_VARIABLE status ERROR_QUIET)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "atmctl ${ARGN} --help failed: ${status}")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# Verbatim text as roff: backslashes escaped, lines that would read as
# requests protected.
function(as_roff out text)
  string(REPLACE "\\" "\\e" text "${text}")
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

run_help(overview)
string(REGEX MATCH "Groups:\n(([ ]+[a-z]+[^\n]*\n)+)" groups_block "${overview}")
string(REGEX MATCHALL "\n  [a-z]+" group_lines "\n${CMAKE_MATCH_1}")
string(CONCAT page ".TH ATMCTL 1 \"\" \"atm ${VERSION}\" \"User Commands\"\n"
         ".SH NAME\natmctl \\- the operator's command line for the simulated ATM device layer\n"
         ".SH SYNOPSIS\n.B atmctl\n\\fIGROUP COMMAND\\fR [\\fIARGS\\fR...]\n.br\n.B atmctl\n\\-\\-help | \\-\\-version\n"
         ".SH DESCRIPTION\n")
as_roff(text "${overview}")
string(APPEND page ".nf\n${text}.fi\n")
foreach(line IN LISTS group_lines)
  string(STRIP "${line}" group)
  run_help(help ${group})
  as_roff(text "${help}")
  string(TOUPPER "${group}" title)
  string(APPEND page ".SH ${title}\n.nf\n${text}.fi\n")
endforeach()
string(APPEND page ".SH ENVIRONMENT\n.TP\n.B ATM_ROOT\nthe device root (default \\fI~/.local/state/atm\\fR); "
                   "the installed services use \\fI/var/lib/atm\\fR.\n"
                   ".TP\n.B ATM_CONFIG_DIR\nthe delivered configuration for \\fBatmctl root init\\fR "
                   "(default \\fI<program folder>/../share/atm/config\\fR).\n")
file(WRITE ${OUTPUT} "${page}")
