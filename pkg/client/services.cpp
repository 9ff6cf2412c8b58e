/*
 * Maps services to names and back; ParseService compares against Name, so each spelling is written
 * once.
 */
#include "pkg/client/services.h"

#include <cctype>

namespace kelv::client {

std::string Name(Service service) {
  switch (service) {
    case ServiceCatalog: return "catalog";
    case ServiceEnvironments: return "environments";
    case ServiceCluster: return "cluster";
    case ServiceUsers: return "users";
    case ServiceSecurity: return "security";
    case ServiceConfig: return "config";
  }
  // Reached for values outside the enumerators, such as the -1 of a failed parse.
  return "";
}

ServiceResult ParseService(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // A new service must join this list too, or its name will not parse.
  for (Service s : {ServiceCatalog, ServiceEnvironments, ServiceCluster, ServiceUsers,
                    ServiceSecurity, ServiceConfig}) {
    if (lower == Name(s)) return {s, nullptr};
  }
  return {Service(-1), NewError("Invalid service " + std::string(text))};
}

}  // namespace kelv::client
