// In-memory object store of the emulator.
#include "emulator/store.h"

#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <random>
#include <utility>

namespace kelv::emulator {
namespace {

using json::JSONObject;
using json::JSONValue;

// Members that Insert and Update refuse to take from the caller's JSON: Insert erases them before
// it sets its own values, and Update skips them without an error.
const char* const kStoreMembers[] = {"id",        "modelIndex", "service",
                                     "createdBy", "createdOn",  "modifiedOn"};

bool equalFold(std::string_view a, std::string_view b) {
  // The sizes are compared first because this form of std::equal reads b for as long as a lasts.
  // The casts to unsigned char are needed since tolower is undefined for negative char values.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

std::string textMember(const JSONObject& object, const char* name) {
  // An absent member and one that is not text both give an empty string, so a caller that must
  // tell them apart has to check the type first.
  auto it = object.find(name);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool answersTo(const ModelKind& model, std::string_view path) {
  return std::any_of(model.paths.begin(), model.paths.end(),
                     [&](const std::string& p) { return equalFold(p, path); });
}

// The id of the object that the member refers to, or empty.
std::string referencedId(const JSONObject& object, const std::string& member) {
  auto it = object.find(member);
  // A reference with a missing or non-text id, modelIndex or service counts as no reference here.
  if (it == object.end() || !IsIdentityMap(*it)) return {};
  return (*it)["id"].get<std::string>();
}

bool isCopiedFrom(const ModelKind& model, const std::string& member) {
  return std::find(model.copiedFrom.begin(), model.copiedFrom.end(), member) !=
         model.copiedFrom.end();
}

bool isReferenceList(const JSONValue& value) {
  // An empty array passes, so clearing a list of references is valid.
  return value.is_array() && std::all_of(value.begin(), value.end(), IsIdentityMap);
}

bool hasType(const JSONValue& value, MemberType type) {
  switch (type) {
    case MemberType::Text: return value.is_string();
    case MemberType::Boolean: return value.is_boolean();
    case MemberType::Number: return value.is_number();
    case MemberType::Object: return value.is_object();
    case MemberType::Reference: return IsIdentityMap(value);
    case MemberType::References: return isReferenceList(value);
    case MemberType::Relation: return IsIdentityMap(value) || isReferenceList(value);
  }
  return false;
}

const char* typeName(MemberType type) {
  switch (type) {
    case MemberType::Text: return "a text";
    case MemberType::Boolean: return "a boolean";
    case MemberType::Number: return "a number";
    case MemberType::Object: return "a JSON object";
    case MemberType::Reference: return "a reference {id, modelIndex, service}";
    case MemberType::References: return "a list of references {id, modelIndex, service}";
    case MemberType::Relation: return "a reference {id, modelIndex, service} or a list of them";
  }
  return "";
}

// 400 naming the first member whose value is not of its model's type for it, and for a
// unique member that is missing or empty.
std::optional<Problem> checkMembers(const ModelKind& model, const JSONObject& object) {
  auto check = [&](const std::string& name, MemberType type) -> std::optional<Problem> {
    auto it = object.find(name);
    // An absent member passes, which makes the rules' members optional; the type matters once a
    // value is there. A name of 5 gives "name must be a text, not 5".
    if (it == object.end() || hasType(*it, type)) return std::nullopt;
    return Problem{400, name + " must be " + typeName(type) + ", not " + json::Encode(*it)};
  };
  if (auto problem = check("name", MemberType::Text)) return problem;
  for (const MemberRule& rule : model.rules) {
    if (auto problem = check(rule.name, rule.type)) return problem;
  }
  if (!model.uniqueMember.empty()) {
    // The type is checked before emptiness because textMember turns a number into an empty string,
    // which would be reported as "is required" instead of as a wrong type.
    if (auto problem = check(model.uniqueMember, MemberType::Text)) return problem;
    if (textMember(object, model.uniqueMember.c_str()).empty()) {
      return Problem{400, "a " + model.uniqueMember + " is required"};
    }
  }
  return std::nullopt;
}

// Calls visit(reference) for every identity map in the value, at any depth.
template <typename Visit>
void forEachReference(const JSONValue& value, const Visit& visit) {
  // An identity map ends the descent: it is visited as one reference, and whatever else it holds
  // is not searched.
  if (IsIdentityMap(value)) {
    visit(value);
  } else if (value.is_array()) {
    for (const JSONValue& element : value) forEachReference(element, visit);
  } else if (value.is_object()) {
    for (const auto& [name, inner] : value.items()) forEachReference(inner, visit);
  }
}

}  // namespace

JSONObject IdentityOf(const JSONObject& object) {
  return JSONObject{{"id", object.value("id", "")},
                    {"modelIndex", object.value("modelIndex", "")},
                    {"service", object.value("service", "")}};
}

bool IsIdentityMap(const JSONValue& value) {
  if (!value.is_object()) return false;
  // Further members do not matter, so a whole stored object passes as an identity map too.
  for (const char* name : {"id", "modelIndex", "service"}) {
    auto it = value.find(name);
    if (it == value.end() || !it->is_string()) return false;
  }
  return true;
}

std::string NewUUID() {
  std::array<unsigned char, 16> bytes{};
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
    // The store only needs ids that do not repeat; a failing system source is rare enough
    // that a seeded engine may stand in for it.
    static std::mt19937_64 engine{std::random_device{}()};
    for (auto& b : bytes) b = static_cast<unsigned char>(engine());
  }
  // The low four bits stay random and the high four become 4: 0xff turns into 0x4f, so the third
  // group of the text starts with 4.
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0f) | 0x40);  // version 4
  // The top two bits become 10 and six stay random: 0xff turns into 0xbf, so the fourth group
  // starts with 8, 9, a or b.
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3f) | 0x80);  // RFC 4122 variant
  static const char kHex[] = "0123456789abcdef";
  std::string text;
  for (size_t i = 0; i < bytes.size(); ++i) {
    // Dashes before bytes 4, 6, 8 and 10 split the 32 digits into groups of 8, 4, 4, 4 and 12,
    // which makes 36 characters.
    if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
    text += kHex[bytes[i] >> 4];
    text += kHex[bytes[i] & 0x0f];
  }
  return text;
}

double NowMillis() {
  using namespace std::chrono;
  // A double holds whole numbers exactly up to 2^53, far above the present count of milliseconds,
  // so nothing is lost in the conversion.
  return static_cast<double>(
      duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
}

Store::Store(std::vector<ModelKind> models, Clocks clocks)
    : models_(std::move(models)), clocks_(std::move(clocks)) {}

const ModelKind* Store::Model(std::string_view service, std::string_view path) const {
  for (const ModelKind& model : models_) {
    // The service must match exactly while the path may differ in case. The first model that
    // answers wins, so the order given to the constructor decides between two with the same path.
    if (model.service == service && answersTo(model, path)) return &model;
  }
  return nullptr;
}

const ModelKind* Store::ModelByIndex(std::string_view service, std::string_view modelIndex) const {
  for (const ModelKind& model : models_) {
    if (model.service == service && model.modelIndex == modelIndex) return &model;
  }
  return nullptr;
}

const ModelKind* Store::ModelOf(const JSONObject& object) const {
  // Looks up the model by what the object says of itself, and gives null when its service and
  // modelIndex name no known model.
  return ModelByIndex(textMember(object, "service"), textMember(object, "modelIndex"));
}

// Finds another object with the same unique value, among the children of the same parent if the
// model has one. self is the id of the object being written, so that an update which keeps its
// value does not clash with itself.
std::optional<Problem> Store::checkUnique(const ModelKind& model, const JSONObject& object,
                                          std::string_view self) const {
  if (model.uniqueMember.empty()) return std::nullopt;
  auto value = object.find(model.uniqueMember);
  if (value == object.end() || !value->is_string()) return std::nullopt;
  const JSONObject* parent = nullptr;
  // With a parent, two siblings cannot share a value but children of different parents can. A null
  // parent makes FindBy search the whole model, which is why Insert verifies the parent before it
  // calls this.
  if (!model.parentMember.empty()) parent = Find(referencedId(object, model.parentMember));
  for (const JSONObject* other :
       FindBy(model, model.uniqueMember, value->get<std::string>(), parent)) {
    if (textMember(*other, "id") != self) {
      return Problem{409, model.modelIndex + " " + value->get<std::string>() + " already exists"};
    }
  }
  return std::nullopt;
}

std::optional<Problem> Store::CheckMembers(const ModelKind& model,
                                           const JSONObject& members) const {
  // Checks without storing. The members must be a whole object: a partial one that lacks the
  // model's unique member gets a 400.
  return checkMembers(model, members);
}

// Checks everything before it changes any record, so a refused draft leaves the store as it was.
// The model must be the store's own element, as returned by Model or ModelByIndex, because the
// record keeps its address.
Store::Written Store::Insert(const ModelKind& model, Draft draft) {
  if (!draft.members.is_object()) return {nullptr, Problem{400, "the body must be a JSON object"}};
  JSONObject object = std::move(draft.members);
  // An id or time in the body is dropped here; the draft's own fields are the way to set them, as
  // when an object is to keep its old id.
  for (const char* name : kStoreMembers) object.erase(name);
  if (auto problem = checkMembers(model, object)) return {nullptr, problem};
  const std::string id = draft.id.empty() ? clocks_.newId() : draft.id;
  if (records_.count(id) != 0) return {nullptr, Problem{409, "id " + id + " is in use"}};
  const double now = clocks_.now();
  object["id"] = id;
  object["modelIndex"] = model.modelIndex;
  object["service"] = model.service;
  object["createdBy"] = draft.createdBy;
  object["createdOn"] = draft.createdOn.value_or(now);
  // Without a modifiedOn the creation time is used, and without that the current time. A draft
  // with createdOn 1000 and no modifiedOn gets 1000 for both.
  object["modifiedOn"] = draft.modifiedOn.value_or(draft.createdOn.value_or(now));

  Record* parent = nullptr;
  if (!model.parentModel.empty()) {
    auto it = records_.find(referencedId(object, model.parentMember));
    // The id alone is not enough: the object found must also be of the parent model and in the
    // same service, or the child would end up in the list of the wrong kind of object.
    if (it == records_.end() || it->second.model->modelIndex != model.parentModel ||
        it->second.model->service != model.service) {
      return {nullptr, Problem{404, model.modelIndex + " parent not found"}};
    }
    parent = &it->second;
  }
  if (auto problem = checkUnique(model, object, id)) return {nullptr, problem};
  // A new parent starts with an empty list of each kind of child it can have.
  for (const ModelKind& child : models_) {
    if (child.service == model.service && child.parentModel == model.modelIndex) {
      // This replaces whatever the draft held under that name, so the lists are built up solely by
      // inserting the children.
      object[child.parentListMember] = JSONValue::array();
    }
  }
  if (parent != nullptr) {
    JSONValue& children = parent->object[model.parentListMember];
    if (!children.is_array()) children = JSONValue::array();
    // The identity must be taken before the object is moved into its record below.
    children.push_back(IdentityOf(object));
  }
  auto it = records_.emplace(id, Record{&model, std::move(object)}).first;
  // order_ keeps the record's address beside its id, so records_ has to be a container whose
  // elements stay in place when others are added or erased.
  order_.emplace_back(id, &it->second);
  ++changes_;
  return {&it->second.object, std::nullopt};
}

bool Store::listsChildren(const ModelKind& model, const std::string& member) const {
  // True if some model of the same service keeps its children under this member of the given
  // model. Update and referrer use it to tell the store's own lists from members the caller wrote.
  return std::any_of(models_.begin(), models_.end(), [&](const ModelKind& child) {
    return child.service == model.service && child.parentModel == model.modelIndex &&
           child.parentListMember == member;
  });
}

Store::Written Store::Update(std::string_view uuid, const JSONObject& members) {
  auto it = records_.find(uuid);
  if (it == records_.end()) return {nullptr, Problem{404, std::string(uuid) + " not found"}};
  if (!members.is_object()) return {nullptr, Problem{400, "the body must be a JSON object"}};
  const ModelKind& model = *it->second.model;
  // The changes go into a copy, so a failed check leaves the stored object untouched.
  JSONObject updated = it->second.object;
  for (const auto& [name, value] : members.items()) {
    const bool own = std::any_of(std::begin(kStoreMembers), std::end(kStoreMembers),
                                 [&](const char* m) { return name == m; });
    // The parent link and the lists of children are kept by the store itself.
    if (!own && name != model.parentMember && !listsChildren(model, name)) {
      updated[name] = value;
    }
  }
  if (auto problem = checkMembers(model, updated)) return {nullptr, problem};
  if (auto problem = checkUnique(model, updated, uuid)) return {nullptr, problem};
  updated["modifiedOn"] = clocks_.now();
  // The object is assigned in place, so its address and its position in order_ stay the same.
  it->second.object = std::move(updated);
  ++changes_;
  return {&it->second.object, std::nullopt};
}

// Adds the object and then, depth first, everything below it, so an object stands before its
// descendants in doomed. Unknown ids add nothing, which means that every id in doomed has a
// record.
void Store::collect(std::string_view uuid, std::vector<std::string>* doomed) const {
  auto it = records_.find(uuid);
  if (it == records_.end()) return;
  // Keeps out duplicates, as when both a parent and its child are asked for, and ends the
  // recursion if parent links form a circle.
  if (std::find(doomed->begin(), doomed->end(), uuid) != doomed->end()) return;
  doomed->emplace_back(uuid);
  for (const auto& [id, record] : records_) {
    const ModelKind& model = *record.model;
    if (!model.parentModel.empty() && referencedId(record.object, model.parentMember) == uuid) {
      collect(id, doomed);
    }
  }
}

// Looks for an object that stays but refers to one that goes. It must run before anything is
// erased, since it reads the doomed records for its message.
std::optional<Problem> Store::referrer(const std::vector<std::string>& doomed) const {
  auto isDoomed = [&](const std::string& id) {
    return std::find(doomed.begin(), doomed.end(), id) != doomed.end();
  };
  std::optional<Problem> problem;
  for (const auto& [id, record] : order_) {
    // Objects that go together may refer to each other.
    if (isDoomed(id)) continue;
    for (const auto& [member, value] : record->object.items()) {
      // A parent's list of its children forgets a removed child, and a copy forgets its
      // source; neither is left dangling.
      if (listsChildren(*record->model, member) || isCopiedFrom(*record->model, member)) continue;
      forEachReference(value, [&](const JSONValue& reference) {
        const std::string target = reference["id"].get<std::string>();
        // The visit cannot be stopped early, so the check of problem keeps the first finding from
        // being overwritten.
        if (problem || !isDoomed(target)) return;
        const JSONObject& referred = records_.find(target)->second.object;
        auto path = [](const JSONObject& object, const std::string& id) {
          return textMember(object, "service") + "/" + textMember(object, "modelIndex") + "/" +
                 object.value("name", id);
        };
        // The message opens with the first object asked for, even if the reference is to a
        // descendant. If A is asked for and D refers to its child C in "link", it reads "A is in
        // use: D refers to C in link", each written as service/modelIndex/name.
        const JSONObject& asked = records_.find(doomed.front())->second.object;
        problem = Problem{409, path(asked, doomed.front()) +
                                   " is in use: " + path(record->object, id) + " refers to " +
                                   (target == doomed.front() ? "it" : path(referred, target)) +
                                   " in " + member};
      });
      if (problem) return problem;
    }
  }
  return std::nullopt;
}

// Removes the objects with their descendants, or nothing if one of them is still in use. Unknown
// ids are ignored, and if none is known the call succeeds without counting a change.
std::optional<Problem> Store::Remove(const std::vector<std::string>& uuids) {
  std::vector<std::string> doomed;
  for (const std::string& uuid : uuids) collect(uuid, &doomed);
  if (doomed.empty()) return std::nullopt;
  if (auto problem = referrer(doomed)) return problem;
  ++changes_;
  // From here until order_ is cleaned, its entries for these ids point to erased records, so the
  // predicate below may look at the id alone.
  for (const std::string& id : doomed) records_.erase(id);
  order_.erase(std::remove_if(order_.begin(), order_.end(),
                              [&](const auto& entry) {
                                return std::find(doomed.begin(), doomed.end(), entry.first) !=
                                       doomed.end();
                              }),
               order_.end());
  // Copies forget the sources that went.
  for (auto& [id, record] : records_) {
    for (const std::string& member : record.model->copiedFrom) {
      auto it = record.object.find(member);
      if (it != record.object.end() && IsIdentityMap(*it) &&
          std::find(doomed.begin(), doomed.end(), (*it)["id"].get<std::string>()) != doomed.end()) {
        // The whole member goes, and the iterator with it; the loop runs over the model's names,
        // so it is not disturbed.
        record.object.erase(it);
      }
    }
  }
  // Lists of references (a catalog's applications) forget the removed objects.
  auto gone = [&](const JSONValue& element) {
    return IsIdentityMap(element) && std::find(doomed.begin(), doomed.end(),
                                               element["id"].get<std::string>()) != doomed.end();
  };
  // What is left to clean here are parents' lists of children and copied lists, since referrer has
  // refused the removal for references elsewhere.
  for (auto& [id, record] : records_) {
    for (auto& [name, value] : record.object.items()) {
      if (!value.is_array()) continue;
      auto end = std::remove_if(value.begin(), value.end(), gone);
      // The array shrinks in place and no member is added or removed, so the loop over the members
      // stays valid.
      value.erase(end, value.end());
    }
  }
  return std::nullopt;
}

// The pointer leads into the store: a later Update changes what it shows, and Remove of the object
// ends its life.
const JSONObject* Store::Find(std::string_view uuid) const {
  auto it = records_.find(uuid);
  return it == records_.end() ? nullptr : &it->second.object;
}

const JSONObject* Store::Locate(std::string_view service, std::string_view path,
                                std::string_view uuid) const {
  auto it = records_.find(uuid);
  if (it == records_.end()) return nullptr;
  const ModelKind& model = *it->second.model;
  // An id that exists under another service or model gives the same null as an unknown one.
  if (model.service != service || !answersTo(model, path)) return nullptr;
  return &it->second.object;
}

const JSONObject* Store::Resolve(const JSONValue& reference) const {
  if (!IsIdentityMap(reference)) return nullptr;
  const JSONObject* object = Find(reference["id"].get<std::string>());
  // The id must exist and the reference must also name the right service and modelIndex, compared
  // exactly.
  if (object == nullptr || textMember(*object, "service") != reference["service"] ||
      textMember(*object, "modelIndex") != reference["modelIndex"]) {
    return nullptr;
  }
  return object;
}

std::vector<std::pair<const ModelKind*, const JSONObject*>> Store::All() const {
  std::vector<std::pair<const ModelKind*, const JSONObject*>> all;
  all.reserve(order_.size());
  // Order of insertion, not of ids: a parent has to exist before its child is inserted, so it
  // comes first here too.
  for (const auto& [id, record] : order_) all.emplace_back(record->model, &record->object);
  return all;
}

std::vector<const JSONObject*> Store::List(const ModelKind& model) const {
  std::vector<const JSONObject*> objects;
  for (const auto& [id, record] : order_) {
    // Models are compared by address, so a copy of a ModelKind would match nothing.
    if (record->model == &model) objects.push_back(&record->object);
  }
  return objects;
}

std::vector<const JSONObject*> Store::FindBy(const ModelKind& model, std::string_view member,
                                             std::string_view value,
                                             const JSONObject* parent) const {
  const std::string parentId = parent != nullptr ? textMember(*parent, "id") : std::string();
  std::vector<const JSONObject*> found;
  for (const JSONObject* object : List(model)) {
    auto it = object->find(member);
    // The comparison is exact, case included, and a value that is not text matches nothing.
    if (it == object->end() || !it->is_string() || *it != value) continue;
    if (parent != nullptr && referencedId(*object, model.parentMember) != parentId) continue;
    found.push_back(object);
  }
  return found;
}

}  // namespace kelv::emulator
