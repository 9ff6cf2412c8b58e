// The YAML reader on arbitrary text: no crash, the nesting and alias limits hold, both
// scalar modes give trees of the same shape, and what the emitter writes of a tree reads
// back as that tree.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "pkg/yaml/yaml.h"

namespace {

using kelv::json::JSONValue;

[[noreturn]] void fail(const char* what, const std::string& detail) {
  std::fprintf(stderr, "yaml_fuzz: %s\n%s\n", what, detail.c_str());
  std::abort();
}

struct Size {
  std::size_t nodes = 0;
  std::size_t bytes = 0;  // of texts and keys
  int depth = 0;          // of mappings and lists
};

void measure(const JSONValue& value, int depth, Size& size) {
  ++size.nodes;
  if (value.is_string()) size.bytes += value.get_ref<const std::string&>().size();
  if (!value.is_object() && !value.is_array()) return;
  if (depth + 1 > size.depth) size.depth = depth + 1;
  for (const auto& [key, member] : value.items()) {
    if (value.is_object()) size.bytes += key.size();
    measure(member, depth + 1, size);
  }
}

// Both trees have the same lists and mappings, with the same keys; the scalars of `text`,
// read with Scalars::Text, are all texts.
bool sameShape(const JSONValue& resolved, const JSONValue& text) {
  if (resolved.is_object() || resolved.is_array()) {
    if (resolved.type() != text.type() || resolved.size() != text.size()) return false;
    auto other = text.items().begin();
    for (const auto& [key, member] : resolved.items()) {
      if (key != other.key() || !sameShape(member, other.value())) return false;
      ++other;
    }
    return true;
  }
  return text.is_string();
}

void checkLimits(const JSONValue& value, std::size_t inputSize) {
  Size size;
  measure(value, 0, size);
  if (size.depth > kelv::yaml::kMaxDepth) fail("nested beyond the limit", value.dump());
  // Without aliases a text cannot hold more nodes or bytes than this; aliases may add the
  // budgets on top.
  if (size.nodes > 2 * inputSize + 2 + kelv::yaml::kMaxAliasNodes) fail("too many nodes", "");
  if (size.bytes > inputSize + kelv::yaml::kMaxAliasBytes) fail("too many bytes", "");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const kelv::yaml::ParseResult resolved = kelv::yaml::Parse(text);
  const kelv::yaml::ParseResult asText = kelv::yaml::Parse(text, kelv::yaml::Scalars::Text);
  const kelv::yaml::ParseAllResult all = kelv::yaml::ParseAll(text);
  for (const JSONValue& document : all.documents) checkLimits(document, size);
  if (resolved.err) {
    if (resolved.err->Text().rfind("yaml: ", 0) != 0) fail("error text", resolved.err->Text());
    return 0;
  }
  checkLimits(resolved.value, size);
  // An empty stream is null in both modes.
  if (!asText.err && !(resolved.value.is_null() && asText.value.is_null())) {
    checkLimits(asText.value, size);
    if (!sameShape(resolved.value, asText.value)) {
      fail("the scalar modes disagree on the shape",
           resolved.value.dump() + "\n" + asText.value.dump());
    }
  }
  // What the emitter writes reads back as the same tree. dump() writes NaN as null, so a
  // NaN compares equal to itself.
  const std::string emitted = kelv::yaml::Emit(resolved.value);
  const kelv::yaml::ParseResult again = kelv::yaml::Parse(emitted);
  if (again.err) fail("the emitted text does not read back", emitted + again.err->Text());
  if (again.value.dump() != resolved.value.dump()) {
    fail("the emitted text reads back as another tree", emitted);
  }
  return 0;
}
