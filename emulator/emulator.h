// An in-memory stand-in for the platform's REST API, independent of any HTTP server.
#pragma once

#include <functional>
#include <mutex>

#include "emulator/router.h"
#include "emulator/store.h"
#include "pkg/errors/errors.h"
#include "pkg/json/json.h"

namespace kelv::emulator {

struct Options {
  Store::Clocks clocks;  // the time and the ids of new objects
  // How long a new environment takes to become ready, by the clock of `clocks`.
  double readyDelayMillis = 2000;
};

// Thread-safe: one lock is held around every request and every seeding.
class Emulator {
 public:
  explicit Emulator(Options options = {});

  // Adds the users and objects of a seed document (the format is in emulator/README.md).
  // Fails with a text that begins "seed: " and names the element at fault; the elements
  // before it stay added.
  Err Seed(const json::JSONValue& seed);

  // Answers one request. Every request needs the header "Authorization: KELVORA-API
  // <token>" with a user's API key as the token (401 otherwise); a path that no route
  // serves is 404, a method that the path does not allow 405, OPTIONS lists the methods.
  Response Handle(const Request& request);

  // Called under the lock after every request or seeding that changed the store (a
  // request that only reads may change it too, when an environment becomes ready). A
  // failure answers the request 500 with its text: the change stays in memory, and the
  // next change calls the hook again. OnChange calls the hook once at once, with the store
  // as it is, and returns its failure.
  using ChangeHook = std::function<Err(const Store&)>;
  Err OnChange(ChangeHook hook);

 private:
  Response handle(const Request& request);

  const json::JSONObject* authenticate(const Request& request, Response* refusal) const;

  std::mutex mu_;
  Store store_;
  Router router_;
  ChangeHook changed_;
};

}  // namespace kelv::emulator
