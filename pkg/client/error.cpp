/*
 * Builds coded errors, renders them as text and hands back their causes. Both factories make the
 * same concrete class over a vector of causes, so a single cause is a batch of one. Rendering
 * recurses: SprintError asks the cause for its text, and a coded cause renders its own causes in
 * turn.
 */
#include "pkg/client/error.h"

#include <utility>

namespace kelv::client {
namespace {

// Several plain errors used as one: their texts joined by "\n".
class errorList final : public Failure {
 public:
  explicit errorList(std::vector<Err> errs) : errs_(std::move(errs)) {}
  std::string Text() const override {
    std::string text;
    for (size_t i = 0; i < errs_.size(); ++i) {
      if (i > 0) text += "\n";
      // A null entry adds no text but keeps its separator, so {a, null, b} gives "a\n\nb".
      if (errs_[i]) text += errs_[i]->Text();
    }
    return text;
  }

 private:
  std::vector<Err> errs_;
};

// The one implementation of Error and BatchedErrors.
class baseError final : public BatchedErrors {
 public:
  baseError(std::string code, std::string message, std::vector<Err> errs)
      : code_(std::move(code)), message_(std::move(message)), errs_(std::move(errs)) {}

  std::string Code() const override { return code_; }
  std::string Message() const override { return message_; }
  std::vector<Err> OrigErrs() const override { return errs_; }

  std::string Text() const override {
    // An empty errorList would still print a bare "\ncaused by: ", so no causes must reach
    // SprintError as null.
    if (errs_.empty()) return SprintError(code_, message_, "", nullptr);
    return SprintError(code_, message_, "", std::make_shared<errorList>(errs_));
  }

  Err OrigErr() const override {
    if (errs_.empty()) return nullptr;
    if (errs_.size() == 1) return errs_[0];
    // For {coded, a, b} the result takes coded's code and message and holds {a, b}. A null first
    // cause fails the cast and falls through to the generic batch.
    if (const Error* first = AsError(errs_[0])) {
      return NewBatchError(first->Code(), first->Message(),
                           std::vector<Err>(errs_.begin() + 1, errs_.end()));
    }
    return NewBatchError(kBatchedErrors, "multiple errors occurred", errs_);
  }

 private:
  std::string code_;
  std::string message_;
  std::vector<Err> errs_;
};

std::shared_ptr<const baseError> newBaseError(std::string code, std::string message,
                                              std::vector<Err> errs) {
  return std::make_shared<const baseError>(std::move(code), std::move(message), std::move(errs));
}

}  // namespace

ErrorPtr NewError(std::string code, std::string message, Err cause) {
  std::vector<Err> errs;
  // Dropping a null cause keeps the vector empty, which is how Text() and OrigErr() recognise "no
  // cause".
  if (cause) errs.push_back(std::move(cause));
  return newBaseError(std::move(code), std::move(message), std::move(errs));
}

BatchedErrorsPtr NewBatchError(std::string code, std::string message, std::vector<Err> causes) {
  return newBaseError(std::move(code), std::move(message), std::move(causes));
}

std::string SprintError(std::string_view code, std::string_view message, std::string_view extra,
                        const Err& cause) {
  std::string text(code);
  text.append(": ").append(message);
  if (!extra.empty()) text.append("\n\t").append(extra);
  if (cause) text.append("\ncaused by: ").append(cause->Text());
  return text;
}

// The result borrows from err, so it must not outlive the last owner of that error.
const Error* AsError(const Err& err) { return dynamic_cast<const Error*>(err.get()); }

}  // namespace kelv::client
