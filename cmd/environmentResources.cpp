// The words that `environments get` accepts for a kind of object, and the collections of the
// environments service that they name.
#include "cmd/environmentResources.h"

#include <algorithm>
#include <iterator>
#include <string_view>
#include <vector>

namespace kelv::cmd {
namespace {

// Maps the words a user may type for a kind of object to collection names through one constant
// table, which all three functions scan from top to bottom. A word is meant to go through
// normalizeEnvironmentResource first, and its result then to isEnvironmentComponent, because the
// second looks only at collection names. The word list for completion comes from the same rows, so
// a new row reaches all three.
struct Word {
  std::string_view word;
  std::string_view collection;
};

// Each word once; several words name one collection.
constexpr Word kWords[] = {
    {"environments", "environments"},
    {"environment", "environments"},
    {"envs", "environments"},
    {"env", "environments"},
    {"applications", "applications"},
    {"application", "applications"},
    {"apps", "applications"},
    {"app", "applications"},
    {"deployments", "deployments"},
    {"deploy", "deployments"},
    {"deployment", "deployments"},
    {"pods", "pods"},
    {"pod", "pods"},
    {"jobs", "jobs"},
    {"job", "jobs"},
    {"cronjob", "cronjobs"},
    {"cronjobs", "cronjobs"},
    {"sts", "statefulsets"},
    {"statefulsets", "statefulsets"},
    {"statefulset", "statefulsets"},
    {"ds", "daemonsets"},
    {"daemonsets", "daemonsets"},
    {"daemonset", "daemonsets"},
    {"configMaps", "configMaps"},
    {"configMap", "configMaps"},
    {"secrets", "secrets"},
    {"secret", "secrets"},
    {"networkPolicies", "networkPolicies"},
    {"networkpolicies", "networkPolicies"},
    {"networkpolicy", "networkPolicies"},
    {"networkPolicy", "networkPolicies"},
    {"netpol", "networkPolicies"},
    {"services", "services"},
    {"service", "services"},
    {"svc", "services"},
    {"ingresses", "ingress"},
    {"ingress", "ingress"},
    {"pvcs", "persistentVolumeClaims"},
    {"pvc", "persistentVolumeClaims"},
    {"persistentVolumeClaims", "persistentVolumeClaims"},
    {"persistentVolumeClaim", "persistentVolumeClaims"},
    {"ns", "namespaces"},
    {"namespaces", "namespaces"},
    {"namespace", "namespaces"},
    {"lr", "limitranges"},
    {"limitranges", "limitranges"},
    {"limitrange", "limitranges"},
    {"rq", "resourceQuotas"},
    {"resourceQuota", "resourceQuotas"},
    {"resourceQuotas", "resourceQuotas"},
};

}  // namespace

std::string normalizeEnvironmentResource(std::string_view word) {
  for (const Word& entry : kWords) {
    if (entry.word == word) return std::string(entry.collection);
  }
  // No error is raised here: "Pods" stays "Pods", matches no collection, and
  // isEnvironmentComponent then answers false.
  return std::string(word);
}

bool isEnvironmentComponent(std::string_view collection) {
  // Both names are collections in the table too, so the search below would accept them without
  // this line.
  if (collection == "environments" || collection == "applications") return false;
  // Only the collection column counts: "svc" gives false, while its normalized form "services"
  // gives true.
  return std::any_of(std::begin(kWords), std::end(kWords),
                     [&](const Word& entry) { return entry.collection == collection; });
}

std::vector<std::string> environmentResourceWords() {
  std::vector<std::string> words;
  // Table order becomes the order of the result, and a repeated row would appear twice.
  for (const Word& entry : kWords) words.emplace_back(entry.word);
  return words;
}

}  // namespace kelv::cmd
