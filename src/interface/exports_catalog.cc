// The catalog check of a connection.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "connection/catalog_check.h"
#include "interface/call_frame.h"
#include "interface/handles.h"
#include "interface/value_objects.h"
#include "orsel2.h"

namespace {

// A vector of text elements, each the texts of `parts` with a NUL byte between two.
template <typename Item, typename Parts>
std::unique_ptr<orsel2_vector_object> TextVector(const std::vector<Item>& items, Parts parts) {
  auto vector = std::make_unique<orsel2_vector_object>();
  vector->elements.reserve(items.size());
  for (const Item& item : items) vector->elements.emplace_back(parts(item));
  return vector;
}

}  // namespace

extern "C" {

// Both vectors are made before either goes to the host: a failure hands out neither.
ORSEL2_API orsel2_result orsel2_connectionCheckCatalog(orsel2_connection connection,
                                                       orsel2_vector* problems,
                                                       orsel2_vector* hints) {
  return dalvex::WithHeld(
      connection, [&](const dalvex::Connection& opened, const dalvex::CallHold&) -> orsel2_result {
        if (problems == nullptr || hints == nullptr) return ORSEL2_INVALID_ARGUMENT;
        const dalvex::CatalogFindings findings = dalvex::CheckCatalog(opened);
        auto problem_texts =
            TextVector(findings.problems, [](const std::string& line) { return line; });
        auto hint_texts = TextVector(findings.read_hints, [](const auto& hint) {
          return hint.first + std::string(1, '\0') + hint.second;
        });
        const orsel2_vector problems_handle = dalvex::HandOut(std::move(problem_texts));
        try {
          *hints = dalvex::HandOut(std::move(hint_texts));
        } catch (...) {
          dalvex::Free(problems_handle);
          throw;
        }
        *problems = problems_handle;
        return ORSEL2_OK;
      });
}

}  // extern "C"
