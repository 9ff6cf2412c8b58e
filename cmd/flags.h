// The process-wide option variables of every command, and the configuration binder of a run.
#pragma once

#include <string>

#include "pkg/cli/binder.h"

namespace kelv::cmd {

// One variable per option name, shared by every command that declares an option of that
// name. The framework stores each option's default in its variable when the option is
// declared, and resetFlags() sets them all to their zero values at the start of a run, so
// in-process runs never see a value from an earlier one.
extern std::string flagCatalog;          // --catalog, -c
extern std::string flagEnvironment;      // --environment, -e
extern std::string flagFilename;         // --file, -f
extern std::string flagApplication;      // --application, -a
extern std::string flagGitRepository;    // --git-repository, -g
extern std::string flagCluster;          // --cluster
extern std::string flagEnvironmentType;  // --type
extern bool flagForce;                   // --force
extern std::string flagMethod;           // --method, -m
extern std::string flagData;             // --data, -d
extern bool flagInsecure;                // --insecure (global)

// Options of cluster creation.
extern std::string flagRegion;             // --region
extern std::string flagKubernetesVersion;  // --kubernetes-version
extern std::string flagNodeType;           // --node-type
extern int flagNodeCount;                  // --node-count
extern int flagDiskSize;                   // --disk-size
extern std::string flagCloudProvider;      // --cloud-provider

// The values behind the global --url and --token. Handlers read them through the binder
// (keys "url" and "token"), never directly, so that the environment is consulted too.
extern std::string flagURL;
extern std::string flagToken;

// Sets every variable above to its zero value.
void resetFlags();

// The binder of the current run, rebuilt by resetBinder() for every run (the root command
// does that when it builds the tree). Its bound options belong to that run's command tree,
// so it is valid only while that tree lives.
cli::Binder& binder();
void resetBinder();

}  // namespace kelv::cmd
