# Writes the manual pages into DIR: kelv's pages from the command tree (DOCGEN, the
# kelv-docgen executable, with VERSION) as NAME.1 and NAME.1.gz, and the emulator's page
# (EMULATOR_PAGE) gzipped into DIR/emulator. gzip -9n: the most compression, and no name
# or time in the header, so a rebuild makes the same bytes.
# Run with cmake -P.
file(GLOB stale "${DIR}/*.1.gz")
if(stale)
  file(REMOVE ${stale})
endif()
execute_process(COMMAND "${DOCGEN}" man "${VERSION}" "${DIR}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "kelv-docgen failed (status ${status})")
endif()
file(MAKE_DIRECTORY "${DIR}/emulator")
file(GLOB pages "${DIR}/*.1")
foreach(page IN LISTS pages EMULATOR_PAGE)
  get_filename_component(name "${page}" NAME)
  set(target "${DIR}/${name}.gz")
  if(page STREQUAL EMULATOR_PAGE)
    set(target "${DIR}/emulator/${name}.gz")
  endif()
  execute_process(COMMAND gzip -9nc "${page}" OUTPUT_FILE "${target}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "gzip ${page} failed (status ${status})")
  endif()
endforeach()
