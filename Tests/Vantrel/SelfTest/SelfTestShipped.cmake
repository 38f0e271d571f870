# Runs the shipped program's self-test in an empty environment (no display, a temporary folder of its own)
# and checks every byte it prints, its exit status and that it leaves no scratch folder behind.
# -DHALVORIN=<program> -DFOLDER=<a folder of this test's own> -DMODE=ok|broken|limited
file(REMOVE_RECURSE "${FOLDER}")
file(MAKE_DIRECTORY "${FOLDER}")
set(temporary "${FOLDER}")
set(limit)
set(want_err_match)
if(MODE STREQUAL "broken")
  # A file where the temporary folder should be: the scratch folder cannot be made.
  set(temporary "${FOLDER}/not-a-folder")
  file(WRITE "${temporary}" "x")
  set(want_status 1)
  set(want_out "")
  set(want_err "Halvorin self-test failed: Not a directory\n")
elseif(MODE STREQUAL "limited")
  # No file may grow past 1 KiB: the first movie that does is a write error, said in one line, not a
  # process ended by the limit's signal.
  set(limit prlimit --fsize=1024 --)
  set(want_status 1)
  set(want_out "")
  set(want_err_match "^Halvorin self-test failed: [^\n]*File too large[^\n]*\n$")
else()
  set(want_status 0)
  set(want_out "Halvorin self-test ok\n")
  set(want_err "")
endif()

# The switch counts anywhere among the arguments.
execute_process(
  COMMAND ${limit} env -i "PATH=/usr/bin:/bin" "HOME=${FOLDER}" "TMPDIR=${temporary}" "${HALVORIN}" first.mov
          --self-test
  OUTPUT_VARIABLE out
  ERROR_VARIABLE err
  RESULT_VARIABLE status)

if(NOT status STREQUAL want_status)
  message(FATAL_ERROR "exit status ${status}, expected ${want_status}\nout: [${out}]\nerr: [${err}]")
endif()
if(NOT out STREQUAL want_out)
  message(FATAL_ERROR "standard output [${out}], expected [${want_out}]\nerr: [${err}]")
endif()
if(want_err_match)
  if(NOT err MATCHES "${want_err_match}")
    message(FATAL_ERROR "standard error [${err}], expected to match [${want_err_match}]")
  endif()
elseif(NOT err STREQUAL want_err)
  message(FATAL_ERROR "standard error [${err}], expected [${want_err}]")
endif()
file(GLOB left "${FOLDER}/vantrel-self-test-*" "${FOLDER}/.vantrel-self-test-*")
if(left)
  message(FATAL_ERROR "left behind: ${left}")
endif()
file(REMOVE_RECURSE "${FOLDER}")
