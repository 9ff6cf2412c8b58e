// The library's reader building the tree Parse returns, through its event interface.
#include "pkg/json/treeBuilder.h"

#include <utility>
#include <vector>

#include "pkg/json/parse.h"

namespace kelv::json::internal {
namespace {

// Builds the tree as the parser reads it: every number stored as a double, so that 3 and
// 3.0 compare equal, and nesting capped so that a hostile body cannot exhaust the stack of
// the recursive walks over the tree. (The library's callback parser could do both, but it
// rescans the enclosing list at the end of every object, which makes long lists quadratic.)
class TreeBuilder {
 public:
  using number_integer_t = JSONValue::number_integer_t;
  using number_unsigned_t = JSONValue::number_unsigned_t;
  using number_float_t = JSONValue::number_float_t;
  using string_t = JSONValue::string_t;
  using binary_t = JSONValue::binary_t;

  explicit TreeBuilder(JSONValue& root) : root_(root) {}

  bool tooDeep() const { return tooDeep_; }

  bool null() { return put(nullptr); }
  bool boolean(bool value) { return put(value); }
  // The library reads a number with a minus sign as a signed integer and one without as
  // an unsigned one, so a signed zero was written "-0": as a double it keeps its sign.
  bool number_integer(number_integer_t value) {
    return put(value == 0 ? -0.0 : static_cast<double>(value));
  }
  bool number_unsigned(number_unsigned_t value) { return put(static_cast<double>(value)); }
  bool number_float(number_float_t value, const string_t&) { return put(value); }
  bool string(string_t& value) { return put(std::move(value)); }
  bool binary(binary_t& value) { return put(JSONValue::binary(std::move(value))); }
  bool start_object(std::size_t) { return open(JSONValue::value_t::object); }
  bool key(string_t& name) {
    member_ = &(*open_.back())[std::move(name)];
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(JSONValue::value_t::array); }
  bool end_array() { return close(); }

  // The reader passes its error as the public type it is (nlohmann::json::parse_error,
  // out_of_range, ...); it is raised as that type, as the library's tree reader does.
  template <typename Exception>
  bool parse_error(std::size_t, const std::string&, const Exception& error) {
    throw error;
  }

 private:
  // The place the next value goes: the root, a new element of the open list, or the member
  // named by the last key of the open object.
  JSONValue& slot() {
    if (open_.empty()) return root_;
    JSONValue& container = *open_.back();
    if (container.is_array()) {
      container.emplace_back();
      return container.back();
    }
    return *member_;
  }

  template <typename Value>
  bool put(Value&& value) {
    slot() = JSONValue(std::forward<Value>(value));
    return true;
  }

  bool open(JSONValue::value_t type) {
    if (open_.size() >= static_cast<std::size_t>(kMaxDepth)) {
      tooDeep_ = true;
      return false;
    }
    JSONValue& container = slot();
    container = JSONValue(type);
    open_.push_back(&container);
    return true;
  }

  bool close() {
    open_.pop_back();
    return true;
  }

  JSONValue& root_;
  // Pointers stay valid: a list only grows while none of its elements is open.
  std::vector<JSONValue*> open_;
  JSONValue* member_ = nullptr;
  bool tooDeep_ = false;
};

}  // namespace

BuiltTree BuildTree(std::string_view text) {
  BuiltTree tree{JSONValue(), false, false};
  TreeBuilder builder(tree.value);
  tree.complete = JSONValue::sax_parse(text.begin(), text.end(), &builder);
  tree.tooDeep = builder.tooDeep();
  return tree;
}

}  // namespace kelv::json::internal
