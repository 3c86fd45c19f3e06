#pragma once
// A small W3C WebDriver client over loopback HTTP, enough to drive the program's window
// through WebKitWebDriver. Failures throw std::runtime_error with the driver's own message, so
// a test reports the step that went wrong.

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace httplib {
class Client;
}

namespace tavrino::testing {

// A failed WebDriver command with the driver's error code ("stale element reference").
struct WebDriverError : std::runtime_error {
  WebDriverError(std::string code, const std::string& text)
      : std::runtime_error(text), code(std::move(code)) {}
  std::string code;
};

class WebDriverSession {
 public:
  // Starts a session on the driver at 127.0.0.1:`port`, which launches `program` with `args`.
  WebDriverSession(int port, const std::string& program, const std::vector<std::string>& args);
  ~WebDriverSession();
  WebDriverSession(const WebDriverSession&) = delete;
  WebDriverSession& operator=(const WebDriverSession&) = delete;

  // The script's return value. The script reads its arguments from `arguments`.
  nlohmann::json execute(const std::string& script,
                         const nlohmann::json& args = nlohmann::json::array());
  // Like execute(); the script ends by calling the last argument with its value.
  nlohmann::json execute_async(const std::string& script,
                               const nlohmann::json& args = nlohmann::json::array());

  std::string title();
  std::string url();
  nlohmann::json window_rect();
  nlohmann::json set_window_rect(int width, int height);

  // Waits up to 90 s for an element matching `css`. The page redraws whole regions, so an
  // element found may be replaced before it is used: the actions below find it again then.
  void wait_for(const std::string& css);
  bool exists(const std::string& css);
  void click(const std::string& css);
  void type(const std::string& css, const std::string& text);
  std::string text(const std::string& css);
  // Waits until a script dialog is open, answers `text` and accepts it.
  void answer_prompt(const std::string& text,
                     std::chrono::milliseconds limit = std::chrono::seconds(10));

 private:
  template <class Action>
  auto on_element(const std::string& css, Action action);
  nlohmann::json call(const std::string& method, const std::string& path,
                      const nlohmann::json& body = nullptr);
  std::unique_ptr<httplib::Client> http_;
  std::string prefix_;  // "/session/<id>"
};

}  // namespace tavrino::testing
