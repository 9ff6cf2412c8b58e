// The local configuration file (implementation follows).
#include "pkg/cfg/cfg.h"
