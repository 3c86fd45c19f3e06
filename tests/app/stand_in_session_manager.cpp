// A stand-in for the desktop session's inhibit service on a private session bus: owns
// org.gnome.SessionManager, answers Inhibit, Uninhibit and IsInhibited as the session does,
// and writes one line per call on standard output, so a test sees what the program asked:
//   ready
//   Inhibit <application id> <window id> <reason> <flags> <cookie>
//   Uninhibit <cookie>
// Fields are separated by tabs. Ends when its standard input closes.

#include <gio/gio.h>

#include <cstdio>
#include <map>

namespace {

constexpr const char* kInterface = R"XML(
<node>
  <interface name="org.gnome.SessionManager">
    <method name="Inhibit">
      <arg type="s" name="app_id" direction="in"/>
      <arg type="u" name="toplevel_xid" direction="in"/>
      <arg type="s" name="reason" direction="in"/>
      <arg type="u" name="flags" direction="in"/>
      <arg type="u" name="cookie" direction="out"/>
    </method>
    <method name="Uninhibit">
      <arg type="u" name="cookie" direction="in"/>
    </method>
    <method name="IsInhibited">
      <arg type="u" name="flags" direction="in"/>
      <arg type="b" name="inhibited" direction="out"/>
    </method>
  </interface>
</node>)XML";

// State shared by every callback through its user-data pointer; it lives on main's stack for as
// long as the loop runs.
struct Service {
  GMainLoop* loop = nullptr;
  // Each Inhibit takes the next number, so the first call answers 41 and the second 42; a test can
  // match each Uninhibit line against a cookie an Inhibit line reported.
  guint next_cookie = 41;
  std::map<guint, guint> held;  // cookie -> flags
};

// Prints one line and flushes it at once, because standard output is a pipe to the test, which
// reads lines as they come. G_GNUC_PRINTF lets the compiler check the format against the
// arguments.
void line(const char* format, ...) G_GNUC_PRINTF(1, 2);
void line(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vprintf(format, args);
  va_end(args);
  std::putchar('\n');
  std::fflush(stdout);
}

// Any method other than Inhibit and Uninhibit is answered as IsInhibited; the interface declares
// only these three, so GDBus dispatches nothing else here.
void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
             GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
  auto* service = static_cast<Service*>(data);
  if (g_strcmp0(method, "Inhibit") == 0) {
    const gchar* app_id = nullptr;
    const gchar* reason = nullptr;
    guint xid = 0, flags = 0;
    // "&s" borrows the strings from parameters without copying them; they stay valid for this
    // call, which covers the line printed below.
    g_variant_get(parameters, "(&su&su)", &app_id, &xid, &reason, &flags);
    const guint cookie = service->next_cookie++;
    service->held[cookie] = flags;
    line("Inhibit\t%s\t%u\t%s\t%u\t%u", app_id, xid, reason, flags, cookie);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", cookie));
  } else if (g_strcmp0(method, "Uninhibit") == 0) {
    guint cookie = 0;
    g_variant_get(parameters, "(u)", &cookie);
    // Erasing an unknown cookie changes nothing, yet the line is still printed, so the test sees
    // every Uninhibit as it was sent.
    service->held.erase(cookie);
    line("Uninhibit\t%u", cookie);
    g_dbus_method_invocation_return_value(invocation, nullptr);
  } else {
    guint flags = 0;
    g_variant_get(parameters, "(u)", &flags);
    bool inhibited = false;
    // Inhibited when any held inhibition shares a flag bit with the query: with flags 4 and 8
    // held, a query of 12 answers true and a query of 1 false; with nothing held it answers false.
    for (const auto& [cookie, held_flags] : service->held)
      inhibited = inhibited || (held_flags & flags);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", inhibited));
  }
}

void on_bus(GDBusConnection* connection, const gchar*, gpointer data) {
  // Static because GDBus keeps this pointer for as long as the object stays registered.
  static const GDBusInterfaceVTable vtable = {on_call, nullptr, nullptr, {}};
  GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kInterface, nullptr);
  g_dbus_connection_register_object(connection, "/org/gnome/SessionManager", info->interfaces[0],
                                    &vtable, data, nullptr, nullptr);
  g_dbus_node_info_unref(info);
}

// GDBus reports the bus before the name, so the object is already registered when "ready" is
// printed and the test may call the service as soon as it reads this line.
void on_name(GDBusConnection*, const gchar*, gpointer) { line("ready"); }

// Losing the name, or never getting it, prints "name lost" and ends the loop, so main returns.
void on_name_lost(GDBusConnection*, const gchar*, gpointer data) {
  line("name lost");
  g_main_loop_quit(static_cast<Service*>(data)->loop);
}

gboolean on_input(GIOChannel*, GIOCondition, gpointer data) {
  g_main_loop_quit(static_cast<Service*>(data)->loop);
  return G_SOURCE_REMOVE;
}

}  // namespace

int main() {
  Service service;
  service.loop = g_main_loop_new(nullptr, FALSE);
  // File descriptor 0 is standard input.
  GIOChannel* input = g_io_channel_unix_new(0);
  g_io_add_watch(input, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), on_input,
                 &service);
  g_bus_own_name(G_BUS_TYPE_SESSION, "org.gnome.SessionManager", G_BUS_NAME_OWNER_FLAGS_NONE,
                 on_bus, on_name, on_name_lost, &service, nullptr);
  // Runs until on_input or on_name_lost quits the loop.
  g_main_loop_run(service.loop);
  return 0;
}
