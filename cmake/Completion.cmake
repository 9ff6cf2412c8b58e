# Writes the completion scripts that the built kelv prints into DIR: kelv.bash, _kelv (zsh)
# and kelv.fish. Run at build time with -DKELV=<kelv executable> -DDIR=<directory>.
# A script that kelv cannot print is removed and named in a message, and the build goes on.

file(MAKE_DIRECTORY "${DIR}")
foreach(pair bash:kelv.bash zsh:_kelv fish:kelv.fish)
  string(REPLACE ":" ";" pair "${pair}")
  list(GET pair 0 shell)
  list(GET pair 1 name)
  # No settings of the developer's shell reach the script.
  execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=KELVORA_URL --unset=KELVORA_TOKEN
                          "${KELV}" completion ${shell}
                  OUTPUT_FILE "${DIR}/${name}.new" ERROR_VARIABLE err RESULT_VARIABLE status)
  file(SIZE "${DIR}/${name}.new" size)
  if(status EQUAL 0 AND size GREATER 0)
    file(RENAME "${DIR}/${name}.new" "${DIR}/${name}")
  else()
    file(REMOVE "${DIR}/${name}.new" "${DIR}/${name}")
    string(STRIP "${err}" err)
    string(REPLACE "\n" " " err "${err}")
    message(STATUS "kelv completion ${shell} did not print a script (status ${status}: ${err}); "
                   "the ${shell} completion script is not written and will not be installed")
  endif()
endforeach()
