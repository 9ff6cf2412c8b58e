// The installation settings given to the build as compile definitions of this file alone.
#include "cmd/build.h"

#ifndef KELV_DEFAULT_URL
#error "KELV_DEFAULT_URL must be defined by the build"
#endif

namespace kelv::cmd {

const char* defaultPlatformAddress() { return KELV_DEFAULT_URL; }

}  // namespace kelv::cmd
