// Kubernetes objects derived from environments and the YAML of their running applications.
#include "emulator/components.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>

#include "emulator/models.h"
#include "pkg/yaml/yaml.h"

namespace kelv::emulator {
namespace {

using json::JSONObject;
using json::JSONValue;

// Turns stored environments and the YAML of their running applications into Kubernetes objects,
// and adds up the CPU and memory that YAML asks for. A listing groups applications by environment,
// then hands each one's documents to a Collector, which appends records to the caller's list.
// Listing and quota sum both take pod counts from podsOf, so a replica rule changed there changes
// both. Nothing is kept between calls, so ids are hashes of owner, kind and name and come out the
// same each time.
constexpr ComponentKind kKinds[] = {
    {"deployments", "Deployment"},
    {"pods", "Pod"},
    {"jobs", "Job"},
    {"cronjobs", "CronJob"},
    {"statefulsets", "StatefulSet"},
    {"daemonsets", "DaemonSet"},
    {"configMaps", "ConfigMap"},
    {"secrets", "Secret"},
    {"networkPolicies", "NetworkPolicy"},
    {"services", "Service"},
    {"ingress", "Ingress"},
    {"persistentVolumeClaims", "PersistentVolumeClaim"},
    {"namespaces", "Namespace"},
    {"limitranges", "LimitRange"},
    {"resourceQuotas", "ResourceQuota"},
};

// std::tolower needs values that fit an unsigned char, hence the casts. The sizes are compared
// first because std::equal reads as many characters of b as a has.
bool sameFold(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

std::string textAt(const JSONValue& value, std::initializer_list<const char*> path) {
  const JSONValue* node = MemberAt(value, path);
  return node != nullptr && node->is_string() ? node->get<std::string>() : std::string();
}

// The documents of a YAML text that are objects; none when the text is not YAML.
std::vector<JSONValue> documentsOf(const std::string& text) {
  yaml::ParseAllResult parsed = yaml::ParseAll(text);
  std::vector<JSONValue> documents;
  // A syntax error anywhere in the text discards its well-formed documents too.
  if (parsed.err) return documents;
  for (JSONValue& document : parsed.documents) {
    if (document.is_object()) documents.push_back(std::move(document));
  }
  return documents;
}

// A workload's pods: how many it runs and the desired state of each pod (the workload's pod
// template; a Pod's own for a Pod).
struct Pods {
  int count = 0;
  const JSONValue* desired = nullptr;
};

// Kinds not named here, such as CronJob or Service, keep a count of 0, so they list no pods and
// add nothing to a quota.
Pods podsOf(const JSONValue& document) {
  const std::string kind = textAt(document, {"kind"});
  if (kind == "Pod") return {1, MemberAt(document, {kDesiredState})};
  int count = 0;
  if (kind == "Deployment" || kind == "StatefulSet") {
    const JSONValue* replicas = MemberAt(document, {kDesiredState, "replicas"});
    // replicas: 3 gives 3 pods, 0 or a negative number none, and a missing or non-numeric value 1.
    // A fraction is cut: 2.7 gives 2.
    count = replicas != nullptr && replicas->is_number()
                ? std::max(0, static_cast<int>(replicas->get<double>()))
                : 1;
  } else if (kind == "DaemonSet" || kind == "Job") {
    count = 1;
  }
  return {count, MemberAt(document, {kDesiredState, "template", kDesiredState})};
}

// Appends records of one kind to the caller's list. It holds a reference to the kind and a pointer
// to the list, so both must outlive it.
class Collector {
 public:
  Collector(const ComponentKind& kind, std::vector<Component>* out) : kind_(kind), out_(out) {}

  void add(const JSONObject& owner, const JSONObject& environment, const std::string& ns,
           const std::string& name, const JSONValue* manifest, const char* phase = nullptr) {
    JSONObject object{
        {"id", DerivedId(owner.value("id", "") + "/" + kind_.modelIndex + "/" + name)},
        {"modelIndex", kind_.modelIndex},
        {"service", "environments"},
        {"name", name},
        {"namespace", ns},
        {"environment", IdentityOf(environment)}};
    // A manifest means that the owner is an application; without one the owner is the environment
    // itself, already named above.
    if (manifest != nullptr) object["application"] = IdentityOf(owner);
    if (phase != nullptr) object["phase"] = phase;
    for (const char* member : {"createdBy", "createdOn", "modifiedOn"}) {
      object[member] = owner.value(member, JSONValue());
    }
    out_->push_back({std::move(object), manifest != nullptr ? *manifest : JSONValue()});
  }

  void addApplication(const JSONObject& app, const JSONObject& environment, const std::string& ns) {
    const std::string kind = kind_.modelIndex;
    for (const JSONValue& document : documentsOf(app.value("yaml", ""))) {
      std::string name = textAt(document, {"metadata", "name"});
      if (name.empty()) name = app.value("run", app.value("name", ""));
      if (textAt(document, {"kind"}) == kind) add(app, environment, ns, name, &document);
      // A Pod document was just added as an object of its own; without this skip it would be
      // listed again as NAME-0.
      if (kind != "Pod" || textAt(document, {"kind"}) == "Pod") continue;
      const Pods pods = podsOf(document);
      const char* phase = textAt(document, {"kind"}) == "Job" ? "Succeeded" : "Running";
      for (int i = 0; i < pods.count; ++i) {
        add(app, environment, ns, name + "-" + std::to_string(i), &document, phase);
      }
    }
  }

 private:
  const ComponentKind& kind_;
  std::vector<Component>* out_;
};

// CPU in millicores and memory in bytes, from Kubernetes quantities such as 500m, 0.5, 2,
// 128Mi, 1G; a text that is no quantity gives nothing.
std::optional<double> quantity(const JSONValue& value) {
  std::string text = value.is_number()   ? json::Text(value)
                     : value.is_string() ? value.get<std::string>()
                                         : std::string();
  static const std::pair<const char*, double> kUnits[] = {
      {"Ki", 1024.0}, {"Mi", 1048576.0}, {"Gi", 1073741824.0}, {"Ti", 1099511627776.0},
      {"k", 1e3},     {"M", 1e6},        {"G", 1e9},           {"T", 1e12},
      {"m", 1e-3}};
  double scale = 1;
  for (const auto& [suffix, factor] : kUnits) {
    const size_t length = std::char_traits<char>::length(suffix);
    // The text must be longer than the suffix, so a bare "Mi" keeps its letters and is refused
    // below. 128Mi becomes 128 with scale 1048576.
    if (text.size() > length && text.compare(text.size() - length, length, suffix) == 0) {
      text.resize(text.size() - length);
      scale = factor;
      break;
    }
  }
  // strtod alone would also take signs, exponents, hexadecimal and "inf"; limiting the characters
  // first makes "-1" and "1e3" give nothing.
  if (text.empty() || text.find_first_not_of("0123456789.") != std::string::npos) {
    return std::nullopt;
  }
  char* end = nullptr;
  const double number = std::strtod(text.c_str(), &end);
  // 1.2.3 passes the character test, but strtod stops after 1.2, short of the text's end.
  if (end != text.c_str() + text.size()) return std::nullopt;
  return number * scale;
}

std::string cpuText(double cores) {
  // Rounding to whole millicores absorbs the error of summed fractions: 0.75 gives 750 and "750m",
  // 2 gives 2000 and "2".
  const long long millis = std::llround(cores * 1000);
  if (millis % 1000 == 0) return std::to_string(millis / 1000);
  return std::to_string(millis) + "m";
}

std::string memoryText(double bytes) {
  long long amount = std::llround(bytes);
  // Zero is divisible at each step below and would come out as "0Ti".
  if (amount == 0) return "0";
  const char* units[] = {"", "Ki", "Mi", "Gi", "Ti"};
  int unit = 0;
  // Divides only while nothing is lost. 671088640 goes to 655360 and then 640, which 1024 does not
  // divide, so the text is "640Mi".
  while (unit < 4 && amount % 1024 == 0) {
    amount /= 1024;
    ++unit;
  }
  return std::to_string(amount) + units[unit];
}

}  // namespace

// Version 8 (the layout left to applications): two FNV-1a hashes of the key.
std::string DerivedId(const std::string& key) {
  // One FNV-1a pass from each of two start values gives two 64-bit halves. The bytes are unsigned,
  // so that ids do not depend on whether the platform's char is signed.
  auto fnv = [&](uint64_t hash) {
    for (unsigned char c : key) hash = (hash ^ c) * 1099511628211ull;
    return hash;
  };
  const uint64_t high = fnv(14695981039346656037ull), low = fnv(1099511628211ull * 31);
  char text[40];
  // The literal 8 is the version digit; 0x8000 with 14 bits of low makes the fourth group begin
  // with 8, 9, a or b, the variant a uuid requires. The 36 characters and the terminator fit in
  // 40.
  std::snprintf(text, sizeof text, "%08x-%04x-8%03x-%04x-%012llx",
                static_cast<unsigned>(high >> 32), static_cast<unsigned>((high >> 16) & 0xffff),
                static_cast<unsigned>(high & 0xfff),
                static_cast<unsigned>(0x8000 | ((low >> 48) & 0x3fff)),
                static_cast<unsigned long long>(low & 0xffffffffffffull));
  return text;
}

const ComponentKind* FindComponentKind(std::string_view path) {
  for (const ComponentKind& kind : kKinds) {
    if (sameFold(kind.collection, path) || sameFold(kind.modelIndex, path)) return &kind;
  }
  return nullptr;
}

std::vector<JSONObject> ListComponents(const Store& store, const ComponentKind& kind) {
  std::vector<JSONObject> records;
  for (Component& component : ListComponentManifests(store, kind)) {
    records.push_back(std::move(component.record));
  }
  return records;
}

std::vector<Component> ListComponentManifests(const Store& store, const ComponentKind& kind) {
  std::map<std::string, std::vector<const JSONObject*>> appsByEnvironment;
  // The store must hold both environments models, as the results of ModelByIndex are dereferenced.
  for (const JSONObject* app : store.List(*store.ModelByIndex("environments", kRunningApp))) {
    appsByEnvironment[app->value("parent", JSONObject::object()).value("id", "")].push_back(app);
  }
  std::vector<Component> components;
  Collector collector(kind, &components);
  const std::string modelIndex = kind.modelIndex;
  for (const JSONObject* environment :
       store.List(*store.ModelByIndex("environments", kEnvironment))) {
    std::string ns = environment->value("namespaceName", "");
    if (ns.empty()) ns = environment->value("name", "");
    if (modelIndex == "Namespace") collector.add(*environment, *environment, ns, ns, nullptr);
    if (modelIndex == "ResourceQuota") {
      collector.add(*environment, *environment, ns, ns + "-quota", nullptr);
    }
    if (modelIndex == "LimitRange") {
      collector.add(*environment, *environment, ns, ns + "-limits", nullptr);
    }
    for (const JSONObject* app : appsByEnvironment[environment->value("id", "")]) {
      collector.addApplication(*app, *environment, ns);
    }
  }
  return components;
}

JSONObject QuotaUse(const std::vector<std::string>& yamls) {
  // CPU is summed in cores and memory in bytes; the sums are written at the end.
  double sums[4] = {0, 0, 0, 0};  // requests.cpu, limits.cpu, requests.memory, limits.memory
  for (const std::string& text : yamls) {
    for (const JSONValue& document : documentsOf(text)) {
      const Pods pods = podsOf(document);
      const JSONValue* containers =
          pods.desired != nullptr ? MemberAt(*pods.desired, {"containers"}) : nullptr;
      if (containers == nullptr || !containers->is_array()) continue;
      for (const JSONValue& container : *containers) {
        for (int resource = 0; resource < 2; ++resource) {
          const char* name = resource == 0 ? "cpu" : "memory";
          const JSONValue* limit = MemberAt(container, {"resources", "limits", name});
          const JSONValue* request = MemberAt(container, {"resources", "requests", name});
          if (request == nullptr) request = limit;
          // A Deployment of 3 replicas whose container has just a CPU limit of 500m adds 0.5 * 3 =
          // 1.5 to sums[0] and sums[1], each written "1500m". Memory goes to sums[2] and sums[3].
          for (auto [value, sum] : {std::pair{request, &sums[resource * 2]},
                                    std::pair{limit, &sums[resource * 2 + 1]}}) {
            if (value == nullptr) continue;
            if (auto amount = quantity(*value)) *sum += *amount * pods.count;
          }
        }
      }
    }
  }
  return JSONObject{{"requests.cpu", cpuText(sums[0])},
                    {"limits.cpu", cpuText(sums[1])},
                    {"requests.memory", memoryText(sums[2])},
                    {"limits.memory", memoryText(sums[3])}};
}

}  // namespace kelv::emulator
