// The build's token sealing key; the only file that sees the build setting.
#include "pkg/cfg/seal.h"

#ifndef KELV_TOKEN_SEALING_KEY
#error "KELV_TOKEN_SEALING_KEY must be defined by the build"
#endif

namespace kelv::cfg {

std::string_view buildSealingKey() { return KELV_TOKEN_SEALING_KEY; }

}  // namespace kelv::cfg
