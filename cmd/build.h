// Settings fixed when kelv is built: what `version` prints and the default platform address.
#pragma once

namespace kelv::cmd {

// Written into a generated file at every build (only that file recompiles).
extern const char* const buildVersion;  // "2.10.0"
extern const char* const buildTime;     // local time of the build, "2020-06-10_04:40:48PM"
extern const char* const buildNumber;   // the build counter, "local" for a developer build
extern const char* const buildHash;     // the 40-digit commit built, zeros outside git

// The platform address used when neither an option nor the environment names one.
const char* defaultPlatformAddress();

}  // namespace kelv::cmd
