// Parse against the library's own reader: both accept the same texts and, when they do,
// build the same tree, but for the differences Parse documents.
#include <pthread.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "pkg/json/encode.h"
#include "pkg/json/parse.h"

namespace {

using kelv::json::JSONValue;

// The library's integers turned into the doubles Parse stores, in place and without
// recursion.
void toDoubles(JSONValue& root) {
  std::vector<JSONValue*> pending{&root};
  while (!pending.empty()) {
    JSONValue& value = *pending.back();
    pending.pop_back();
    if (value.is_number_integer() && !value.is_number_unsigned()) {
      // The library keeps "-0" as the signed integer 0 ("0" is unsigned).
      const auto whole = value.get<std::int64_t>();
      value = whole == 0 ? -0.0 : static_cast<double>(whole);
    } else if (value.is_number_unsigned()) {
      value = static_cast<double>(value.get<std::uint64_t>());
    } else if (value.is_structured()) {
      for (JSONValue& element : value) pending.push_back(&element);
    }
  }
}

// The deepest nesting of lists and objects in a text that is JSON.
int depthOf(std::string_view text) {
  int depth = 0, deepest = 0;
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > deepest) deepest = depth;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return deepest;
}

[[noreturn]] void fail(const char* what, const std::string& detail) {
  std::fprintf(stderr, "json_fuzz: %s\n%s\n", what, detail.c_str());
  std::abort();
}

void check(const std::string& text) {
  const kelv::json::ParseResult ours = kelv::json::Parse(text);
  // The library reads a NUL byte as the end of the text; JSON has no place for one.
  const bool hasNul = text.find('\0') != std::string::npos;
  JSONValue library = JSONValue::parse(text, nullptr, /*allow_exceptions=*/false);
  const bool libraryAccepts = !hasNul && !library.is_discarded();
  const bool tooDeep = libraryAccepts && depthOf(text) > kelv::json::kMaxDepth;

  if (ours.err) {
    const std::string message = ours.err->Text();
    if (message.rfind("invalid JSON", 0) != 0) fail("error text without its prefix", message);
    if (tooDeep) {
      if (message.find("nested deeper than") == std::string::npos) {
        fail("too deep a text refused for another reason", message);
      }
      return;
    }
    if (libraryAccepts) fail("refused a text the library accepts", message);
    return;
  }
  if (!libraryAccepts) fail("accepted a text the library refuses", text.substr(0, 200));
  if (tooDeep) fail("accepted a text nested beyond the limit", "");
  // dump() tells 3 from 3.0 and -0.0 from 0.0, which == does not.
  toDoubles(library);
  const std::string want = library.dump();
  const std::string got = ours.value.dump();
  if (got != want) fail("a different tree", "ours:    " + got + "\nlibrary: " + want);
  // The wire form reads back as the same tree (NaN cannot occur in a parsed tree).
  const kelv::json::ParseResult again = kelv::json::Parse(kelv::json::Encode(ours.value));
  if (again.err) fail("the wire form does not read back", again.err->Text());
  if (again.value != ours.value) fail("the wire form reads back as another tree", got);
}

// The walks over a tree recurse (the library's dump and comparison, the wire form's
// writer), and with the sanitizers' larger frames the ten thousand levels that Parse
// accepts need more than the main thread's 8 MiB of stack; a release build needs far less.
void checkOnLargeStack(const std::string& text) {
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, std::size_t{256} << 20);
  pthread_t thread;
  auto run = [](void* argument) -> void* {
    check(*static_cast<const std::string*>(argument));
    return nullptr;
  };
  if (pthread_create(&thread, &attributes, run, const_cast<std::string*>(&text)) != 0) {
    fail("pthread_create failed", "");
  }
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  // A thread costs more than most inputs take, so only texts that may nest deep get one.
  const auto opening =
      std::count(text.begin(), text.end(), '[') + std::count(text.begin(), text.end(), '{');
  if (opening > 1000) {
    checkOnLargeStack(text);
  } else {
    check(text);
  }
  return 0;
}
