// The platform's API services: their enumeration and the names used as URL segments.
#pragma once

#include <string>
#include <string_view>

#include "pkg/errors/errors.h"

namespace kelv::client {

// A signed enumeration; values outside the table (0 never set, -1 a failed parse) are legal
// and have the empty name.
enum Service : int {
  ServiceCatalog = 1,
  ServiceEnvironments = 2,
  ServiceCluster = 3,
  ServiceUsers = 4,
  ServiceSecurity = 5,
  ServiceConfig = 6,
};

// The service's name ("catalog", "environments", "cluster", "users", "security",
// "config"), or "" for any other value.
std::string Name(Service service);

struct ServiceResult {
  Service service;
  Err err;
};

// The service whose name equals the text ignoring letter case. Fails with service -1 and
// the plain error "Invalid service <text>" (the text as given).
ServiceResult ParseService(std::string_view text);

}  // namespace kelv::client
