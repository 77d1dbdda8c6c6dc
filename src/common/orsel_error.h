// The library's own exception: a failure that ends the current operation.
#pragma once

#include <stdexcept>
#include <string>

namespace dalvex {

// Carries a complete UTF-8 message; exported functions turn it into result 1.
class orsel_error : public std::runtime_error {
 public:
  explicit orsel_error(const std::string& message) : std::runtime_error(message) {}
  explicit orsel_error(const char* message) : std::runtime_error(message) {}
};

}  // namespace dalvex
