// Seed documents: the users and objects an emulator starts with.
#pragma once

#include <string>

#include "emulator/store.h"
#include "pkg/errors/errors.h"
#include "pkg/json/json.h"

namespace kelv::emulator {

// The default API key of the demo user demo@kelvora.local: a credential of the local
// emulator only.
inline constexpr char kDemoAPIKey[] = "demo-key-0123456789abcdef";

// The demo user's API key: the environment variable KELVORA_EMULATOR_DEMO_KEY when it is
// set and not empty, else kDemoAPIKey.
std::string DemoAPIKey();

// Adds {"users": [...], "objects": [...]} to the store (format in emulator/README.md).
// Failures, each naming the element:
//   "seed: the document must be a JSON object with users and objects lists"
//   "seed: users[N]: email, name and apiKey must be non-empty texts"
//   "seed: users[N]: another user has the same apiKey"
//   "seed: objects[N]: unknown model SERVICE/MODEL"
//   "seed: objects[N]: id X is not a uuid", "createdOn must be a number of milliseconds
//     since the epoch" (likewise modifiedOn), "createdBy must be a text"
//   "seed: objects[N]: no earlier object SERVICE/MODEL/NAME for $ref"
//   "seed: users[N]: ..." / "seed: objects[N]: ..." with the store's refusal: a taken name,
//     "a name is required", a member of the wrong type ("isReady must be a boolean, not ...")
Err LoadSeed(Store& store, const json::JSONValue& seed);

// The built-in demo seed: the demo user, two catalogs with definitions, an environment on
// a host cluster, a fleet of host clusters with their Kubernetes clusters, cluster
// policies, and cloud providers of three types.
json::JSONValue DemoSeed();

}  // namespace kelv::emulator
