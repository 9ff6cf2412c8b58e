// The words that `environments get` accepts for a kind of object, and the collections of the
// environments service that they name.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kelv::cmd {

// The collection name of the environments service that `word` names:
//   environments, environment, envs, env               -> environments
//   applications, application, apps, app               -> applications
//   deployments, deploy, deployment                    -> deployments
//   pods, pod                                          -> pods
//   jobs, job                                          -> jobs
//   cronjob, cronjobs                                  -> cronjobs
//   sts, statefulsets, statefulset                     -> statefulsets
//   ds, daemonsets, daemonset                          -> daemonsets
//   configMaps, configMap                              -> configMaps
//   secrets, secret                                    -> secrets
//   networkPolicies, networkpolicies, networkpolicy,
//     networkPolicy, netpol                            -> networkPolicies
//   services, service, svc                             -> services
//   ingresses, ingress                                 -> ingress
//   pvcs, pvc, persistentVolumeClaims,
//     persistentVolumeClaim                            -> persistentVolumeClaims
//   ns, namespaces, namespace                          -> namespaces
//   lr, limitranges, limitrange                        -> limitranges
//   rq, resourceQuota, resourceQuotas                  -> resourceQuotas
// The comparison is exact and case-sensitive; any other word comes back unchanged (so
// "configmaps" and "Pods" are no kind).
std::string normalizeEnvironmentResource(std::string_view word);

// Whether the collection (a result of normalizeEnvironmentResource) is one of the component
// kinds that `environments get` lists with the component table: every collection above but
// "environments" and "applications".
bool isEnvironmentComponent(std::string_view collection);

// Every word that normalizeEnvironmentResource knows, each once, in the order listed above
// (for shell completion).
std::vector<std::string> environmentResourceWords();

}  // namespace kelv::cmd
