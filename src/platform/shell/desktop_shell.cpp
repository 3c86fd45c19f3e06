#include "platform/shell/desktop_shell.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include "core/command_args.h"
#include "core/json_text.h"
#include "platform/shell/asset_scheme.h"
#include "platform/shell/page_transport.h"

namespace tavrino::platform {
namespace {

#ifdef TAVRINO_TEST_BUILD
// Test builds only: WebKitWebDriver starts the program with "--automation". A release build
// has no switch, argument or variable that opens the page to automation or the inspector.
bool automation_requested() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (std::size_t start = 0; start < all.size();) {
    std::size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    if (all.compare(start, end - start, "--automation") == 0) return true;
    start = end + 1;
  }
  return false;
}

// Test builds only: the page from a development server on the loopback interface.
std::string development_server_url() {
  const char* url = std::getenv("TAVRINO_DEV_SERVER_URL");
  if (url == nullptr) return {};
  std::string_view text(url);
  if (!text.starts_with("http://127.0.0.1:") && !text.starts_with("http://localhost:")) return {};
  return std::string(text);
}
#endif

// The page bridge module, beside the program's own folder: bin/../lib/tavrino/web-extensions
// in the build tree and once installed. Never taken from the environment: the module runs
// inside the page.
constexpr const char* kPageBridgeModule = "libtavrino-page-bridge.so";
std::filesystem::path page_bridge_folder() {
  std::error_code ec;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  return program.parent_path().parent_path() / "lib" / "tavrino" / "web-extensions";
}

// Whether the module is where the program looks for it.
bool page_bridge_present(const std::filesystem::path& folder) {
#ifdef TAVRINO_TEST_BUILD
  // Test builds only: a program as if installed without its module.
  if (std::getenv("TAVRINO_TEST_WITHOUT_PAGE_BRIDGE") != nullptr) return false;
#endif
  std::error_code ec;
  return !folder.empty() && std::filesystem::is_regular_file(folder / kPageBridgeModule, ec);
}

// Whether WebKit's sandbox can start here: both its helper programs exist and bubblewrap can
// make the namespaces WebKit asks of it (a container or a kernel setting may forbid them).
// Without this check a web process that cannot start would leave a blank window.
bool web_sandbox_available() {
  gchar* bwrap = g_find_program_in_path("bwrap");
  gchar* proxy = g_find_program_in_path("xdg-dbus-proxy");
  bool available = bwrap != nullptr && proxy != nullptr;
  if (available) {
    const gchar* argv[] = {bwrap,
                           "--unshare-all",
                           "--unshare-user-try",
                           "--die-with-parent",
                           "--ro-bind",
                           "/",
                           "/",
                           "--proc",
                           "/proc",
                           "--dev",
                           "/dev",
                           "true",
                           nullptr};
    gint status = -1;
    available =
        g_spawn_sync(nullptr, const_cast<gchar**>(argv), nullptr,
                     static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL |
                                              G_SPAWN_STDERR_TO_DEV_NULL),
                     nullptr, nullptr, nullptr, nullptr, &status, nullptr) &&
        g_spawn_check_wait_status(status, nullptr);
  }
  g_free(bwrap);
  g_free(proxy);
  return available;
}

std::string missing_bridge_text(const std::filesystem::path& folder) {
  return "Tavrino Lokal ist unvollständig installiert: das Seitenmodul " +
         (folder / kPageBridgeModule).string() +
         " fehlt. Ohne es nimmt das Programm keine Befehle der Seite an; bitte installieren Sie "
         "es neu.";
}

constexpr const char* kUnsandboxedText =
    "Hinweis: Die Seite läuft ohne Sandbox, weil dieses System die Namensräume dafür nicht "
    "anlegen kann (bwrap, xdg-dbus-proxy).";
constexpr const char* kRepeatedCrashText =
    "Die Seite ist kurz hintereinander zweimal abgestürzt und wird nicht mehr neu geladen. "
    "Bitte starten Sie Tavrino Lokal neu.";
// A second crash within this time is no passing fault: the window stops reloading.
constexpr auto kCrashLoopWindow = std::chrono::seconds(60);

// Closing the window: the page is asked to store what is pending and open (the event), and
// answers with the call when it has, saying whether it is stored. The window goes with the
// answer, or when the page has not answered within the bound: a page that hangs must not keep
// the program from ending.
constexpr const char* kCloseRequestEvent = "window-close-requested";
constexpr const char* kCloseAnswerCommand = "plugin:window|close";
constexpr guint kCloseAnswerWaitMs = 10000;

const char* termination_text(WebKitWebProcessTerminationReason reason) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
      return "Speichergrenze überschritten";
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
      return "beendet";
    case WEBKIT_WEB_PROCESS_CRASHED:
    default:
      return "abgestürzt";
  }
}

}  // namespace

// The reason the desktop shows beside a held inhibitor.
constexpr const char* kKeepAwakeReason = "Aufnahme läuft";

struct DesktopShell::Impl {
  ShellConfig config;
  GtkApplication* application = nullptr;
  AssetScheme assets;
  PageTransport transport;
  WebKitWebContext* context = nullptr;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  bool automation = false;  // stays false outside test builds
  std::string dev_server;   // empty outside test builds
  std::function<Status()> on_ready;
  Status outcome;
  bool started = false;      // the first activation has created the window
  guint inhibit_cookie = 0;  // 0: no inhibitor held
  std::filesystem::path bridge_folder;
  bool bridge_present = false;
  std::string start_uri;
  std::optional<std::chrono::steady_clock::time_point> last_crash;
  guint close_wait = 0;        // the bound of a close request the page is answering; 0: none
  bool close_refused = false;  // the page said once that what is open could not be stored

  Impl(ShellConfig c, CallHandler calls, ListenPermission may_listen)
      : config(std::move(c)),
        assets(config.assets, config.window.content, config.content_security_policy),
        transport(config.window.label, answering_close(std::move(calls)), std::move(may_listen),
                  [this](WebKitWebView* v) { return shows_own_content(v); }) {}

  // The page's answer to a close request is the shell's own, like listening: it never reaches
  // the router. Only the program's own page in the window may give it.
  CallHandler answering_close(CallHandler calls) {
    return [this, calls = std::move(calls)](std::string_view window, PageCall call) {
      if (call.name != kCloseAnswerCommand) return calls(window, std::move(call));
      if (window != config.window.label)
        return call.reply(
            fail(std::string("Command ") + kCloseAnswerCommand + " not allowed by ACL"));
      auto args = CommandArgs::parse(kCloseAnswerCommand, call.args_text);
      if (!args) return call.reply(args.failure());
      auto stored = args->boolean("stored");
      if (!stored) return call.reply(stored.failure());
      call.reply(json_null_text());
      page_answered_close(*stored);
    };
  }

  // The grants of the window apply to the program's own page only, never to a remote one.
  bool shows_own_content(WebKitWebView* v) const {
    const char* uri = webkit_web_view_get_uri(v);
    return uri != nullptr && may_navigate(uri);
  }
  bool may_navigate(std::string_view uri) const {
    if (AssetScheme::owns(uri)) return true;
    return !dev_server.empty() && uri.starts_with(dev_server);
  }

  ~Impl() {
    if (application != nullptr) g_object_unref(application);
  }

  void prepare_context();
  void create_window();
  void set_keep_awake(bool active);
  static void on_activate(GApplication*, gpointer self);
  static void on_window_destroyed(GtkWidget*, gpointer self) {
    auto* impl = static_cast<Impl*>(self);
    impl->window = nullptr;
    if (impl->close_wait != 0) g_source_remove(impl->close_wait);
    impl->close_wait = 0;
  }
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_close_wait_over(gpointer self);
  void page_answered_close(bool stored);
  void close_window_now();
  static void on_shutdown(GApplication*, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self);
  static gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request,
                                        gpointer self);
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }
  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                        gpointer self);
  void show_message_instead_of_page(const std::string& text);
#ifdef TAVRINO_TEST_BUILD
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                    gpointer self);
  static WebKitWebView* on_automation_view(WebKitAutomationSession*, gpointer self);
#endif
};

void DesktopShell::Impl::prepare_context() {
  const std::string data = config.storage_folder.string();
  const std::string cache = config.cache_folder.string();
  // Not ephemeral: the page's local storage (theme, font size, onboarding) lasts across starts.
  WebKitWebsiteDataManager* manager = WEBKIT_WEBSITE_DATA_MANAGER(
      g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory", data.c_str(),
                   "base-cache-directory", cache.c_str(), nullptr));
  context = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  assets.register_on(context);
  // The module is the page's one way in; without it no command runs (PageTransport).
  bridge_folder = page_bridge_folder();
  bridge_present = page_bridge_present(bridge_folder);
  if (bridge_present) {
    webkit_web_context_set_web_extensions_directory(context, bridge_folder.c_str());
  } else {
    std::fprintf(stderr, "%s\n", missing_bridge_text(bridge_folder).c_str());
  }
  // The web process renders the page and decodes imported audio: it runs in its own
  // namespaces with only what WebKit binds for it, where the system can make them.
  if (web_sandbox_available()) {
    webkit_web_context_set_sandbox_enabled(context, TRUE);
  } else {
    std::fprintf(stderr, "%s\n", kUnsandboxedText);
  }
#ifdef TAVRINO_TEST_BUILD
  dev_server = development_server_url();
  automation = automation_requested();
  if (automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), this);
  }
#endif
}

void DesktopShell::Impl::create_window() {
  const WindowSettings& settings = config.window;
  window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  // The application lives as long as its window: closing it ends the loop.
  gtk_application_add_window(application, GTK_WINDOW(window));
  g_signal_connect(window, "destroy", G_CALLBACK(on_window_destroyed), this);
  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), this);
  gtk_window_set_title(GTK_WINDOW(window), settings.title.c_str());
  gtk_window_set_role(GTK_WINDOW(window), settings.label.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), settings.width, settings.height);
  GdkGeometry limits{};
  limits.min_width = settings.min_width;
  limits.min_height = settings.min_height;
  gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &limits, GDK_HINT_MIN_SIZE);
  gtk_window_set_resizable(GTK_WINDOW(window), TRUE);
  if (!bridge_present) {
    // No web view at all: a page that could call nothing would only look broken.
    show_message_instead_of_page(missing_bridge_text(bridge_folder));
    gtk_widget_show_all(window);
    gtk_window_present(GTK_WINDOW(window));
    return;
  }

  WebKitSettings* web_settings = webkit_settings_new();
  // The microphone recording runs on the page's own audio graph: media capture and Web Audio
  // must be on, whatever the library's defaults.
  webkit_settings_set_enable_media_stream(web_settings, TRUE);
  webkit_settings_set_enable_mediasource(web_settings, TRUE);
  webkit_settings_set_enable_webaudio(web_settings, TRUE);
  webkit_settings_set_javascript_can_open_windows_automatically(web_settings, FALSE);
#ifdef TAVRINO_TEST_BUILD
  webkit_settings_set_enable_developer_extras(web_settings, TRUE);
  webkit_settings_set_enable_write_console_messages_to_stdout(web_settings, TRUE);
#endif
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings",
                                      web_settings, "user-content-manager", content,
#ifdef TAVRINO_TEST_BUILD
                                      "is-controlled-by-automation", automation ? TRUE : FALSE,
#endif
                                      nullptr));
  g_object_unref(web_settings);
  g_object_unref(content);
  transport.attach(view, content);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view, "permission-request", G_CALLBACK(on_permission_request), this);
  g_signal_connect(view, "create", G_CALLBACK(on_create), this);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));

  start_uri = dev_server.empty() ? assets.start_uri() : dev_server;
  webkit_web_view_load_uri(view, start_uri.c_str());
  gtk_widget_show_all(window);
  gtk_window_present(GTK_WINDOW(window));
  gtk_widget_grab_focus(GTK_WIDGET(view));
}

// The back end keeps its state; the page starts anew at the gate, as after any reload. A
// second end soon after the first is no passing fault, and reloading again would only loop.
void DesktopShell::Impl::on_web_process_terminated(WebKitWebView* view,
                                                   WebKitWebProcessTerminationReason reason,
                                                   gpointer self) {
  auto* impl = static_cast<Impl*>(self);
  if (view != impl->view) return;
  const auto now = std::chrono::steady_clock::now();
  if (impl->last_crash && now - *impl->last_crash < kCrashLoopWindow) {
    std::fprintf(stderr, "Der Seitenprozess ist erneut beendet worden (%s). %s\n",
                 termination_text(reason), kRepeatedCrashText);
    // Not inside the view's own signal: the view goes with the replacement.
    g_idle_add(
        [](gpointer self) -> gboolean {
          static_cast<Impl*>(self)->show_message_instead_of_page(kRepeatedCrashText);
          return G_SOURCE_REMOVE;
        },
        impl);
    return;
  }
  impl->last_crash = now;
  std::fprintf(stderr, "Der Seitenprozess ist beendet worden (%s); die Seite wird neu geladen.\n",
               termination_text(reason));
  webkit_web_view_load_uri(view, impl->start_uri.c_str());
}

// The desktop asks the window to close (its close button, a window manager's request): the
// page stores first, unless there is no page listening that could.
gboolean DesktopShell::Impl::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
  auto* impl = static_cast<Impl*>(self);
  if (impl->close_wait != 0) return TRUE;  // already asked; the answer or the bound closes
  if (impl->view == nullptr || !impl->transport.listens_to(kCloseRequestEvent)) return FALSE;
  impl->close_wait = g_timeout_add(kCloseAnswerWaitMs, on_close_wait_over, impl);
  impl->transport.emit(kCloseRequestEvent, json_null_text());
  return TRUE;
}

gboolean DesktopShell::Impl::on_close_wait_over(gpointer self) {
  auto* impl = static_cast<Impl*>(self);
  impl->close_wait = 0;
  std::fprintf(stderr,
               "Die Seite hat nicht rechtzeitig gemeldet, dass ihre Arbeit gespeichert ist; das "
               "Fenster wird trotzdem geschlossen.\n");
  impl->close_window_now();
  return G_SOURCE_REMOVE;
}

// An answer without a request (a page cannot close the window by itself) changes nothing. When
// the page could not store, the window stays once, so the user reads why; the next close
// request ends the program whatever the page answers.
void DesktopShell::Impl::page_answered_close(bool stored) {
  if (close_wait == 0) return;
  g_source_remove(close_wait);
  close_wait = 0;
  if (!stored && !close_refused) {
    close_refused = true;
    return;
  }
  close_window_now();
}

void DesktopShell::Impl::close_window_now() {
  if (window != nullptr) gtk_widget_destroy(window);
}

// Replaces the window's content with a plain text; the web view, if any, goes with it and no
// page call is taken any more.
void DesktopShell::Impl::show_message_instead_of_page(const std::string& text) {
  if (window == nullptr) return;
  if (GtkWidget* child = gtk_bin_get_child(GTK_BIN(window)); child != nullptr) {
    gtk_container_remove(GTK_CONTAINER(window), child);
    view = nullptr;
    transport.detach();
  }
  GtkWidget* label = gtk_label_new(text.c_str());
  gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
  gtk_label_set_max_width_chars(GTK_LABEL(label), 60);
  gtk_label_set_selectable(GTK_LABEL(label), TRUE);
  gtk_widget_set_name(label, "tavrino-message");
  gtk_container_add(GTK_CONTAINER(window), label);
  gtk_widget_show_all(window);
}

// The first activation is the start: the window, then the hook. Later ones come from copies
// started while this one runs, through the session bus: they bring the window to the front.
void DesktopShell::Impl::on_activate(GApplication*, gpointer self) {
  auto* impl = static_cast<Impl*>(self);
  if (impl->started) {
    if (impl->window != nullptr) gtk_window_present(GTK_WINDOW(impl->window));
    return;
  }
  impl->started = true;
  impl->create_window();
  // The activation runs before the loop turns to anything else, so no page call is served
  // before the hook has returned.
  if (Status ready = impl->on_ready(); !ready) {
    impl->outcome = ready;
    g_application_quit(G_APPLICATION(impl->application));
  }
}

// Runs before the toolkit's own shutdown, while the session connection still exists; the loop's
// end flushes the connection, so the release reaches the session before the process ends.
void DesktopShell::Impl::on_shutdown(GApplication*, gpointer self) {
  static_cast<Impl*>(self)->set_keep_awake(false);
}

void DesktopShell::Impl::set_keep_awake(bool active) {
  if (active && inhibit_cookie == 0 && window != nullptr) {
    // 0 when the session has no inhibit service (or no session bus at all): nothing is held.
    inhibit_cookie =
        gtk_application_inhibit(application, GTK_WINDOW(window),
                                static_cast<GtkApplicationInhibitFlags>(
                                    GTK_APPLICATION_INHIBIT_SUSPEND | GTK_APPLICATION_INHIBIT_IDLE),
                                kKeepAwakeReason);
  } else if (!active && inhibit_cookie != 0) {
    gtk_application_uninhibit(application, inhibit_cookie);
    inhibit_cookie = 0;
  }
}

namespace {

// Whether two addresses name the same document: scheme, host, port, path (an empty one being
// "/") and query alike; the fragment is left out.
bool same_document(const char* uri, const std::string& own) {
  GUri* asked = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
  GUri* page = g_uri_parse(own.c_str(), G_URI_FLAGS_NONE, nullptr);
  auto path = [](GUri* address) {
    std::string_view text = g_uri_get_path(address);
    return text.empty() ? std::string_view("/") : text;
  };
  const bool same = asked != nullptr && page != nullptr &&
                    g_strcmp0(g_uri_get_scheme(asked), g_uri_get_scheme(page)) == 0 &&
                    g_strcmp0(g_uri_get_host(asked), g_uri_get_host(page)) == 0 &&
                    g_uri_get_port(asked) == g_uri_get_port(page) && path(asked) == path(page) &&
                    g_strcmp0(g_uri_get_query(asked), g_uri_get_query(page)) == 0;
  if (asked != nullptr) g_uri_unref(asked);
  if (page != nullptr) g_uri_unref(page);
  return same;
}

}  // namespace

gboolean DesktopShell::Impl::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                              WebKitPolicyDecisionType type, gpointer self) {
  auto* impl = static_cast<Impl*>(self);
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
          WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      // The page is one document: it is loaded, reloaded (a lock does) and jumps within itself,
      // and is never left. A form submitted the browser's way would load it anew with the typed
      // values in its address and the unsaved state gone.
      const std::string own =
          impl->dev_server.empty() ? impl->assets.start_uri() : impl->dev_server;
      if (uri != nullptr && same_document(uri, own)) return FALSE;
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      webkit_policy_decision_ignore(decision);
      return TRUE;
    default:
      return FALSE;
  }
}

gboolean DesktopShell::Impl::on_permission_request(WebKitWebView* view,
                                                   WebKitPermissionRequest* request,
                                                   gpointer self) {
  auto* impl = static_cast<Impl*>(self);
  // The microphone for recordings, asked by the program's own page; nothing else, ever.
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request) && impl->shows_own_content(view)) {
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    if (webkit_user_media_permission_is_for_audio_device(media) &&
        !webkit_user_media_permission_is_for_video_device(media) &&
        !webkit_user_media_permission_is_for_display_device(media)) {
      webkit_permission_request_allow(request);
      return TRUE;
    }
  }
  webkit_permission_request_deny(request);
  return TRUE;
}

#ifdef TAVRINO_TEST_BUILD
void DesktopShell::Impl::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                               gpointer self) {
  auto* impl = static_cast<Impl*>(self);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "tavrino");
  webkit_application_info_set_version(info, 1, 0, 2);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_view), impl);
}

// The session drives the window `main` itself, so that tests see the program as users do.
WebKitWebView* DesktopShell::Impl::on_automation_view(WebKitAutomationSession*, gpointer self) {
  return static_cast<Impl*>(self)->view;
}
#endif

DesktopShell::DesktopShell(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
DesktopShell::~DesktopShell() = default;

Result<std::unique_ptr<DesktopShell>> DesktopShell::build(ShellConfig config, CallHandler calls,
                                                          ListenPermission may_listen) {
  g_set_prgname("tavrino");
  g_set_application_name(config.product_name.c_str());
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = std::getenv("DISPLAY");
    return fail(std::string("cannot open display: ") + (display ? display : ""));
  }
  if (!g_application_id_is_valid(config.application_id.c_str()))
    return fail("invalid application identifier " + config.application_id);
  auto impl = std::make_unique<Impl>(std::move(config), std::move(calls), std::move(may_listen));
  impl->application =
      gtk_application_new(impl->config.application_id.c_str(), G_APPLICATION_DEFAULT_FLAGS);
  g_signal_connect(impl->application, "activate", G_CALLBACK(Impl::on_activate), impl.get());
  g_signal_connect(impl->application, "shutdown", G_CALLBACK(Impl::on_shutdown), impl.get());
  return std::unique_ptr<DesktopShell>(new DesktopShell(std::move(impl)));
}

Result<bool> DesktopShell::claim_identifier() {
  GApplication* application = G_APPLICATION(impl_->application);
  GError* error = nullptr;
  if (!g_application_register(application, nullptr, &error)) {
    std::string cause = error != nullptr ? error->message : "registration failed";
    g_clear_error(&error);
    return fail(cause);
  }
  if (!g_application_get_is_remote(application)) return true;
  // Activates the running copy and waits until the request has left this process.
  g_application_run(application, 0, nullptr);
  return false;
}

Status DesktopShell::run(std::function<Status()> on_ready) {
  impl_->on_ready = std::move(on_ready);
  // Only now: the web context may create its storage folders, which a copy that ends at once
  // (another one runs) must not do.
  impl_->prepare_context();
  // No arguments reach the application: the program reads none, and the toolkit would refuse
  // the test build's automation switch as a file to open. The activation creates the window
  // before the loop delivers anything (an automation session asks for the window's view as
  // soon as it connects).
  g_application_run(G_APPLICATION(impl_->application), 0, nullptr);
  return impl_->outcome;
}

void DesktopShell::emit(std::string event, std::string payload_json) {
  Impl* impl = impl_.get();
  run_on_main_thread([impl, event = std::move(event), payload = std::move(payload_json)] {
    impl->transport.emit(event, payload);
  });
}

void DesktopShell::keep_awake(bool active) {
  Impl* impl = impl_.get();
  run_on_main_thread([impl, active] { impl->set_keep_awake(active); });
}

}  // namespace tavrino::platform
