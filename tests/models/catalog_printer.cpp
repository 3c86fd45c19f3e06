// Prints the back end's model catalog as one JSON array, for the test that the page's catalog
// offers exactly the models the back end accepts.

#include <iostream>

#include <nlohmann/json.hpp>

#include "model_catalog/model_catalog.h"

int main() {
  nlohmann::json rows = nlohmann::json::array();
  for (const auto& entry : tavrino::ModelCatalog::entries()) {
    nlohmann::json extra = nlohmann::json::array();
    for (auto file : entry.extra_files) extra.push_back(std::string(file));
    rows.push_back({{"id", std::string(entry.id)},
                    {"repo", std::string(entry.repo)},
                    {"file", std::string(entry.file)},
                    {"extra_files", extra}});
  }
  std::cout << rows.dump() << "\n";
  return 0;
}
