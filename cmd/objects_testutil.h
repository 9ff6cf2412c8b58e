// Platform objects for the command tests: the identity members that every object carries,
// one more member, and JSON lists of objects, built the same way for every service.
#pragma once

#include <nlohmann/json.hpp>

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace kelv::cmd::objecttest {

// The identity members of an object (its map form as an identifier), as a JSON value.
inline nlohmann::json Ref(const std::string& uuid, const std::string& model,
                          const std::string& service) {
  return {{"id", uuid}, {"modelIndex", model}, {"service", service}};
}

// An object of `service`: its identity members and its name, or with `member` another
// member, holding `value`; as a JSON value.
inline nlohmann::json Object(const std::string& uuid, const std::string& model,
                             const std::string& service, const std::string& value,
                             const std::string& member = "name") {
  nlohmann::json object = Ref(uuid, model, service);
  object[member] = value;
  return object;
}

// One item of a List: a JSON value, or a JSON text kept exactly as written (so that a test
// can hand the platform's bytes in their own order, or a text that is not JSON).
struct ListItem {
  ListItem(const nlohmann::json& value) : text(value.dump()) {}
  ListItem(std::string json) : text(std::move(json)) {}
  ListItem(const char* json) : text(json) {}
  std::string text;
};

// The items as one JSON list: "[a,b]".
inline std::string List(const std::vector<std::string>& texts) {
  std::string text = "[";
  for (const std::string& item : texts) text += (text.size() > 1 ? "," : "") + item;
  return text + "]";
}
inline std::string List(std::initializer_list<ListItem> items) {
  std::vector<std::string> texts;
  for (const ListItem& item : items) texts.push_back(item.text);
  return List(texts);
}

}  // namespace kelv::cmd::objecttest
