// The cloud providers of `kelv clusters create`: what a provider's row holds, and the body
// builders and options of the providers that the group's table names.
#pragma once

#include "pkg/cli/cli.h"
#include "pkg/client/id.h"
#include "pkg/json/json.h"

#include <string>
#include <vector>

namespace kelv::cmd {

// One row of the providers table (cmd/clustersCreate.cpp): a command `kelv clusters create
// <word> <name>` that finds the account's cloud provider of `providerType` (or the one that
// --cloud-provider names) and posts the host cluster that `body` builds.
struct CloudProviderCommand {
  std::string word;                  // the command's name
  std::vector<std::string> aliases;  // its other names
  std::string shortHelp;
  std::string providerType;  // the `type` of the account's providers it may use
  // The creation request of the cluster `name` on `provider`, from the command's options.
  json::JSONObject (*body)(const std::string& name, const client::ID& provider);
  // Declares the command's own options; --cloud-provider, which every row has, is not one.
  void (*addFlags)(cli::FlagSet& flags);
};

// GKE (clustersCreateGKE.cpp): a provider-managed cluster of the Google Cloud Platform,
// with the options --region, --kubernetes-version, --node-type, --node-count, --disk-size.
json::JSONObject gkeClusterBody(const std::string& name, const client::ID& provider);
void addGKEFlags(cli::FlagSet& flags);

}  // namespace kelv::cmd
