// The error value that every package returns: null means success.
#pragma once

#include <memory>
#include <string>

namespace kelv {

// A failure with a full text. Derived kinds (the REST client's coded Error) add members.
class Failure {
 public:
  virtual ~Failure() = default;
  virtual std::string Text() const = 0;
};

// Shared by reference; a null Err means success.
using Err = std::shared_ptr<const Failure>;

// A plain failure that carries only its text.
Err NewError(std::string text);

}  // namespace kelv
