// The emulator's in-memory object store: platform objects kept by service and model.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pkg/json/json.h"

namespace kelv::emulator {

// A failure that becomes an HTTP answer with a JSON message.
struct Problem {
  int status;
  std::string message;
};

// The JSON type a member must have wherever it is present, whoever writes it (a seed, a POST,
// a PUT). A reference is an identity map {"id", "modelIndex", "service"}.
enum class MemberType { Text, Boolean, Number, Object, Reference, References, Relation };
struct MemberRule {
  std::string name;
  MemberType type;  // Relation: a reference or a list of references
};

// One kind of object: its service, its model name and the path names that address it.
struct ModelKind {
  std::string service;     // "catalog"
  std::string modelIndex;  // "Catalog"
  // The collection and object path names, compared without regard to letter case, so
  // "catalogs" also answers to "Catalogs".
  std::vector<std::string> paths;
  // The member whose value must be unique in the collection, and a non-empty text in every
  // object; empty for none. For a model with a parent the collection is the parent's
  // children.
  std::string uniqueMember = "name";
  // The types of the members that have one; "name" is always a text.
  std::vector<MemberRule> rules;
  // A child model names its parent, an object of parentModel in the same service, in
  // parentMember (an identity map); the parent lists its children's identity maps in its
  // member parentListMember. Children go when their parent goes.
  std::string parentModel;
  std::string parentMember;
  std::string parentListMember;
  // Members that refer to an object this one was made from and can outlive (a running
  // application's definition and catalog): when that object goes, the member goes with it.
  std::vector<std::string> copiedFrom;
  // Members shown only to the user whose own object it is (a user's API key).
  std::vector<std::string> ownerOnlyMembers;
  // A POST of a JSON object to the collection path creates an object.
  bool creatable = false;
  // A PUT to the object path changes it and a DELETE removes it.
  bool editable = false;
};

// The identity map {"id", "modelIndex", "service"} of a stored object.
json::JSONObject IdentityOf(const json::JSONObject& object);

// True when the value is an object with text members "id", "modelIndex" and "service".
bool IsIdentityMap(const json::JSONValue& value);

// A fresh random uuid in version 4 form, such as 3f0c5e2a-8d1b-4c7e-9a6f-2b4d8e1c0a97.
std::string NewUUID();

// Milliseconds since the epoch, as the platform writes times.
double NowMillis();

// Not thread-safe: the emulator holds one lock around every request.
class Store {
 public:
  struct Clocks {
    std::function<double()> now = NowMillis;
    std::function<std::string()> newId = NewUUID;
  };
  Store(std::vector<ModelKind> models, Clocks clocks);

  // The time of the store's clock, in milliseconds since the epoch.
  double Now() const { return clocks_.now(); }

  // The model of the service that the path name addresses, or null.
  const ModelKind* Model(std::string_view service, std::string_view path) const;
  // The model of the service with this model name, or null.
  const ModelKind* ModelByIndex(std::string_view service, std::string_view modelIndex) const;
  const ModelKind* ModelOf(const json::JSONObject& object) const;

  // What a new object is made of. Members named id, modelIndex, service, createdBy,
  // createdOn and modifiedOn are set by the store and replaced if present.
  struct Draft {
    json::JSONObject members = json::JSONObject::object();
    std::string createdBy;
    std::string id;                   // empty: a fresh uuid
    std::optional<double> createdOn;  // absent: now
    std::optional<double> modifiedOn;
  };
  struct Written {
    const json::JSONObject* object = nullptr;  // null on failure
    std::optional<Problem> problem;
  };
  // Adds an object. Fails with 409 "<Model> <value> already exists" when its unique member
  // is taken in its collection or its id is in use, with 404 "<Model> parent not found"
  // when its parent reference names no object, with 400 when members is not an object,
  // "a <member> is required" when the unique member is missing or empty, and
  // "<member> must be a text" (a boolean, a number, ...) for a member of the wrong type.
  Written Insert(const ModelKind& model, Draft draft);

  // The check of Insert on the members alone: null, or the 400 of a member of the wrong type
  // or a missing unique member.
  std::optional<Problem> CheckMembers(const ModelKind& model,
                                      const json::JSONObject& members) const;

  // Merges members into the object and sets modifiedOn; the store's own members are kept.
  // Fails with 404 for an unknown uuid, 409 when the unique member would clash, and 400 as
  // Insert does for a member of the wrong type.
  Written Update(std::string_view uuid, const json::JSONObject& members);

  // Removes the objects and their children, and the references to them in their parents'
  // lists of children. Nothing is removed, and 409 "SERVICE/MODEL/NAME is in use:
  // SERVICE/MODEL/NAME refers to it in MEMBER" is returned (the first object named, and
  // "to SERVICE/MODEL/NAME" for another one that goes with it), while an object outside
  // those removed refers to one of them in any other member: a deletion never leaves a
  // reference dangling.
  std::optional<Problem> Remove(const std::vector<std::string>& uuids);
  std::optional<Problem> Remove(std::string_view uuid) {
    return Remove(std::vector<std::string>{std::string(uuid)});
  }

  const json::JSONObject* Find(std::string_view uuid) const;
  // The object with the uuid when it belongs to the service and the path names its model.
  const json::JSONObject* Locate(std::string_view service, std::string_view path,
                                 std::string_view uuid) const;
  // The object an identity map refers to, or null.
  const json::JSONObject* Resolve(const json::JSONValue& reference) const;
  // The objects of a model in the order they were added.
  std::vector<const json::JSONObject*> List(const ModelKind& model) const;
  // Every object with its model, in the order they were added.
  std::vector<std::pair<const ModelKind*, const json::JSONObject*>> All() const;
  // How many changes (an insert, an update, a removal) the store has had.
  uint64_t Changes() const { return changes_; }
  // The objects of a model whose member equals the text; with a parent, only its children.
  std::vector<const json::JSONObject*> FindBy(const ModelKind& model, std::string_view member,
                                              std::string_view value,
                                              const json::JSONObject* parent = nullptr) const;

 private:
  struct Record {
    const ModelKind* model;
    json::JSONObject object;
  };
  std::optional<Problem> checkUnique(const ModelKind& model, const json::JSONObject& object,
                                     std::string_view self) const;
  bool listsChildren(const ModelKind& model, const std::string& member) const;
  void collect(std::string_view uuid, std::vector<std::string>* doomed) const;
  std::optional<Problem> referrer(const std::vector<std::string>& doomed) const;

  std::vector<ModelKind> models_;
  Clocks clocks_;
  std::map<std::string, Record, std::less<>> records_;
  // The uuids in insertion order with their records (the nodes of a map stay where they
  // are), so that a listing looks up nothing: every request lists the users.
  std::vector<std::pair<std::string, const Record*>> order_;
  uint64_t changes_ = 0;
};

}  // namespace kelv::emulator
