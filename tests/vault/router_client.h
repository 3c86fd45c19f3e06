#pragma once
// Calls commands through the program's own router, in process, over a TestApp's folders.

#include <future>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/result.h"
#include "lib/application.h"
#include "support/test_app.h"
#include "vault/key_derivation.h"
#include "vault/vault_state.h"

namespace tavrino::testing {

// Argon2id at its smallest cost: these tests check behaviour, not the derivation's cost.
inline void use_cheap_key_derivation() { set_kdf_cost_for_tests(KdfCost{8, 1, 1}); }

class RouterClient {
 public:
  RouterClient() : application_(app_) {}

  // The answer's JSON value, or the error text.
  Result<nlohmann::json> call(std::string_view command,
                              const nlohmann::json& args = nlohmann::json::object()) {
    return call_text(command, args.dump());
  }
  Result<nlohmann::json> call_text(std::string_view command, std::string args_text) {
    auto promise = std::make_shared<std::promise<CommandAnswer>>();
    auto answer = promise->get_future();
    bool routed = application_.router().route(
        command, std::move(args_text),
        [promise](CommandAnswer a) { promise->set_value(std::move(a)); });
    if (!routed) return fail("not routed");
    CommandAnswer result = answer.get();
    if (!result) return result.failure();
    return nlohmann::json::parse(*result);
  }
  // The error text of a call that must fail, or "<succeeded>".
  std::string error_of(std::string_view command,
                       const nlohmann::json& args = nlohmann::json::object()) {
    auto answer = call(command, args);
    return answer ? "<succeeded>" : answer.error();
  }

  TestApp& app() { return app_; }
  VaultState& vault() { return application_.states().state<VaultState>(); }

 private:
  TestApp app_;
  Application application_;
};

}  // namespace tavrino::testing
