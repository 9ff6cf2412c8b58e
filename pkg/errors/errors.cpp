/*
 * Wraps a text in a failure class private to this file, so callers reach it just through the
 * shared base pointer.
 */
#include "pkg/errors/errors.h"

#include <utility>

namespace kelv {
namespace {

class plainError final : public Failure {
 public:
  explicit plainError(std::string text) : text_(std::move(text)) {}
  std::string Text() const override { return text_; }

 private:
  std::string text_;
};

}  // namespace

Err NewError(std::string text) { return std::make_shared<plainError>(std::move(text)); }

}  // namespace kelv
