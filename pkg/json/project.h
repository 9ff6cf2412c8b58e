// Decoding a long list of objects into the few members a caller shows, one object at a time.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pkg/json/parse.h"
#include "pkg/json/value.h"

namespace kelv::json {

// The members kept of each object of a list, or all of them. A member named in `counted` whose value is a
// list is kept as a list of as many nulls (its length is all that is shown, and its
// elements are never built); with any other value it is kept whole, as are the `members`.
struct Projection {
  std::vector<std::string> members;
  std::vector<std::string> counted;
  bool all = false;  // every member kept whole (counted then names none)
};

// Called with each object of a list, in order; it may move the object's members away.
using ObjectSink = std::function<void(JSONObject& object)>;

// The object with only the members that `keep` names, counted lists cut to their length.
JSONObject Project(JSONObject object, const Projection& keep);

struct ListRead {
  bool read;           // the whole text was read as a list of objects
  std::size_t handed;  // objects handed to the sink, also when `read` is false
};

// Reads a JSON list of objects (null for no objects; a null element for an object with no
// members) in one pass, handing each object to `each` with only the members `keep` names,
// as Project would cut the object Parse decodes; the values of the other members are checked
// but never built, so the cost is the text plus one object at a time. Stops with `read`
// false at anything Parse might refuse or that is no list of objects (an element of another
// kind, a text of another kind), after `handed` objects that are exactly those Parse gives
// first: the caller settles the text with Parse, which says why, and goes on from there.
ListRead ReadProjectedList(std::string_view text, const Projection& keep, const ObjectSink& each);

namespace internal {
class ElementReader;
}

// What a streamed list leaves to settle: a list made of the text from the start of an element
// already handed (or from the start of the text) to the end, after `place.standIn` bytes
// that open it; the first `dummies` of its objects were handed before. Reading `text` as a
// whole list of objects and dropping those gives what the whole text still held, and its
// failures, placed by `place`, are those of the whole text.
struct ListRest {
  std::string text;
  Place place;
  std::size_t dummies = 0;
};

// ReadProjectedList over a text that arrives in pieces: each object is handed to `each` as
// soon as its text is whole, with nothing of the text kept but the piece of one element
// that is cut by the end of a chunk. Anything the quick reader does not settle (a text that is
// not a list, a malformed or unusual element) is kept from there to the end, for End.
class ListStream {
 public:
  ListStream(Projection keep, ObjectSink each);
  ~ListStream();
  ListStream(const ListStream&) = delete;
  ListStream& operator=(const ListStream&) = delete;

  // The next bytes of the text.
  void Put(std::string_view chunk);
  // After the last bytes: nullopt when the whole text was a list of objects, every one of
  // them handed over; else what is left to settle.
  std::optional<ListRest> End();

 private:
  enum class State { start, first, next, after, closed, whole };
  void opening();
  // Reads elements from the start of text as far as they are whole and settled by the quick
  // reader; returns the bytes read.
  std::size_t read(std::string_view text);
  // Counts the lines and columns of bytes read.
  void consumed(std::string_view bytes);
  void keepRest(std::string_view rest);
  // Whether an element's text is an object without members: it holds no string, number or
  // literal.
  static bool isEmptyObject(std::string_view element);

  const Projection keep_;
  const ObjectSink each_;
  std::unique_ptr<internal::ElementReader> reader_;
  JSONValue object_;
  State state_ = State::start;
  std::string carry_;           // the text not yet settled, from where reading stopped
  std::size_t retryAt_ = 0;     // the size of carry_ at which reading it is tried again
  bool stopped_ = false;        // something other than a cut element: all goes to carry_
  std::size_t line_ = 1;        // of the first byte not consumed
  std::size_t column_ = 1;
  // The text read since the start of the last element holding a string, number or literal
  // (the anchor), or since the start of the text (fromStart_); kept_ elements were handed
  // in it.
  std::string previous_;
  bool fromStart_ = true;
  std::size_t kept_ = 0;
  std::size_t anchorLine_ = 1;
  std::size_t anchorColumn_ = 1;
};

}  // namespace kelv::json
