/*
 * Holds the static table of commands and the lookups the router runs before a body. find_command
 * picks a spec by exact name, carries_secret marks the specs whose calls must be wiped afterwards,
 * and check_arguments decodes every declared argument in order, so a body only runs on arguments
 * that read. The table is built once on first use and never changes, so the pointers and
 * references handed out stay valid for the life of the process.
 */
#include "lib/command_table.h"

#include "capturon/capturon_commands.h"
#include "core/json_text.h"
#include "desktop/desktop_commands.h"
#include "engine/audio/audio_commands.h"
#include "engine/audio/recovered_store.h"
#include "engine/engine_commands.h"
#include "engine/upload/upload_commands.h"
#include "exports/export_commands.h"
#include "lib/model_download/download_commands.h"
#include "model_catalog/model_commands.h"
#include "system/system_commands.h"
#include "vault/vault_commands.h"
#include "workspace/workspace_commands.h"

namespace tavrino {
namespace {

// Needs no state or arguments; its answer is always the JSON string local.
CommandAnswer app_status(CommandContext&, const CommandArgs&) { return json_string_text("local"); }

using enum CommandMode;
using enum ArgKind;
namespace c = commands;

}  // namespace

const std::vector<CommandSpec>& command_table() {
  // A function-local static, built on the first call, which C++ makes thread-safe. find_command
  // returns the first match, so each name must appear only once; only read_capturon and
  // read_recovered_capturon give a bytes body.
  static const std::vector<CommandSpec> table = {
      {"app_status", kSync, {}, app_status},
      {"vault_status", kAsync, {}, c::vault_status},
      {"setup_vault", kAsync, {{"password", kSecretString}}, c::setup_vault},
      {"unlock_vault", kAsync, {{"password", kSecretString}}, c::unlock_vault},
      {"unlock_with_recovery", kAsync, {{"recovery", kSecretString}}, c::unlock_with_recovery},
      {"lock_vault", kSync, {}, c::lock_vault},
      {"load_workspace", kAsync, {}, c::load_workspace},
      {"save_workspace", kAsync, {{"workspace", kAny}}, c::save_workspace},
      {"store_audio", kAsync, {{"filename", kString}, {"bytes", kBytes}}, c::store_audio},
      {"migrate_audio_files", kAsync, {{"paths", kStrings}}, c::migrate_audio_files},
      {"open_audio_folder", kSync, {}, c::open_audio_folder},
      {"save_export", kAsync, {{"filename", kString}, {"content", kString}}, c::save_export},
      {"download_consent_docx", kSync, {}, c::download_consent_docx},
      {"hardware_profile", kSync, {}, c::hardware_profile},
      {"installed_models", kSync, {}, c::installed_models},
      {"uninstall_model", kAsync, {{"modelId", kString}}, c::uninstall_model},
      {"download_model",
       kAsync,
       {{"modelId", kString}, {"repo", kString}, {"file", kOptionalString}},
       c::download_model},
      {"pause_model_download", kSync, {{"modelId", kString}}, c::pause_model_download},
      {"cancel_model_download", kAsync, {{"modelId", kString}}, c::cancel_model_download},
      {"model_download_progress", kSync, {{"modelId", kString}}, c::model_download_progress},
      {"run_engine", kAsync, {{"request", kAny}}, c::run_engine},
      {"begin_report_upload",
       kSync,
       {{"filename", kString}, {"size", kU64}},
       c::begin_report_upload},
      {"append_report_upload",
       kSync,
       {{"handle", kString}, {"offset", kU64}, {"chunk", kBytes, &commands::kUploadChunkRules}},
       c::append_report_upload},
      {"release_report_uploads", kSync, {{"handles", kStrings}}, c::release_report_uploads},
      {"extract_report_documents", kAsync, {{"handles", kStrings}}, c::extract_report_documents},
      {"start_capturon", kAsync, {}, c::start_capturon},
      {"stop_capturon", kAsync, {{"id", kString}}, c::stop_capturon},
      {"read_capturon",
       kSync,
       {{"id", kString}, {"offset", kU64}},
       c::read_capturon,
       c::read_capturon_bytes},
      {"capturon_level", kSync, {{"id", kString}}, c::capturon_level},
      {"release_capturon", kSync, {{"id", kString}}, c::release_capturon},
      {"set_recording_power_state", kSync, {{"active", kBool}}, c::set_recording_power_state},
      {"interrupted_recordings", kAsync, {}, c::interrupted_recordings},
      {"recover_capturon", kAsync, {{"id", kString}}, c::recover_capturon},
      {"read_recovered_capturon",
       kSync,
       {{"id", kString}, {"offset", kU64}},
       c::read_recovered_capturon,
       c::read_recovered_capturon_bytes},
      {"remove_recovered_capturon", kAsync, {{"id", kString}}, c::remove_recovered_capturon},
      {"store_recovered_capturon",
       kAsync,
       {{"id", kString}, {"filename", kString}},
       c::store_recovered_capturon},
  };
  return table;
}

bool carries_secret(const CommandSpec& spec) {
  // A single kSecretString argument is enough: setup_vault, unlock_vault and unlock_with_recovery
  // qualify, while a command with only plain strings, such as save_export, does not.
  for (const auto& arg : spec.args) {
    if (arg.kind == ArgKind::kSecretString) return true;
  }
  return false;
}

const CommandSpec* find_command(std::string_view name) {
  // A linear scan with a case-sensitive whole-name compare, so app_status matches but App_Status
  // or app_stat give nullptr.
  for (const auto& spec : command_table()) {
    if (spec.name == name) return &spec;
  }
  return nullptr;
}

Result<void> check_arguments(const CommandSpec& spec, const CommandArgs& args) {
  for (const auto& arg : spec.args) {
    // Default-constructed as success, like the return at the end; a case that finds no fault
    // leaves it so.
    Result<void> checked;
    switch (arg.kind) {
      case kString:
        // Each case calls the CommandArgs accessor for its kind and keeps only the failure; the
        // decoded value is dropped.
        if (auto r = args.string(arg.key); !r) checked = r.failure();
        break;
      case kSecretString:
        if (auto r = args.secret_string(arg.key); !r) checked = r.failure();
        break;
      case kOptionalString:
        if (auto r = args.optional_string(arg.key); !r) checked = r.failure();
        break;
      case kU64:
        if (auto r = args.u64(arg.key); !r) checked = r.failure();
        break;
      case kBool:
        if (auto r = args.boolean(arg.key); !r) checked = r.failure();
        break;
      case kStrings:
        if (auto r = args.strings(arg.key); !r) checked = r.failure();
        break;
      case kBytes:
        checked =
            arg.byte_rules ? args.check_bytes(arg.key, *arg.byte_rules) : args.check_bytes(arg.key);
        break;
      case kAny:
        // The whole argument text was checked as JSON when it was read, nesting included, so a
        // value that is there as text reads; reading it into a tree (or checking its form
        // again) only to check it cost a large workspace's save a tenth of its time. Bytes and
        // missing values take the reader's way, for its texts.
        if (auto raw = args.raw_value(arg.key); raw) break;
        // Only when the raw read fails is the value read in full, and its failure becomes the
        // answer.
        if (auto r = args.value(arg.key); !r) checked = r.failure();
        break;
    }
    // The first failing argument ends the check and later keys are not decoded, so for
    // download_model a missing modelId is reported even when repo is missing too.
    if (!checked) return checked;
  }
  // Reached only when every declared argument decoded; a spec with no arguments, such as
  // app_status, passes at once.
  return {};
}

}  // namespace tavrino
