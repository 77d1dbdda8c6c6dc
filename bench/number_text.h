// Numbers as the bench programs read them from their options and print them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace dalvex::bench {

// "20000,200000 2000000" -> {20000, 200000, 2000000}: commas or spaces between the numbers.
inline std::vector<int> NumberList(const std::string& text) {
  std::vector<int> values;
  for (std::size_t at = 0; at <= text.size();) {
    std::size_t end = text.find_first_of(", ", at);
    if (end == std::string::npos) end = text.size();
    if (end > at) values.push_back(std::stoi(text.substr(at, end - at)));
    at = end + 1;
  }
  return values;
}

// 10000 -> "10,000"
inline std::string Thousands(std::uint64_t value) {
  const std::string digits = std::to_string(value);
  std::string text;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) text += ',';
    text += digits[i];
  }
  return text;
}

}  // namespace dalvex::bench
