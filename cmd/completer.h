// The values of kelv's shell completion that the command tree does not hold: file names,
// kubeconfig contexts, the names the platform knows, and fixed word lists.
#pragma once

#include <chrono>
#include <optional>

#include "pkg/cli/complete.h"

namespace kelv::cmd {

// How long one lookup on the platform may take, all of its requests together: 2 s unless
// changed (tests lower it). When it passes, the lookup offers nothing.
std::chrono::milliseconds& completionLookupLimit();

// The cli::ValueSource of kelv's tree, reading the options typed on the line:
//   - file names after --file/-f of every command;
//   - context names of the kubeconfig file (--file, else $KUBECONFIG's first path, else
//     $HOME/.kube/config; read, never locked or written) for `kubeconfig set`,
//     `kubeconfig remove` and `kubeconfig update --remove`;
//   - from the platform, when the credentials resolve as a command's would (--url, --token,
//     the environment, the configuration file): catalog names after --catalog and for
//     `catalogs delete`; environment names after --environment and for `environments get`
//     and `environments delete`; definition names (in --catalog's catalog, or the only one)
//     for `catalogs apps apply|export|delete|run` and after --application; host cluster
//     names for `clusters delete`; the clusters and environment types of
//     `environments create --cluster/--type`; the cloud providers of
//     `clusters create gke --cloud-provider`;
//   - the resource words of `environments get <name>`, the services of `raw`, the methods
//     of `raw --method`, json and yaml after the get commands' --output/-o; `clusters get`
//     and `completion` keep their valid words (the resources, the shells).
// A command's arguments past those it takes, and `catalogs get` (which takes none), get
// nothing. Any failure (no credentials, an unreadable file, a failing or slow platform)
// gives no candidates and prints nothing; a platform lookup ends within
// completionLookupLimit().
std::optional<cli::Completion> kelvCompletionValues(const cli::ValueRequest& request);

}  // namespace kelv::cmd
