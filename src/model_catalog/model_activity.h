#pragma once
// Which models have a download or a removal under way. A download appends to the model's
// partial files and a removal deletes the model folder; letting two of these meet on the same
// folder would corrupt a partial file or leave a half-removed model, so each holds a claim on
// the model id for as long as it runs and a second one is refused.

#include <optional>
#include <string>
#include <string_view>

namespace tavrino {

class ModelActivity {
 public:
  // Held by the running download or removal; releases the id when it goes.
  class Claim {
   public:
    Claim(Claim&& other) noexcept : id_(std::move(other.id_)), held_(other.held_) {
      other.held_ = false;
    }
    Claim& operator=(Claim&&) = delete;
    Claim(const Claim&) = delete;
    ~Claim();

   private:
    friend class ModelActivity;
    explicit Claim(std::string id) : id_(std::move(id)), held_(true) {}
    std::string id_;
    bool held_;
  };

  // Nothing when a download or removal of `id` is already under way.
  static std::optional<Claim> try_claim(std::string_view id);
  static bool busy(std::string_view id);
};

}  // namespace tavrino
