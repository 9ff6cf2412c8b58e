// A read-only Kubernetes API for each environment, under /k8s/<environment id>: what kubectl
// reads for discovery, get and list, and a refusal of everything else.
#pragma once

#include <string>
#include <string_view>

#include "emulator/router.h"
#include "emulator/store.h"

namespace kelv::emulator {

// Whether the path is one of the Kubernetes API: "/k8s/" and more.
bool IsKubernetesPath(std::string_view path);

// The bearer token of the environment's user in the kubeconfig document. It is a keyed hash
// of the environment's id under a key drawn at random when the process starts, so that it
// is the same on every read of the document and cannot be worked out from the id.
std::string KubernetesToken(std::string_view environmentId);

// The server address of the environment's cluster in the kubeconfig document: the base
// address and /k8s/<environment id>. kubectl sends no credential of the kubeconfig's user
// over plain HTTP, so an http address also carries the token as its password
// (http://emulator:TOKEN@host/k8s/ID), which kubectl sends as basic authentication.
std::string KubernetesServer(std::string_view base, std::string_view environmentId);

// Answers one request to the Kubernetes API of a path that IsKubernetesPath accepts; the
// caller holds the store's lock. A request authenticates with an environment's token as a
// bearer token or as the password of basic authentication; any environment's token reads
// discovery (the same for all), only the path's own environment's token its objects.
// Failures answer with a Kubernetes Status body: 401 without the token of an environment,
// 403 for the objects of another environment than the token's, 404 for an object that does
// not exist, 405 for every method but GET and for watch, exec, logs and the other
// subresources, 501 for a resource that is not served.
Response HandleKubernetes(const Request& request, Store& store);

}  // namespace kelv::emulator
