/*
 * Claimed model ids live in one process-wide set guarded by a mutex. try_claim inserts the id and
 * returns a Claim whose destructor erases it, so the id stays busy exactly while that Claim lives.
 */
#include "model_catalog/model_activity.h"

#include <mutex>
#include <set>

namespace tavrino {
namespace {

struct Busy {
  std::mutex mutex;
  std::set<std::string, std::less<>> ids;
};

Busy& busy_ids() {
  static Busy busy;
  return busy;
}

}  // namespace

ModelActivity::Claim::~Claim() {
  // A moved-from Claim has held_ false and so leaves the id to the Claim that took it over.
  if (!held_) return;
  auto& busy = busy_ids();
  std::lock_guard lock(busy.mutex);
  busy.ids.erase(id_);
}

std::optional<ModelActivity::Claim> ModelActivity::try_claim(std::string_view id) {
  auto& busy = busy_ids();
  std::lock_guard lock(busy.mutex);
  if (!busy.ids.emplace(id).second) return std::nullopt;
  return Claim(std::string(id));
}

bool ModelActivity::busy(std::string_view id) {
  auto& busy = busy_ids();
  std::lock_guard lock(busy.mutex);
  return busy.ids.contains(id);
}

}  // namespace tavrino
