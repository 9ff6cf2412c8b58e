// Operations that the environment commands share: finding an environment by its name.
#include "cmd/environmentShared.h"

#include "pkg/client/services.h"

namespace kelv::cmd {

client::IDResult getEnvironmentID(client::Client& api, std::string_view name) {
  return api.QueryByName(client::ServiceEnvironments, "Environment", name);
}

}  // namespace kelv::cmd
