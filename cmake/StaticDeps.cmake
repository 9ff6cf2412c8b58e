# Start-up cost of the kelv executable. Every shared library costs the dynamic loader page
# faults and relocations at each start, and so do the relative relocations of a
# position-independent executable: linked dynamically, `kelv version` took about five
# times as long as a process that does nothing. The kelv executable therefore takes the
# static archives of the logger, its flags library and stack unwinder (libunwind, with the
# liblzma it reads compressed debugging sections with), libyaml, OpenSSL (libssl and
# libcrypto) and the C++ runtime, the two functions it needs of libm, and is linked without
# PIE, so that it loads no shared library but libc; every other binary (tests, emulator)
# keeps the shared ones. (glibc itself stays shared: a static one cannot load the
# name-service modules that name resolution needs.) The HTTP client (Boost.Beast and Asio)
# is header-only.
#
# A distribution build (KELV_DISTRO_BUILD) links none of this: the distribution's updates of
# those libraries reach only a program that loads them.
#
# The choice is made per consuming target through the target property KELV_STATIC_DEPS,
# so the package libraries name their dependencies once (PkgConfig::GLOG, PkgConfig::YAML,
# kelv_crypto, kelv_tls) and the executable decides.

find_library(KELV_GLOG_A NAMES libglog.a)
find_library(KELV_GFLAGS_A NAMES libgflags.a)
find_library(KELV_YAML_A NAMES libyaml.a)
find_library(KELV_CRYPTO_A NAMES libcrypto.a)
find_library(KELV_SSL_A NAMES libssl.a)
find_library(KELV_UNWIND_A NAMES libunwind.a)
find_library(KELV_LZMA_A NAMES liblzma.a)
find_library(KELV_M_A NAMES libm.a)

set(kelvStaticOk OFF)
if(KELV_GLOG_A AND KELV_GFLAGS_A AND KELV_YAML_A AND KELV_CRYPTO_A AND KELV_SSL_A
   AND KELV_UNWIND_A AND KELV_LZMA_A
   AND NOT KELV_SANITIZE AND NOT KELV_DISTRO_BUILD)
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

# libssl for the packages, the same way; libcrypto follows it on the link line (named here
# too: when another package's kelv_crypto comes first, the archive would stand before
# libssl's and leave what libssl needs of it unresolved).
add_library(kelv_tls INTERFACE)
target_link_libraries(kelv_tls INTERFACE
  "$<${kelvShared}:OpenSSL::SSL>" "$<${kelvStatic}:${KELV_SSL_A}>"
  "$<${kelvStatic}:${KELV_CRYPTO_A}>" kelv_crypto)

# The logger walks the stack with libunwind's own interface (unw_*). libunwind.a also carries
# an implementation of the C++ runtime's unwinding interface (_Unwind_*); libgcc_eh is named
# ahead of it so that exceptions keep the compiler's unwinder and only unw_* come from
# libunwind (otherwise the linker takes its _Unwind_Resume and then finds libgcc_eh's twice).
if(kelvStaticOk)
  set_property(TARGET PkgConfig::GLOG PROPERTY INTERFACE_LINK_LIBRARIES
    "$<${kelvShared}:${GLOG_LINK_LIBRARIES}>"
    "$<${kelvStatic}:${KELV_GLOG_A}>" "$<${kelvStatic}:${KELV_GFLAGS_A}>"
    "$<${kelvStatic}:gcc_eh>" "$<${kelvStatic}:${KELV_UNWIND_A}>" "$<${kelvStatic}:${KELV_LZMA_A}>"
    "$<${kelvStatic}:Threads::Threads>")
  set_property(TARGET PkgConfig::YAML PROPERTY INTERFACE_LINK_LIBRARIES
    "$<${kelvShared}:${YAML_LINK_LIBRARIES}>" "$<${kelvStatic}:${KELV_YAML_A}>")
endif()

# kelv_link_for_fast_start(TARGET): the static archives above, the static C++ runtime and
# no PIE, when every archive was found.
function(kelv_link_for_fast_start target)
  if(KELV_DISTRO_BUILD)
    # The distribution's security updates of these libraries reach a shared link only.
    message(STATUS "${target}: the distribution's build links the shared libraries")
    return()
  endif()
  if(NOT kelvStaticOk)
    message(STATUS "${target}: static archives not found, linking the shared libraries")
    return()
  endif()
  set_target_properties(${target} PROPERTIES KELV_STATIC_DEPS ON POSITION_INDEPENDENT_CODE OFF)
  target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc -no-pie)
  # Of libm, kelv calls only fegetround and fesetround (the C++ runtime's number parsing).
  # Those two come from its archive, named ahead of every object so that nothing else is
  # taken from it (any other function would still come from the shared libm), and
  # --as-needed then leaves the shared libm out: one library fewer to map at every start.
  if(KELV_M_A)
    target_link_options(${target} PRIVATE -Wl,--as-needed -Wl,-u,fegetround -Wl,-u,fesetround
                        ${KELV_M_A})
  endif()
endfunction()
