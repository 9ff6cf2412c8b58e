// Operations that the environment commands share: finding an environment by its name.
#pragma once

#include "pkg/client/client.h"

#include <string_view>

namespace kelv::cmd {

// The identifier of the one environment named `name`: QueryByName of the environments
// service's "Environment" model. Prints nothing; its Error comes back unchanged
// ("Failed to find Environment with name <name> in service environments" when there is
// none, "Multiple Environment instances with name <name> in service environments" when
// there are several, a failed read as it failed).
client::IDResult getEnvironmentID(client::Client& api, std::string_view name);

}  // namespace kelv::cmd
