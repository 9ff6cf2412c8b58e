// What the reference says of kelv's commands beyond their help: descriptions and examples.
#include "docgen/reference.h"

namespace kelv::docgen {

// Pairs the full path of a command, from the word kelv down, with a description and a list of
// examples, each a caption followed by the command text. An empty description leaves an entry with
// its examples only. Nothing here is derived from the command tree that docgen's main renders
// beside this table, so renaming a command or an option means editing the key and every text that
// mentions it by hand. The same holds for facts stated in prose, such as the order in which the
// address and token are looked up, and the options that --help does not show.
const NotesTable& KelvNotes() {
  // Built once, on the first call, and shared by later ones. docgen's main passes this same table
  // for manual pages and for Markdown, so the strings stay free of either markup. Adjacent
  // literals join with nothing between them: each piece of a sentence needs its own space at the
  // break. Inside a text, "\n\n" parts paragraphs, and "\n" parts the commands of one example, as
  // in kelv login followed by kelv catalogs get. An example wanted for a group and for its
  // subcommand stands in both entries, as with kelv providers and kelv providers get.
  static const NotesTable notes = {
      {"kelv",
       {"kelv talks to the REST API of a Kelvora platform: it lists, creates and deletes "
        "catalogs, application definitions, environments and clusters, runs applications, keeps "
        "the local kubeconfig file in step with the platform and sends raw requests.\n\n"
        "Every command that talks to the platform needs its address and an API token: from "
        "--url and --token, else from the environment (URL and TOKEN, then KELVORA_URL and "
        "KELVORA_TOKEN), else from the configuration file that kelv login writes. Options "
        "follow the command words: kelv catalogs get --url URL --token TOKEN.\n\n"
        "Commands that read the platform and print a table or a report (catalogs get, catalogs "
        "apps get, environments get, environments types, environments apps get, clusters get, "
        "providers get) accept -o json or -o yaml (--output), not shown by --help: the objects "
        "as the platform sent them, for scripts.\n\n"
        "The logging options (-v N, and --logtostderr, --alsologtostderr, --stderrthreshold, "
        "--vmodule, --log_dir and --log_backtrace_at, which --help does not show) follow the "
        "command word too; log lines go to standard error.",
        {{"Sign in once, then list the catalogs.", "kelv login\nkelv catalogs get"},
         {"Use an address and a token for one command.",
          "kelv catalogs get --url https://api.kelvora.io --token \"$TOKEN\""},
         {"The help of a command.", "kelv help environments create"}}}},
      {"kelv catalogs",
       {"",
        {{"List the catalogs, then the definitions of one.",
          "kelv catalogs get\nkelv catalogs apps get --catalog sandbox"}}}},
      {"kelv catalogs get",
       {"Lists every catalog: its name, the number of its definitions, who created it and when it "
        "last changed.",
        {{"List the catalogs.", "kelv catalogs get"}}}},
      {"kelv catalogs create", {"", {{"Create a catalog.", "kelv catalogs create sandbox"}}}},
      {"kelv catalogs delete", {"", {{"Delete a catalog.", "kelv catalogs delete sandbox"}}}},
      {"kelv catalogs apps",
       {"",
        {{"Add a definition to a catalog from a YAML file.",
          "kelv catalogs apps create web --catalog sandbox --file web.yaml"}}}},
      {"kelv catalogs apps get",
       {"", {{"List the definitions of a catalog.", "kelv catalogs apps get --catalog sandbox"}}}},
      {"kelv catalogs apps create",
       {"",
        {{"Create a definition from a YAML file.",
          "kelv catalogs apps create web --catalog sandbox --file web.yaml"}}}},
      {"kelv catalogs apps apply",
       {"",
        {{"Replace a definition with the YAML of a file.",
          "kelv catalogs apps apply web --catalog sandbox --file web.yaml"}}}},
      {"kelv catalogs apps export",
       {"Prints the definition as YAML on standard output.",
        {{"Save a definition to a file.",
          "kelv catalogs apps export web --catalog sandbox > web.yaml"}}}},
      {"kelv catalogs apps delete",
       {"", {{"Delete a definition.", "kelv catalogs apps delete web --catalog sandbox"}}}},
      {"kelv catalogs apps run",
       {"",
        {{"Run a definition of a catalog in an environment.",
          "kelv catalogs apps run web --catalog sandbox --environment dev"}}}},
      {"kelv clusters",
       {"",
        {{"List the host clusters, then delete one.",
          "kelv clusters get\nkelv clusters delete old-cluster"}}}},
      {"kelv clusters get",
       {"With no argument, or hostclusters (hostcluster), lists the host clusters; with "
        "clusterpolicies (clusterpolicy), the cluster policies.",
        {{"List the host clusters.", "kelv clusters get"},
         {"List the cluster policies.", "kelv clusters get clusterpolicies"},
         {"Read the relations of up to eight clusters at once.",
          "KELVORA_MAX_PARALLEL_REQUESTS=8 kelv clusters get"}}}},
      {"kelv clusters delete", {"", {{"Delete a cluster.", "kelv clusters delete old-cluster"}}}},
      {"kelv clusters create",
       {"", {{"Create a GKE cluster.", "kelv clusters create gke demo --cloud-provider gcp"}}}},
      {"kelv clusters create gke",
       {"",
        {{"Create a GKE cluster of three nodes.",
          "kelv clusters create gke demo --cloud-provider gcp --node-count 3"}}}},
      {"kelv environments",
       {"",
        {{"List the environments, then show one.",
          "kelv environments get\nkelv environments get dev"}}}},
      {"kelv environments get",
       {"kelv environments get lists every environment. kelv environments get NAME prints a "
        "report on the environment NAME: creation, alarms, quota use and its applications. "
        "kelv environments get KIND WORD, with two or more words, takes the first word as a kind "
        "of object (pods, deployments, services, namespaces, applications, environments and "
        "the other kinds, each under several names: pod, deploy, svc, ns, apps) and lists every "
        "object of that kind that the platform's environments hold; the second and later words "
        "are not read.",
        {{"List the environments.", "kelv environments get"},
         {"A report on the environment dev.", "kelv environments get dev"},
         {"The same report, its two reads after the lookup made at once.",
          "KELVORA_MAX_PARALLEL_REQUESTS=2 kelv environments get dev"},
         {"List the pods of every environment.", "kelv environments get pods all"}}}},
      {"kelv environments create",
       {"Creates the environment, waits until it is ready and adds its context to the "
        "kubeconfig file.",
        {{"Create an environment on a host cluster.",
          "kelv environments create dev --cluster demo-cluster --type small"}}}},
      {"kelv environments delete",
       {"Deletes the environment and removes its context from the kubeconfig file.",
        {{"Delete an environment.", "kelv environments delete dev"}}}},
      {"kelv environments types",
       {"", {{"List the environment types.", "kelv environments types"}}}},
      {"kelv environments apps",
       {"",
        {{"List the applications that run in an environment.",
          "kelv environments apps get --environment dev"}}}},
      {"kelv environments apps get",
       {"",
        {{"List the applications of an environment.",
          "kelv environments apps get --environment dev"}}}},
      {"kelv environments apps run",
       {"",
        {{"Run a definition of a catalog.",
          "kelv environments apps run web --environment dev --catalog sandbox "
          "--application web"},
         {"Run the application of a YAML file.",
          "kelv environments apps run web --environment dev --file web.yaml"},
         {"Run and watch a Git repository.",
          "kelv environments apps run web --environment dev --git-repository "
          "https://git.example.com/web.git"}}}},
      {"kelv environments apps apply",
       {"",
        {{"Update a running application from a YAML file.",
          "kelv environments apps apply web --environment dev --file web.yaml"}}}},
      {"kelv environments apps export",
       {"Prints the application as YAML on standard output.",
        {{"Save a running application to a file.",
          "kelv environments apps export web --environment dev > web.yaml"}}}},
      {"kelv environments apps delete",
       {"",
        {{"Delete a running application.",
          "kelv environments apps delete web --environment dev"}}}},
      {"kelv kubeconfig",
       {"The kubeconfig file is --file when given, else the first path of KUBECONFIG, else "
        "$HOME/.kube/config. kelv keeps what it does not model itself, changes the file under "
        "the lock that kubectl takes too and replaces it atomically.",
        {{"Fetch the platform's contexts, then switch to one.",
          "kelv kubeconfig update\nkelv kubeconfig set dev"}}}},
      {"kelv kubeconfig get",
       {"", {{"List the contexts of the kubeconfig file.", "kelv kubeconfig get"}}}},
      {"kelv kubeconfig set", {"", {{"Make dev the current context.", "kelv kubeconfig set dev"}}}},
      {"kelv kubeconfig remove",
       {"",
        {{"Remove a context from another kubeconfig file.",
          "kelv kubeconfig remove dev --file ~/.kube/staging"}}}},
      {"kelv kubeconfig update",
       {"Fetches the platform's kubeconfig document for the signed-in user and merges it into "
        "the file: local contexts that the document lacks are kept.",
        {{"Bring the file up to date.", "kelv kubeconfig update"},
         {"Bring it up to date and remove the context old from it.",
          "kelv kubeconfig update --remove old"}}}},
      {"kelv providers", {"", {{"List the cloud providers.", "kelv providers get"}}}},
      {"kelv providers get", {"", {{"List the cloud providers.", "kelv providers get"}}}},
      {"kelv login",
       {"Asks for the platform address, the e-mail address and the API key, checks them with "
        "the platform and writes the configuration file ($HOME/.kelvora/config, or the file "
        "that KELVORA_CONFIG names).",
        {{"Sign in.", "kelv login"},
         {"Sign in to a second account, kept in a file of its own.",
          "KELVORA_CONFIG=~/.kelvora/staging kelv login\n"
          "KELVORA_CONFIG=~/.kelvora/staging kelv catalogs get"}}}},
      {"kelv raw",
       {"Sends one request to a service of the platform's REST API and prints the response "
        "body.",
        {{"Read the names of the catalogs as JSON.", "kelv raw catalogs 'catalogs?fields=name'"},
         {"Create a catalog with a POST request.",
          "kelv raw catalogs catalogs -m POST -d '{\"name\":\"sandbox\"}'"}}}},
      {"kelv version", {"", {{"Show the version.", "kelv version"}}}},
      {"kelv completion",
       {"",
        {{"Load the bash completion into this shell.", "source <(kelv completion bash)"},
         {"Install the fish completion.",
          "kelv completion fish > ~/.config/fish/completions/kelv.fish"}}}},
  };
  // The table has static storage, so the reference outlives the call and stays good until static
  // objects are destroyed at exit. A caller can hand it straight on, as docgen's main does,
  // without owning or copying it, and cannot change it through this const reference.
  return notes;
}

}  // namespace kelv::docgen
