/*
 * Maps a mode to its text; 0 matches no case and falls out of the switch to the empty string.
 */
#include "pkg/client/mode.h"

namespace kelv::client {

std::string String(OutputMode mode) {
  switch (mode) {
    case OutputModeDefault: return "default";
    case OutputModeExport: return "export";
    case OutputModeExportDetails: return "exportDetails";
    case OutputModeNone: break;
  }
  return "";
}

}  // namespace kelv::client
