// The process-wide option variables of every command, and the configuration binder of a run.
#pragma once

#include <cstdint>
#include <string>

#include "pkg/cli/binder.h"

namespace kelv::cmd {

// One variable per option name, shared by every command that declares an option of that
// name. The framework stores each option's default in its variable when the option is
// declared, and resetFlags() sets them all to their zero values at the start of a run, so
// in-process runs never see a value from an earlier one.
//
// The list is the one place a variable is named: KELV_OPTION_VARIABLES(X) calls
// X(type, name, zero value) for each, and it declares the variables here, defines them in
// flags.cpp and resets them in resetFlags(), so a variable added to it cannot be left out of
// the reset. flagURL and flagToken hold the values behind the global --url and --token;
// handlers read those through the binder (keys "url" and "token"), never directly, so that
// the environment is consulted too.
#define KELV_OPTION_VARIABLES(X)                                                  \
  X(std::string, flagApplication, "")       /* --application, -a */               \
  X(std::string, flagCatalog, "")           /* --catalog, -c */                   \
  X(std::string, flagEnvironment, "")       /* --environment, -e */               \
  X(std::string, flagFilename, "")          /* --file, -f */                      \
  X(std::string, flagGitRepository, "")     /* --git-repository, -g */            \
  X(std::string, flagMethod, "")            /* --method, -m */                    \
  X(std::string, flagData, "")              /* --data, -d */                      \
  X(std::string, flagRemove, "")            /* --remove (kubeconfig update) */    \
  X(std::string, flagCluster, "")           /* --cluster (environments create) */ \
  X(std::string, flagEnvironmentType, "")   /* --type (environments create) */    \
  X(bool, flagForce, false)                 /* --force (environments delete) */   \
  X(std::string, flagRegion, "")            /* --region (clusters create gke) */  \
  X(std::string, flagKubernetesVersion, "") /* --kubernetes-version */            \
  X(std::string, flagNodeType, "")          /* --node-type */                     \
  X(std::int64_t, flagNodeCount, 0)         /* --node-count */                    \
  X(std::int64_t, flagDiskSize, 0)          /* --disk-size */                     \
  X(std::string, flagCloudProvider, "")     /* --cloud-provider */                \
  X(std::string, flagOutput, "")            /* --output, -o (get commands) */     \
  X(bool, flagInsecure, false)              /* --insecure (global) */             \
  X(std::string, flagURL, "")               /* --url (global) */                  \
  X(std::string, flagToken, "")             /* --token (global) */

#define KELV_DECLARE_OPTION_VARIABLE(type, name, zero) extern type name;
KELV_OPTION_VARIABLES(KELV_DECLARE_OPTION_VARIABLE)
#undef KELV_DECLARE_OPTION_VARIABLE

// Sets every variable above to its zero value.
void resetFlags();

// The binder of the current run, rebuilt by resetBinder() for every run (the root command
// does that when it builds the tree). Its bound options belong to that run's command tree,
// so it is valid only while that tree lives.
cli::Binder& binder();
void resetBinder();

}  // namespace kelv::cmd
