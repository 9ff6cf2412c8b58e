# Start-up cost of the kelv executable. Every shared library costs the dynamic loader page
# faults and relocations at each start, and so do the relative relocations of a
# position-independent executable: linked dynamically, `kelv version` took about five
# times as long as a process that does nothing. The kelv executable therefore takes the
# static archives of the logger, its flags library, libyaml, libcrypto and the C++ runtime
# and is linked without PIE; every other binary (tests, emulator) keeps the shared ones.
# libcurl is never linked: the REST client loads it on the first request.
#
# The choice is made per consuming target through the target property KELV_STATIC_DEPS,
# so the package libraries name their dependencies once (PkgConfig::GLOG, PkgConfig::YAML,
# kelv_crypto) and the executable decides.

find_library(KELV_GLOG_A NAMES libglog.a)
find_library(KELV_GFLAGS_A NAMES libgflags.a)
find_library(KELV_YAML_A NAMES libyaml.a)
find_library(KELV_CRYPTO_A NAMES libcrypto.a)

set(kelvStaticOk OFF)
if(KELV_GLOG_A AND KELV_GFLAGS_A AND KELV_YAML_A AND KELV_CRYPTO_A AND NOT KELV_SANITIZE)
  set(kelvStaticOk ON)
endif()

set(kelvStatic "$<BOOL:$<TARGET_PROPERTY:KELV_STATIC_DEPS>>")
set(kelvShared "$<NOT:${kelvStatic}>")

# libcrypto for the packages: OpenSSL's shared library, or its archive for kelv.
add_library(kelv_crypto INTERFACE)
target_link_libraries(kelv_crypto INTERFACE
  "$<${kelvShared}:OpenSSL::Crypto>"
  "$<${kelvStatic}:${KELV_CRYPTO_A}>" "$<${kelvStatic}:dl>" "$<${kelvStatic}:Threads::Threads>")
target_include_directories(kelv_crypto INTERFACE ${OPENSSL_INCLUDE_DIR})

if(kelvStaticOk)
  set_property(TARGET PkgConfig::GLOG PROPERTY INTERFACE_LINK_LIBRARIES
    "$<${kelvShared}:${GLOG_LINK_LIBRARIES}>"
    "$<${kelvStatic}:${KELV_GLOG_A}>" "$<${kelvStatic}:${KELV_GFLAGS_A}>"
    "$<${kelvStatic}:unwind>" "$<${kelvStatic}:Threads::Threads>")
  set_property(TARGET PkgConfig::YAML PROPERTY INTERFACE_LINK_LIBRARIES
    "$<${kelvShared}:${YAML_LINK_LIBRARIES}>" "$<${kelvStatic}:${KELV_YAML_A}>")
endif()

# kelv_link_for_fast_start(TARGET): the static archives above, the static C++ runtime and
# no PIE, when every archive was found.
function(kelv_link_for_fast_start target)
  if(NOT kelvStaticOk)
    message(STATUS "${target}: static archives not found, linking the shared libraries")
    return()
  endif()
  set_target_properties(${target} PROPERTIES KELV_STATIC_DEPS ON POSITION_INDEPENDENT_CODE OFF)
  target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc -no-pie)
endfunction()
