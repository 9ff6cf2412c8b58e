// Decoding a long list of objects into the few members a caller shows, one object at a time.
#include "pkg/json/project.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <utility>

#include "pkg/json/fastParse.h"

namespace kelv::json {
namespace {

bool named(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

JSONObject Project(JSONObject object, const Projection& keep) {
  JSONObject kept = JSONObject::object();
  if (!object.is_object()) return kept;
  if (keep.all) return object;
  for (auto& [name, value] : object.get_ref<JSONObject::object_t&>()) {
    if (named(keep.counted, name) && value.is_array()) {
      kept[name] = JSONValue::array_t(value.size());
    } else if (named(keep.members, name) || named(keep.counted, name)) {
      kept[name] = std::move(value);
    }
  }
  return kept;
}

ListRead ReadProjectedList(std::string_view text, const Projection& keep, const ObjectSink& each) {
  return internal::FastParseList(text, keep, each);
}

ListStream::ListStream(Projection keep, ObjectSink each)
    : keep_(std::move(keep)),
      each_(std::move(each)),
      reader_(std::make_unique<internal::ElementReader>()),
      object_(JSONValue::value_t::object) {}

ListStream::~ListStream() = default;

void ListStream::Put(std::string_view chunk) {
  if (chunk.empty()) return;
  if (state_ == State::start) {
    carry_.append(chunk);
    opening();
    return;
  }
  if (state_ == State::whole || stopped_) {
    carry_.append(chunk);
    return;
  }
  if (carry_.empty()) {
    const std::size_t used = read(chunk);
    if (used < chunk.size()) keepRest(chunk.substr(used));
    return;
  }
  // An element cut by the end of the last chunk waits in carry_. Bytes are added in steps as
  // long as what waits, and it is read again only once it has doubled, so that a malformed
  // element costs a few passes over its text rather than one for every chunk.
  std::size_t taken = 0;
  while (taken < chunk.size()) {
    const std::size_t waiting = carry_.size();
    const std::size_t step = std::min(chunk.size() - taken, std::max<std::size_t>(4096, waiting));
    carry_.append(chunk.substr(taken, step));
    taken += step;
    if (carry_.size() < retryAt_) continue;
    const std::size_t used = read(carry_);
    if (stopped_) {
      carry_.erase(0, used);
      carry_.append(chunk.substr(taken));
      return;
    }
    if (used >= waiting) {
      // The element is whole: the rest of the chunk is read where it lies.
      const std::size_t from = taken - step + (used - waiting);
      carry_.clear();
      const std::string_view rest = chunk.substr(from);
      const std::size_t more = read(rest);
      if (more < rest.size()) keepRest(rest.substr(more));
      return;
    }
    carry_.erase(0, used);
    retryAt_ = 2 * carry_.size();
  }
}

std::optional<ListRest> ListStream::End() {
  if (!carry_.empty() && !stopped_ && state_ != State::start && state_ != State::whole) {
    // The element that waited for more may be whole now.
    const std::string waiting = std::move(carry_);
    carry_.clear();
    const std::size_t used = read(waiting);
    if (used < waiting.size()) carry_.assign(waiting, used);
  }
  if (state_ == State::start) state_ = State::whole;
  if (state_ == State::whole) return ListRest{std::move(carry_), Place{}, 0};
  if (state_ == State::closed && carry_.empty()) return std::nullopt;
  // The reader's text of a failure reaches back to the start of the last string, number or
  // literal: the text kept since the last element that holds one goes before the rest, after
  // the list's opening.
  ListRest rest;
  if (fromStart_) {
    rest = ListRest{previous_ + carry_, Place{}, kept_};
  } else {
    rest = ListRest{"[" + previous_ + carry_, Place{1, anchorLine_, anchorColumn_}, kept_};
  }
  carry_.clear();
  return rest;
}

// Whether the text so far opens a list: past a byte order mark and white space, '[' goes on
// to the elements; anything else is read whole at the end.
void ListStream::opening() {
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  const std::string_view text = carry_;
  std::size_t at = 0;
  if (text.size() < kByteOrderMark.size() && kByteOrderMark.starts_with(text)) return;
  if (text.starts_with(kByteOrderMark)) at = kByteOrderMark.size();
  at = text.find_first_not_of(" \t\r\n", at);
  if (at == std::string_view::npos) return;
  if (text[at] != '[') {
    state_ = State::whole;
    return;
  }
  consumed(text.substr(0, at + 1));
  previous_.assign(text.substr(0, at + 1));
  state_ = State::first;
  const std::string rest(text.substr(at + 1));
  carry_.clear();
  const std::size_t used = read(rest);
  if (used < rest.size()) keepRest(std::string_view(rest).substr(used));
}

std::size_t ListStream::read(std::string_view text) {
  std::size_t at = 0;
  std::size_t counted = 0;  // bytes whose lines and columns are counted
  std::size_t anchor = std::string_view::npos;
  for (;;) {
    while (at < text.size() &&
           (text[at] == ' ' || text[at] == '\n' || text[at] == '\r' || text[at] == '\t')) {
      ++at;
    }
    if (at == text.size()) break;
    if (state_ == State::first && text[at] == ']') {
      ++at;
      state_ = State::closed;
    } else if (state_ == State::first || state_ == State::next) {
      const std::size_t size = reader_->Read(text.substr(at), keep_, object_);
      if (size == 0) break;  // cut short, or for the whole reader to settle
      if (!isEmptyObject(text.substr(at, size))) {
        consumed(text.substr(counted, at - counted));
        counted = at;
        anchor = at;
        anchorLine_ = line_;
        anchorColumn_ = column_;
        fromStart_ = false;
        kept_ = 0;
      }
      ++kept_;
      each_(object_);
      at += size;
      state_ = State::after;
    } else if (state_ == State::after && (text[at] == ',' || text[at] == ']')) {
      state_ = text[at] == ',' ? State::next : State::closed;
      ++at;
    } else {
      stopped_ = true;  // no list goes on like this: the whole reader says why
      break;
    }
  }
  consumed(text.substr(counted, at - counted));
  if (anchor == std::string_view::npos) {
    previous_.append(text.substr(0, at));
  } else {
    previous_.assign(text.substr(anchor, at - anchor));
  }
  return at;
}

bool ListStream::isEmptyObject(std::string_view element) {
  const std::size_t inside = element.find_first_not_of(" \t\r\n", 1);
  return element[0] == '{' && inside != std::string_view::npos && element[inside] == '}';
}

void ListStream::consumed(std::string_view bytes) {
  // Listings rarely hold line breaks: one forward search settles most pieces.
  const void* firstBreak = std::memchr(bytes.data(), '\n', bytes.size());
  if (firstBreak == nullptr) {
    column_ += bytes.size();
    return;
  }
  line_ += static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '\n'));
  const auto* lastBreak = static_cast<const char*>(memrchr(bytes.data(), '\n', bytes.size()));
  column_ = static_cast<std::size_t>(bytes.data() + bytes.size() - lastBreak);
}

void ListStream::keepRest(std::string_view rest) {
  carry_.assign(rest);
  retryAt_ = 2 * carry_.size();
}

}  // namespace kelv::json
