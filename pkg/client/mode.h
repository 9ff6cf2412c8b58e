// How much of an object the platform returns: the "mode" query parameter.
#pragma once

#include <string>

namespace kelv::client {

// 0 (never set) and OutputModeNone both send no mode parameter.
enum OutputMode : int {
  OutputModeNone = 1,
  OutputModeDefault = 2,
  OutputModeExport = 3,
  OutputModeExportDetails = 4,
};

// "default", "export", "exportDetails", or "" for any other value.
std::string String(OutputMode mode);

}  // namespace kelv::client
