// The client's coded error (code, message, causes) and a batch of several causes.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pkg/errors/errors.h"

namespace kelv::client {

inline constexpr const char* kErrorHTTP = "ErrorHTTP";
inline constexpr const char* kErrorInternal = "ErrorInternal";
inline constexpr const char* kBatchedErrors = "BatchedErrors";

// Immutable and shared by reference. Text() is the full text: "<code>: <message>" and, when
// there are causes, "\ncaused by: " followed by the causes' texts joined by "\n".
class Error : public Failure {
 public:
  virtual std::string Code() const = 0;
  virtual std::string Message() const = 0;
  // No causes: null. One cause: that cause itself. Several: a BatchedErrors (see below).
  virtual Err OrigErr() const = 0;
};

class BatchedErrors : public Error {
 public:
  virtual std::vector<Err> OrigErrs() const = 0;
};

// Every client operation reports its failure as an ErrorPtr; null means success. It
// converts to kelv::Err, so a handler can return it as it is.
using ErrorPtr = std::shared_ptr<const Error>;
using BatchedErrorsPtr = std::shared_ptr<const BatchedErrors>;

// An error with one cause, or none when cause is null.
ErrorPtr NewError(std::string code, std::string message, Err cause = nullptr);

// An error with the given causes. Its OrigErr() for several causes: when the first cause is
// itself an Error, a batch with that cause's code and message and the remaining causes;
// otherwise a batch "BatchedErrors" / "multiple errors occurred" of all causes.
BatchedErrorsPtr NewBatchError(std::string code, std::string message, std::vector<Err> causes);

// "<code>: <message>", then "\n\t<extra>" when extra is not empty, then
// "\ncaused by: <cause's text>" when cause is not null.
std::string SprintError(std::string_view code, std::string_view message, std::string_view extra,
                        const Err& cause);

// The error as a client Error when it is one, otherwise null (also for null).
const Error* AsError(const Err& err);

}  // namespace kelv::client
