#include <gtk/gtk.h>

#include <memory>
#include <thread>

#include "platform/shell/desktop_shell.h"

namespace tavrino::platform {
namespace {

// The thread that runs the GTK loop; set once before any other thread exists.
std::thread::id main_thread_id = std::this_thread::get_id();

gboolean run_task(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

void delete_task(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

void run_on_main_thread(std::function<void()> task) {
  // g_main_context_invoke alone is not enough: from a worker it runs the task right there
  // whenever the loop does not own the context at that moment (before or after the run).
  if (std::this_thread::get_id() == main_thread_id &&
      g_main_context_is_owner(g_main_context_default())) {
    task();
    return;
  }
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(source, run_task, new std::function<void()>(std::move(task)), delete_task);
  g_source_attach(source, g_main_context_default());
  g_source_unref(source);
}

}  // namespace tavrino::platform
