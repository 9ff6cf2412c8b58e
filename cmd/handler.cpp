// The steps that every command handler shares.
#include "cmd/handler.h"

#include "cmd/flags.h"
#include "cmd/input.h"
#include "cmd/output.h"

namespace kelv::cmd {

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

PlatformClient newPlatformClient(cli::Command& cmd) {
  auto [address, token, err] = parseAddressTokenOrReport(documentMessages(cmd));
  if (err) return {nullptr, err};
  return {client::NewClient(address, token, flagInsecure), nullptr};
}

}  // namespace kelv::cmd
