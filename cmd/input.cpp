// Resolution of the platform address and API token from options, environment and file.
#include "cmd/input.h"

#include <sys/stat.h>

#include <cerrno>

#include "cmd/flags.h"
#include "pkg/cfg/cfg.h"

namespace kelv::cmd {
namespace {

// Only a path that names nothing counts as absent; any other failure is left to the read,
// which reports it.
bool absent(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) != 0 && errno == ENOENT;
}

AddressToken failure(Err err) { return AddressToken{"", "", std::move(err)}; }

}  // namespace

AddressToken parseAddressToken(std::ostream& out) {
  const cli::Binder& settings = binder();
  std::string address = settings.GetString("url");
  if (address.empty()) address = settings.GetString("KELVORA_URL");
  std::string token = settings.GetString("token");
  if (token.empty()) token = settings.GetString("KELVORA_TOKEN");

  if (address.empty() || token.empty()) {
    const std::string path = cfg::GetPath(out);
    if (absent(path)) {
      return failure(
          NewError("Error - missing credentials. Use \"kelv login -h\" for sign in options."));
    }
    auto [config, err] = cfg::ReadFile(path);
    if (err) return failure(err);
    address = config.Address;
    token = config.Token;
  }

  if (address.empty()) return failure(NewError("url is required"));
  if (token.empty()) return failure(NewError("token is required"));
  return AddressToken{address, token, nullptr};
}

AddressToken parseAddressTokenOrReport(std::ostream& out) {
  AddressToken result = parseAddressToken(out);
  if (result.err) out << result.err->Text() << "\n";
  return result;
}

}  // namespace kelv::cmd
