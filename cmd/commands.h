// How the command tree is put together: one registration function per command or group.
//
// Index: each command path and the file that holds it.
//   kelv version                        version.cpp
//   kelv login                          login.cpp
//   kelv raw                            raw.cpp
//   kelv catalogs                       catalog.cpp
//   kelv catalogs get                   catalogGet.cpp
//   kelv catalogs create                catalogCreate.cpp
//   kelv catalogs delete                catalogDelete.cpp
//   kelv catalogs apps                  catalogApps.cpp
//   kelv catalogs apps get              catalogAppGet.cpp
//   kelv catalogs apps create           catalogAppCreate.cpp
//   kelv catalogs apps apply            catalogApply.cpp
//   kelv catalogs apps export           catalogAppExport.cpp
//   kelv catalogs apps delete           catalogAppDelete.cpp
//   kelv catalogs apps run              catalogRun.cpp
//   kelv clusters                       cluster.cpp
//   kelv clusters get                   clusterGet.cpp
//   kelv clusters delete                clusterDelete.cpp
//   kelv clusters create                clustersCreate.cpp (the table of cloud providers)
//   kelv clusters create gke            clustersCreateGKE.cpp (its body and options)
//   kelv environments                   environment.cpp
//   kelv environments create            environmentCreate.cpp
//   kelv environments delete            environmentDelete.cpp
//   kelv environments get               environmentGet.cpp
//   kelv environments types             environmentTypesGet.cpp
//   kelv environments apps              environmentApps.cpp
//   kelv environments apps get          environmentAppsGet.cpp
//   kelv environments apps run          environmentAppsCreate.cpp
//   kelv environments apps apply        environmentApply.cpp
//   kelv environments apps export       environmentAppsExport.cpp
//   kelv environments apps delete       environmentAppsDelete.cpp
//   kelv kubeconfig                     kubeConfig.cpp
//   kelv kubeconfig get                 kubeConfigGet.cpp
//   kelv kubeconfig set                 kubeConfigSetContext.cpp
//   kelv kubeconfig remove              kubeConfigRemove.cpp
//   kelv kubeconfig update              kubeConfigUpdate.cpp
//   kelv providers                      provider.cpp
//   kelv providers get                  providerGet.cpp
//   kelv completion (hidden)            completion.cpp
//   kelv __complete (hidden)            complete.cpp
//
// Every command or group lives in its own file in cmd/, named after its path in lower camel
// case (catalogGet.cpp for `kelv catalogs get`). The file holds the handler (`runCatalogGet`,
// in an unnamed namespace), and one function, declared below, that creates the command
// under the parent it is given, declares its options (on the process-wide variables of
// cmd/flags.h) and returns nothing. The tree is built from the root at the start of every
// run (NewRootCommand in cmd/root.h), never by static initialisation.
//
// Adding a leaf command is therefore:
//   1. a new file cmd/NAME.cpp with `void addNAME(cli::Command& parent)`;
//   2. its declaration here, under its group;
//   3. one call in its group's add function (cmd/catalog.cpp for `kelv catalogs ...`;
//      cmd/root.cpp for a command directly under the root).
// cmd/CMakeLists.txt picks up every cmd/*.cpp (tests: cmd/*_test.cpp) by itself. A cloud
// provider of `kelv clusters create` is instead a row of the table in cmd/clustersCreate.cpp
// and a body builder in a file of its own, declared in cmd/clustersCreate.h.
//
// A handler that talks to the platform starts with newPlatformClient (cmd/handler.h), and
// prints a failure that it returns with reported, reportedText or failedTo.
#pragma once

#include "pkg/cli/cli.h"

namespace kelv::cmd {

// kelv version (version.cpp)
void addVersion(cli::Command& root);

// kelv catalogs (catalog.cpp)
cli::Command& addCatalogs(cli::Command& root);
void addCatalogGet(cli::Command& catalogsCmd);     // catalogGet.cpp
void addCatalogCreate(cli::Command& catalogsCmd);  // catalogCreate.cpp
void addCatalogDelete(cli::Command& catalogsCmd);  // catalogDelete.cpp
// kelv catalogs apps (catalogApps.cpp)
cli::Command& addCatalogApps(cli::Command& catalogsCmd);
void addCatalogAppGet(cli::Command& catalogAppsCmd);     // catalogAppGet.cpp
void addCatalogAppCreate(cli::Command& catalogAppsCmd);  // catalogAppCreate.cpp
void addCatalogApply(cli::Command& catalogAppsCmd);      // catalogApply.cpp
void addCatalogAppExport(cli::Command& catalogAppsCmd);  // catalogAppExport.cpp
void addCatalogAppDelete(cli::Command& catalogAppsCmd);  // catalogAppDelete.cpp
void addCatalogRun(cli::Command& catalogAppsCmd);        // catalogRun.cpp

// kelv clusters (cluster.cpp)
cli::Command& addClusters(cli::Command& root);
void addClusterGet(cli::Command& clustersCmd);     // clusterGet.cpp
void addClusterDelete(cli::Command& clustersCmd);  // clusterDelete.cpp
// kelv clusters create (clustersCreate.cpp): one command per row of its cloud providers
// table; a row's body builder and options are declared in cmd/clustersCreate.h.
cli::Command& addClustersCreate(cli::Command& clustersCmd);

// kelv environments (environment.cpp)
cli::Command& addEnvironments(cli::Command& root);
void addEnvironmentCreate(cli::Command& environmentsCmd);    // environmentCreate.cpp
void addEnvironmentDelete(cli::Command& environmentsCmd);    // environmentDelete.cpp
void addEnvironmentGet(cli::Command& environmentsCmd);       // environmentGet.cpp
void addEnvironmentTypesGet(cli::Command& environmentsCmd);  // environmentTypesGet.cpp
// kelv environments apps (environmentApps.cpp)
cli::Command& addEnvironmentApps(cli::Command& environmentsCmd);
void addEnvironmentAppsGet(cli::Command& envAppsCmd);     // environmentAppsGet.cpp
void addEnvironmentAppsCreate(cli::Command& envAppsCmd);  // environmentAppsCreate.cpp
void addEnvironmentApply(cli::Command& envAppsCmd);       // environmentApply.cpp
void addEnvironmentAppsExport(cli::Command& envAppsCmd);  // environmentAppsExport.cpp
void addEnvironmentAppsDelete(cli::Command& envAppsCmd);  // environmentAppsDelete.cpp

// kelv kubeconfig (kubeConfig.cpp)
cli::Command& addKubeConfig(cli::Command& root);
void addKubeConfigGet(cli::Command& kubeConfigCmd);         // kubeConfigGet.cpp
void addKubeConfigSetContext(cli::Command& kubeConfigCmd);  // kubeConfigSetContext.cpp
void addKubeConfigRemove(cli::Command& kubeConfigCmd);      // kubeConfigRemove.cpp
void addKubeConfigUpdate(cli::Command& kubeConfigCmd);      // kubeConfigUpdate.cpp

// kelv providers (provider.cpp)
cli::Command& addProviders(cli::Command& root);
void addProviderGet(cli::Command& providersCmd);  // providerGet.cpp

// kelv login (login.cpp)
void addLogin(cli::Command& root);
// kelv raw (raw.cpp)
void addRaw(cli::Command& root);

// Shell completion, both hidden: kelv completion (completion.cpp) prints a shell's script,
// which calls kelv __complete (complete.cpp) for the candidates.
void addCompletion(cli::Command& root);
void addComplete(cli::Command& root);

}  // namespace kelv::cmd
