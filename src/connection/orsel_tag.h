// OrselTag: the root of every tag class.
#pragma once

#include <string>
#include <utility>

namespace dalvex {

// A named quantity as the host browses it. Immutable after construction.
class OrselTag {
 public:
  explicit OrselTag(std::string name) : name_(std::move(name)) {}
  virtual ~OrselTag() = default;
  OrselTag(const OrselTag&) = delete;
  OrselTag& operator=(const OrselTag&) = delete;

  // UTF-8, as the host sees it.
  const std::string& Name() const { return name_; }

 private:
  const std::string name_;
};

}  // namespace dalvex
