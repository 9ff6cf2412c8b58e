// The process-wide option variables and the run's configuration binder.
#include "cmd/flags.h"

#include <memory>

namespace kelv::cmd {

std::string flagCatalog;
std::string flagEnvironment;
std::string flagFilename;
std::string flagApplication;
std::string flagGitRepository;
std::string flagCluster;
std::string flagEnvironmentType;
bool flagForce = false;
std::string flagMethod;
std::string flagData;
bool flagInsecure = false;

std::string flagRegion;
std::string flagKubernetesVersion;
std::string flagNodeType;
int flagNodeCount = 0;
int flagDiskSize = 0;
std::string flagCloudProvider;

std::string flagURL;
std::string flagToken;

namespace {

std::unique_ptr<cli::Binder>& currentBinder() {
  static std::unique_ptr<cli::Binder> binder = std::make_unique<cli::Binder>();
  return binder;
}

}  // namespace

void resetFlags() {
  for (std::string* text :
       {&flagCatalog, &flagEnvironment, &flagFilename, &flagApplication, &flagGitRepository,
        &flagCluster, &flagEnvironmentType, &flagMethod, &flagData, &flagRegion,
        &flagKubernetesVersion, &flagNodeType, &flagCloudProvider, &flagURL, &flagToken}) {
    text->clear();
  }
  flagForce = false;
  flagInsecure = false;
  flagNodeCount = 0;
  flagDiskSize = 0;
}

cli::Binder& binder() { return *currentBinder(); }

void resetBinder() { currentBinder() = std::make_unique<cli::Binder>(); }

}  // namespace kelv::cmd
