/*
 * Drives WebKitWebDriver over loopback HTTP: the constructor opens a session whose "/session/<id>"
 * prefix every later command is built on, and the destructor deletes that session. Every command
 * passes through call, which turns a missing answer, an unreadable answer or a non-200 status into
 * an exception, the last one a WebDriverError that carries the driver's error code. Element
 * actions pass through on_element, which looks the element up again on every attempt and retries
 * while the page replaces or reloads it, so no action works on an element id left over from an
 * earlier lookup.
 */
#include "app/webdriver_client.h"

#include <httplib.h>

#include <stdexcept>
#include <thread>

namespace tavrino::testing {
namespace {

// The key under which the W3C WebDriver standard returns an element reference in JSON.
constexpr const char* kElementKey = "element-6066-11e4-a52e-4f735466cecf";

// at() throws when the answer has no such key.
std::string element_id(const nlohmann::json& value) {
  return value.at(kElementKey).get<std::string>();
}

}  // namespace

WebDriverSession::WebDriverSession(int port, const std::string& program,
                                   const std::vector<std::string>& args)
    : http_(std::make_unique<httplib::Client>("127.0.0.1", port)) {
  // Starting the program and its web processes under a loaded machine can take a while.
  http_->set_read_timeout(std::chrono::seconds(120));
  http_->set_write_timeout(std::chrono::seconds(30));
  // WebKitWebDriver's own capability: the driver itself launches `program` with `args`.
  nlohmann::json options = {{"binary", program}, {"args", args}};
  nlohmann::json always = {{"webkitgtk:browserOptions", options},
                           {"unhandledPromptBehavior", "ignore"},
                           // Scripts that move megabytes through the transport on a loaded machine.
                           {"timeouts", {{"script", 180000}}}};
  nlohmann::json body = {{"capabilities", {{"alwaysMatch", always}}}};
  nlohmann::json answer = call("POST", "/session", body);
  // Every later command path starts with this prefix.
  prefix_ = "/session/" + answer.at("sessionId").get<std::string>();
  // Once the session exists, reads may wait 200 s, longer than the 180 s script timeout, so a slow
  // script ends with the driver's timeout error and not with an HTTP read timeout.
  http_->set_read_timeout(std::chrono::seconds(200));
}

WebDriverSession::~WebDriverSession() {
  if (prefix_.empty()) return;
  // A destructor must not throw, so a failed DELETE is swallowed.
  try {
    call("DELETE", prefix_);
  } catch (...) {
    // The driver may already be gone; its process group is killed by the owner anyway.
  }
}

nlohmann::json WebDriverSession::call(const std::string& method, const std::string& path,
                                      const nlohmann::json& body) {
  // Only POST sends this body; a command without arguments sends an empty object.
  const std::string text = body.is_null() ? std::string("{}") : body.dump();
  // Only GET and DELETE are recognised; any other method string is sent as POST.
  httplib::Result result = method == "GET"      ? http_->Get(path)
                           : method == "DELETE" ? http_->Delete(path)
                                                : http_->Post(path, text, "application/json");
  // No HTTP answer at all, such as a refused connection or a timeout, gives a plain runtime_error
  // with httplib's error name.
  if (!result)
    throw std::runtime_error(method + " " + path + ": " + httplib::to_string(result.error()));
  // Parsed without exceptions: a body that is not JSON yields a discarded value, which the check
  // below reports together with the raw body.
  nlohmann::json answer = nlohmann::json::parse(result->body, nullptr, false);
  if (answer.is_discarded() || !answer.contains("value")) {
    throw std::runtime_error(method + " " + path + ": unreadable answer " + result->body);
  }
  // An error answer still holds "error" and "message" under "value"; a "no such alert" answer, for
  // example, becomes WebDriverError with code "no such alert".
  if (result->status != 200) {
    const nlohmann::json& value = answer["value"];
    const std::string code = value.value("error", std::string());
    throw WebDriverError(
        code, method + " " + path + ": " + code + ": " + value.value("message", std::string()));
  }
  return answer["value"];
}

nlohmann::json WebDriverSession::execute(const std::string& script, const nlohmann::json& args) {
  return call("POST", prefix_ + "/execute/sync", {{"script", script}, {"args", args}});
}

nlohmann::json WebDriverSession::execute_async(const std::string& script,
                                               const nlohmann::json& args) {
  // The driver waits for the script to call its callback, up to the 180 s script timeout set in
  // the constructor.
  return call("POST", prefix_ + "/execute/async", {{"script", script}, {"args", args}});
}

std::string WebDriverSession::title() { return call("GET", prefix_ + "/title").get<std::string>(); }
std::string WebDriverSession::url() { return call("GET", prefix_ + "/url").get<std::string>(); }
nlohmann::json WebDriverSession::window_rect() { return call("GET", prefix_ + "/window/rect"); }

nlohmann::json WebDriverSession::set_window_rect(int width, int height) {
  return call("POST", prefix_ + "/window/rect", {{"width", width}, {"height", height}});
}

// Answers at once rather than waiting for the element. Only a stale element reference met during
// the lookup is retried, 100 ms apart, and the 21st failure is rethrown.
bool WebDriverSession::exists(const std::string& css) {
  for (int attempt = 0;; ++attempt) {
    try {
      return !call("POST", prefix_ + "/elements", {{"using", "css selector"}, {"value", css}})
                  .empty();
    } catch (const WebDriverError& error) {
      if (error.code != "stale element reference" || attempt == 20) throw;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
}

// Runs action on the first element that matches css and returns what action returns. An empty
// result, a stale reference or "no such frame" leads to another lookup 100 ms later; any other
// error propagates at once.
template <class Action>
auto WebDriverSession::on_element(const std::string& css, Action action) {
  // Generous: an element that follows a key derivation at its real cost (the recovery key after
  // setup) takes well over 20 s while the other test layers load every core.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  for (;;) {
    try {
      nlohmann::json found =
          call("POST", prefix_ + "/elements", {{"using", "css selector"}, {"value", css}});
      // action runs inside the try, so a click or a typing step that meets a replaced element
      // counts as stale and begins a fresh lookup.
      if (!found.empty()) return action(element_id(found[0]));
    } catch (const WebDriverError& error) {
      // "no such frame": the lookup met the unload of a page that reloads (locking does).
      if (error.code != "stale element reference" && error.code != "no such frame") throw;
    }
    // The deadline is checked only after a failed attempt, so at least one lookup is always made.
    if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("no element " + css);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

void WebDriverSession::wait_for(const std::string& css) {
  // The action does nothing, so only the wait matters.
  on_element(css, [](const std::string&) { return 0; });
}

void WebDriverSession::click(const std::string& css) {
  on_element(css, [&](const std::string& id) {
    return call("POST", prefix_ + "/element/" + id + "/click", nlohmann::json::object());
  });
}

void WebDriverSession::type(const std::string& css, const std::string& text) {
  on_element(css, [&](const std::string& id) {
    return call("POST", prefix_ + "/element/" + id + "/value", {{"text", text}});
  });
}

std::string WebDriverSession::text(const std::string& css) {
  return on_element(css, [&](const std::string& id) {
    return call("GET", prefix_ + "/element/" + id + "/text").get<std::string>();
  });
}

// Polls the dialog text until a dialog is open. Every runtime_error, a WebDriverError such as "no
// such alert" included, counts as "not yet" until the limit has passed, and then it is rethrown.
void WebDriverSession::answer_prompt(const std::string& text, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    try {
      call("GET", prefix_ + "/alert/text");
      break;
    } catch (const std::runtime_error&) {
      if (std::chrono::steady_clock::now() > deadline) throw;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
  // The text has to be sent before the accept, because accepting closes the dialog.
  call("POST", prefix_ + "/alert/text", {{"text", text}});
  call("POST", prefix_ + "/alert/accept", nlohmann::json::object());
}

}  // namespace tavrino::testing
