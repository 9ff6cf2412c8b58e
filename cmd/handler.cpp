// The steps that every command handler shares.
#include "cmd/handler.h"

#include "cmd/flags.h"
#include "cmd/input.h"
#include "cmd/output.h"
#include "pkg/json/json.h"

#include <charconv>

namespace kelv::cmd {

// Prints a failure and hands it back as an Err, so that a handler can report and return in one
// statement; err must not be null. Also builds the platform client.
Err reported(std::ostream& out, Err err) {
  out << err->Text() << "\n";
  return err;
}

Err reportedText(std::ostream& out, const std::string& text) {
  out << text;
  return NewError(text);
}

Err failedTo(std::ostream& out, const std::string& action, Err err) {
  out << "Error - failed to " << action << ": " << err->Text();
  return err;
}

ParallelLimit maxParallelRequests() {
  const char* const kName = "KELVORA_MAX_PARALLEL_REQUESTS";
  const std::string text = binder().GetString(kName);
  if (text.empty()) return {};
  int reads = 0;
  const char* end = text.data() + text.size();
  auto [last, ec] = std::from_chars(text.data(), end, reads);
  if (ec != std::errc() || last != end || reads < 1 || reads > 16) {
    return {0, NewError(std::string("Error - ") + kName +
                        " must be a whole number from 1 to 16, not " + json::Quote(text))};
  }
  return {reads, nullptr};
}

PlatformClient newPlatformClient(cli::Command& cmd) {
  auto [address, token, err] = parseAddressTokenOrReport(documentMessages(cmd));
  if (err) return {nullptr, err};
  return {client::NewClient(address, token, flagInsecure), nullptr};
}

}  // namespace kelv::cmd
