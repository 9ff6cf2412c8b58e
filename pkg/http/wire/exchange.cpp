// One request's exchange: the request line and headers written, the answer read and its
// faults told apart, redirects followed and time limits kept.
#include "pkg/http/wire/internal.h"

#include "pkg/http/statusPhrase.h"
#include "pkg/text/ascii.h"

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <new>

namespace kelv::http::wire {
namespace {

// Whether the header bytes announce a Content-Length of only digits, too many to count:
// the parser refuses it as it refuses a malformed one, but it announces a body past any
// limit.
bool announcesEndlessBody(std::string_view head) {
  // Only the header is copied and lowered: cutting at the blank line keeps a "content-length:"
  // inside the body from matching, and with no blank line yet the whole input is searched.
  const std::string text = text::lower(head.substr(0, head.find("\r\n\r\n")));
  const size_t at = text.find("\ncontent-length:");
  if (at == std::string::npos) return false;
  // 16 is the length of "\ncontent-length:", newline and colon included. The view points into
  // text, which has to outlive it.
  std::string_view value = std::string_view(text).substr(at + 16);
  value = value.substr(0, value.find('\r'));
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  // Any number of up to 19 digits fits in 64 bits. One of 20 digits may fit too, so the answer
  // means something only after the parser has refused the field, which is when parseFailure asks.
  return value.size() > 19 &&
         std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Whether a line of the header bytes is longer than a field may be.
bool holdsLongLine(std::string_view head) {
  head = head.substr(0, head.find("\r\n\r\n"));
  for (size_t start = 0; start < head.size();) {
    // A last line without its line break makes find return npos, which min turns into the end of
    // the header.
    const size_t end = std::min(head.find("\r\n", start), head.size());
    if (end - start > kLineLimit) return true;
    start = end + 2;
  }
  return false;
}

// After the refusal of the request's own address (a redirect's is refused without it).
constexpr const char* kSchemeHint = ": the address must begin with https:// or http://";

}  // namespace

std::string envValue(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? "" : value;
}

bool safeMethod(std::string_view method) {
  return method == "GET" || method == "HEAD" || method == "OPTIONS";
}

Response failedResponse(std::string text) {
  Response response;
  response.err = NewError(std::move(text));
  return response;
}

std::string hostInLine(const Target& target) {
  return target.literal && target.host.find(':') != std::string::npos ? "[" + target.host + "]"
                                                                      : target.host;
}

net::awaitable<Response> Exchange::Run() {
  try {
    // Awaited inside the try: an exception thrown anywhere down the chain of coroutines surfaces
    // here, and becomes a failed response instead of leaving the event loop.
    co_return co_await follow();
  } catch (const std::bad_alloc&) {
    co_return failedResponse("out of memory while reading the response");
  } catch (const std::exception& failure) {
    // Asio and Beast throw only where a resource cannot be had (a TLS context, a buffer
    // past its largest size): the request fails, the process goes on.
    co_return failedResponse(std::string("transport failure: ") + failure.what());
  }
}

net::awaitable<Response> Exchange::follow() {
  // A copy, because each redirect rewrites it; request_ stays as the caller gave it.
  Request current = request_;
  const TargetResult& first = current.url.ConnectTarget();
  if (first.schemeRefused) co_return failedResponse(first.failure + kSchemeHint);
  if (!first.failure.empty()) co_return failedResponse(first.failure);
  // Copied out of current.url, which is replaced at each redirect. It stays the first address for
  // all hops, so followRedirect is given where the request started, not just the previous hop.
  const Target origin = first.target;
  Target target = origin;
  for (int hops = 0;; ++hops) {
    // Made anew for each hop, so nothing of a redirect's own answer is left in the final one.
    Answer answer;
    answer.sink = &current.bodySink;
    std::string failure = co_await once(current, target, answer);
    if (!failure.empty()) co_return failedResponse(failure);
    if (!answer.Redirects()) co_return answer.Answered();
    // hops counts the redirects already followed, so the request goes out at most kMaxRedirects +
    // 1 times before this ends it.
    if (hops == kMaxRedirects) {
      co_return failedResponse("stopped after " + std::to_string(kMaxRedirects) + " redirects");
    }
    URL location(resolveReference(target, answer.location));
    const TargetResult& next = location.ConnectTarget();
    if (!next.failure.empty()) co_return failedResponse(next.failure);
    followRedirect(current, answer.status, origin, next.target);
    // next refers into location, so its target has to be copied before location is moved away
    // below.
    target = next.target;
    current.url = std::move(location);
  }
}

net::awaitable<std::string> Exchange::once(const Request& request, const Target& target,
                                           Answer& answer) {
  const ProxyChoice proxy = proxyFor(target);
  if (!proxy.failure.empty()) co_return proxy.failure;
  const std::string key = connectionKey(target, proxy.proxy);
  const WireRequest wire = wireRequest(request, target, proxy.proxy);
  for (bool again = false;; again = true) {
    // The second pass skips the pool: another kept connection could be just as dead, while a new
    // one settles the matter.
    std::unique_ptr<Connection> connection = again ? nullptr : takeKept(key);
    if (!connection) {
      std::string failure;
      connection = co_await open(target, proxy.proxy, key, failure);
      if (!connection) co_return failure;
    }
    // Reset for each pass. It stays No on a time-out or once part of an answer came, and then
    // nothing is sent again.
    Unanswered unanswered = Unanswered::No;
    std::string failure;
    if (connection->tls) {
      failure = co_await sendAndRead(*connection->tls, *connection, wire, answer, unanswered);
    } else {
      failure = co_await sendAndRead(*connection->plain, *connection, wire, answer, unanswered);
    }
    if (failure.empty()) {
      // A connection that is not kept is closed as the pointer goes out of scope.
      if (answer.keepAlive) keep(std::move(connection));
      co_return "";
    }
    // A write that reached the server may have been carried out before the connection
    // ended: sending it again could carry it out twice.
    const bool resend = unanswered == Unanswered::Unsent ||
                        (unanswered == Unanswered::Written && safeMethod(request.method));
    // Two passes at most, the second only after a reused connection failed. A GET written to a
    // kept connection that closes unanswered goes out again; a POST in the same place returns the
    // failure, unless not one byte of it was written.
    if (again || !connection->reused || !resend) co_return failure;
  }
}

WireRequest Exchange::wireRequest(const Request& request, const Target& target,
                                  const std::optional<Proxy>& proxy) const {
  WireRequest wire;
  wire.version(11);
  wire.method_string(request.method);
  // Plain http through a proxy names the whole address; https goes through a tunnel.
  const bool throughProxy = proxy && target.scheme == "http";
  wire.target(throughProxy ? target.URL() : target.path);
  wire.set(bhttp::field::host, target.authority);
  bool accept = false;
  bool authorization = false;
  for (const auto& [name, value] : request.headers) {
    // insert adds a field beside one of the same name, so a header given twice is sent twice; set
    // would leave only the last.
    wire.insert(name, value);
    accept = accept || text::sameName(name, "Accept");
    authorization = authorization || text::sameName(name, "Authorization");
  }
  if (!accept) wire.set(bhttp::field::accept, "*/*");
  if (!authorization && !target.userInfo.empty()) {
    wire.set(bhttp::field::authorization, basicAuthorization(target.userInfo));
  }
  // Only for plain http, where the proxy itself reads this request. Through a tunnel the same
  // header would hand the proxy's credentials to the target server.
  if (throughProxy && !proxy->authorization.empty()) {
    wire.set(bhttp::field::proxy_authorization, proxy->authorization);
  }
  // hasBody decides, not the size: an empty body still sends "Content-Length: 0".
  if (request.hasBody) {
    wire.body() = request.body;
    wire.content_length(request.body.size());
  }
  return wire;
}

Clock::duration Exchange::bounded(Clock::duration limit) const {
  // With a limit of 30 s and 12 s left for the request the result is 12 s; 2 s past the deadline
  // the difference is negative, and becomes zero below.
  if (deadline_) limit = std::min(limit, *deadline_ - Clock::now());
  return std::max(limit, Clock::duration::zero());
}

Clock::duration Exchange::until(Clock::time_point end) const { return bounded(end - Clock::now()); }

std::string Exchange::timedOut(std::string text) const {
  // The clock is read once the operation has failed, so a request whose own limit has passed by
  // now reports that limit, whichever wait was cut short.
  if (deadline_ && Clock::now() >= *deadline_) {
    return "timed out: the request took more than " + std::to_string(request_.timeout.count()) +
           " ms";
  }
  return text;
}

std::string Exchange::stalled() const {
  return timedOut("timed out: less than 1 byte a second for " +
                  std::to_string(settings_.stall.count()) + " s");
}

std::string Exchange::noConnection(const std::string& where) const {
  return timedOut("timed out: no connection to " + where + " within " +
                  std::to_string(settings_.connect.count()) + " s");
}

template <class Stream>
net::awaitable<std::string> Exchange::sendAndRead(Stream& stream, Connection& connection,
                                                  const WireRequest& wire, Answer& answer,
                                                  Unanswered& unanswered) {
  error_code ec;
  // Set once, this covers the whole write of the request, header and body, not each piece of it.
  connection.Tcp().expires_after(bounded(settings_.stall));
  const size_t written = co_await bhttp::async_write(stream, wire, failureInto(ec));
  if (ec == beast::error::timeout) co_return stalled();
  if (ec) {
    unanswered = written == 0 ? Unanswered::Unsent : Unanswered::Written;
    co_return "could not send the request: " + ec.message();
  }
  // A parser holds one message, so each interim answer takes a fresh one. Bytes already read past
  // it wait in the connection's buffer for the next round.
  for (bool first = true;; first = false) {
    ResponseParser parser;
    parser.get().body().sink = answer.sink;
    parser.header_limit(kHeaderLimit);
    parser.body_limit(settings_.maxBody);
    // An answer to HEAD may announce a length without sending a body; unless told to skip it, the
    // parser would wait for bytes that never come.
    if (wire.method() == bhttp::verb::head) parser.skip(true);
    bool nothingCame = false;
    std::string failure = co_await readResponse(stream, connection, parser, nothingCame);
    // A close after an interim answer does not count as unanswered: the server has shown that it
    // received the request, so it is not sent again.
    if (nothingCame && first) unanswered = Unanswered::Written;
    if (!failure.empty()) co_return failure;
    const auto& response = parser.get();
    const int status = response.result_int();
    if (status >= 100 && status < 200 && status != 101) continue;
    answer.status = status;
    answer.phrase = std::string(response.reason());
    // reason() falls back to the standard phrase when the server sent none, so the two cannot be
    // told apart here, and both leave the phrase empty.
    if (answer.phrase == bhttp::obsolete_reason(response.result())) answer.phrase.clear();
    answer.location = std::string(response[bhttp::field::location]);
    auto& body = parser.get().body();
    answer.body = std::move(body.text);
    answer.streamed = body.streamed;
    answer.streamedBytes = body.streamedBytes;
    // Reuse needs all three: the server agrees, the body did not end by closing the connection,
    // and no stray bytes are left that the next request would take for its answer.
    answer.keepAlive = response.keep_alive() && !parser.need_eof() && connection.buffer.size() == 0;
    co_return "";
  }
}

template <class Stream>
net::awaitable<std::string> Exchange::readResponse(Stream& stream, Connection& connection,
                                                   ResponseParser& parser, bool& nothingCame) {
  beast::flat_buffer& buffer = connection.buffer;
  Clock::time_point windowStart = Clock::now();
  uint64_t windowBytes = 0;
  for (;;) {
    // What is buffered is parsed before anything is read: the final answer may have come along
    // with an interim one, and waiting for more would then stall.
    while (buffer.size() > 0 && !parser.is_done()) {
      const std::string_view unread(static_cast<const char*>(buffer.data().data()), buffer.size());
      error_code ec;
      const size_t used = parser.put(buffer.data(), ec);
      if (ec == bhttp::error::need_more) break;
      if (ec) co_return parseFailure(ec, parser, unread);
      buffer.consume(used);
      if (used == 0) break;
    }
    if (parser.is_done()) co_return "";
    // Renewed before each read, so this catches silence; a server that trickles bytes is caught by
    // the window further down.
    connection.Tcp().expires_after(bounded(settings_.stall));
    error_code ec;
    const size_t got = co_await stream.async_read_some(buffer.prepare(kReadSize), failureInto(ec));
    buffer.commit(got);
    if (ec == net::error::eof || ec == ssl::error::stream_truncated) {
      if (!parser.got_some() && buffer.size() == 0) {
        nothingCame = true;
        co_return "connection closed before any answer";
      }
      // An answer may end where the connection ends; any other is cut short.
      ec = {};
      if (buffer.size() > 0) {
        parser.put(buffer.data(), ec);
        if (ec == bhttp::error::need_more) ec = {};
      }
      // Completes a body that runs until the close; for one cut short of its announced length it
      // gives partial_message, which parseFailure words.
      if (!ec) parser.put_eof(ec);
      if (ec) co_return parseFailure(ec, parser, "");
      buffer.consume(buffer.size());
      continue;
    }
    if (ec == beast::error::timeout) co_return stalled();
    if (ec) {
      if (!parser.got_some() && buffer.size() == 0) {
        // A reset (the server closed with bytes of ours unread) says no more than a close.
        nothingCame = true;
        co_return "connection closed before any answer (" + ec.message() + ")";
      }
      co_return "could not read the response: " + ec.message();
    }
    windowBytes += got;
    // With a limit of 30 s, a window that brought 12 bytes ends as stalled though no single read
    // timed out; one with 30 or more starts a new window.
    if (Clock::now() - windowStart >= settings_.stall) {
      if (windowBytes < static_cast<uint64_t>(settings_.stall.count())) co_return stalled();
      windowStart = Clock::now();
      windowBytes = 0;
    }
  }
}

std::string Exchange::parseFailure(const error_code& ec, const ResponseParser& parser,
                                   std::string_view unread) const {
  if (ec == bhttp::error::body_limit) {
    const auto announced = parser.content_length();
    // The announced size is named only when it is itself past the limit. A chunked body announces
    // none, and is refused once it has grown too large.
    return tooLarge(settings_.maxBody, announced && *announced > settings_.maxBody
                                           ? std::optional<uint64_t>(*announced)
                                           : std::nullopt);
  }
  if (ec == bhttp::error::bad_content_length && announcesEndlessBody(unread)) {
    return tooLarge(settings_.maxBody, std::nullopt);
  }
  if (ec == bhttp::error::header_limit) return "response header too large (at most 300 KiB)";
  // The parser gives the same error for a malformed field, so the raw lines are measured to tell
  // the two apart.
  if (ec == bhttp::error::bad_field && holdsLongLine(unread)) {
    return "response header too large (at most 64 KiB a line)";
  }
  if (ec == bhttp::error::partial_message) {
    std::string text = "connection closed before the end of the response";
    // With 1000 bytes announced and 400 received, the text says 600 are missing; without an
    // announced length there is nothing to count.
    if (const auto missing = parser.content_length_remaining(); missing && *missing > 0) {
      text += " (" + std::to_string(*missing) + " bytes of the body missing)";
    }
    return text;
  }
  return "invalid response: " + ec.message();
}

}  // namespace kelv::http::wire
