// The one-pass reading of a kubeconfig text's contexts, apart from its fallback to Parse,
// so that tests can tell which texts it reads by itself.
#pragma once

#include <optional>
#include <string_view>

#include "pkg/kubeconfig/kubeconfig.h"
#include "pkg/yaml/yaml.h"

namespace kelv::kubeconfig::internal {

// The current context and contexts of a text that Parse accepts, read in one pass over
// its events; nullopt when the text needs Parse: it fails, or holds what one pass cannot
// read as the whole document is read (see ParseContexts).
std::optional<ContextsResult> readContextsInOnePass(std::string_view text);
// The same over the events of a reader.
std::optional<ContextsResult> readContextsInOnePass(yaml::EventReader& events);

}  // namespace kelv::kubeconfig::internal
