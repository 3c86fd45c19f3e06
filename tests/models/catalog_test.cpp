/*
 * Tests the model catalog's contents and exact lookups, then the installed_models and
 * uninstall_model commands, which run through an Application's router against a TestApp's data
 * folder. Each command test lays out files under data()/models with write_file and compares the
 * answer text the router returns. The call helper turns the router's callback into a blocking
 * return, so tests can check answers in sequence whether a command answers at once or later.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <future>

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "lib/application.h"
#include "model_catalog/model_catalog.h"
#include "support/test_app.h"

namespace tavrino {
namespace {

namespace fs = std::filesystem;
using testing::TestApp;

constexpr const char* kSpeech = "parakeet-tdt-0-6b-v3";
constexpr const char* kSpeechFile = "parakeet-tdt-0.6b-v3-Q4_K_M.gguf";
constexpr const char* kDoc = "lfm2-5-24b-a2b-ud-iq3-xxs";
constexpr const char* kDocFile = "LFM2.5-24B-A2B-UD-IQ3_XXS.gguf";

// Missing parent folders are created first, so a test can place a file deep in a tree in one call;
// the empty default writes a zero-length file.
void write_file(const fs::path& path, const std::string& bytes = "") {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// Calls a command through the router and waits for its answer, also for asynchronous ones.
CommandAnswer call(Application& application, const std::string& name, const nlohmann::json& args) {
  // The router's callback fills the promise, and future.get blocks until it does; capturing by
  // reference is sound only because call waits here before returning.
  std::promise<CommandAnswer> answered;
  auto future = answered.get_future();
  application.router().route(name, args.dump(),
                             [&](CommandAnswer a) { answered.set_value(std::move(a)); });
  return future.get();
}

TEST(Catalog, HoldsTheTwoModelsInOrderAndLooksIdsUpExactly) {
  auto rows = ModelCatalog::entries();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].id, kSpeech);
  EXPECT_EQ(rows[0].repo, "handy-computer/parakeet-tdt-0.6b-v3-gguf");
  EXPECT_EQ(rows[0].file, kSpeechFile);
  EXPECT_EQ(rows[1].id, kDoc);
  EXPECT_EQ(rows[1].repo, "unsloth/LFM2.5-24B-A2B-GGUF");
  EXPECT_EQ(rows[1].file, kDocFile);
  for (const auto& row : rows) EXPECT_TRUE(row.extra_files.empty());
  // Lookup is exact: a change of case, a trailing space, a prefix and the empty string all find
  // nothing.
  for (const char* id : {"PARAKEET-TDT-0-6B-V3", "parakeet-tdt-0-6b-v3 ", "parakeet", ""}) {
    EXPECT_EQ(ModelCatalog::find(id), nullptr) << id;
  }
}

TEST(Catalog, RequestedFilesAlwaysFetchTheWholeModel) {
  const auto& speech = *ModelCatalog::find(kSpeech);
  const std::vector<std::string> whole{kSpeechFile};
  // Naming no file and naming the model's own file both give the whole file list; any other name,
  // including the empty one, gives no value.
  EXPECT_EQ(model_catalog::requested_files(speech, std::nullopt), whole);
  EXPECT_EQ(model_catalog::requested_files(speech, std::string(kSpeechFile)), whole);
  for (const char* other : {"README.md", "", kDocFile}) {
    EXPECT_FALSE(model_catalog::requested_files(speech, std::string(other))) << other;
  }
}

TEST(Catalog, ProjectorPathIsNoneForEveryFileOfThisCatalog) {
  // Every path tried gives no projector, including the catalog's own model files and the root.
  for (const char* path : {"/m/lfm2-5-24b-a2b-ud-iq3-xxs/LFM2.5-24B-A2B-UD-IQ3_XXS.gguf",
                           "/m/x/parakeet-tdt-0.6b-v3-Q4_K_M.gguf", "/m/x/other.gguf", "/"}) {
    EXPECT_FALSE(model_catalog::projector_path(path)) << path;
  }
}

TEST(InstalledModels, ListsOnlyCatalogFoldersHoldingEveryFile) {
  TestApp app;
  Application application(app);
  // With no models folder the command still succeeds, answering an empty JSON array.
  EXPECT_EQ(call(application, "installed_models", nlohmann::json::object()).value(),
            "[]");  // no "models" folder yet

  auto models = app.data() / "models";
  // None of these count: a .part file with no finished file beside it, a folder outside the
  // catalog, a loose file, and a folder whose name differs from an id only in case.
  write_file(models / kSpeech / (std::string(kSpeechFile) + ".part"), "partial");
  write_file(models / "unknown-model" / kSpeechFile, "x");
  write_file(models / "other-file");
  write_file(models / "PARAKEET-TDT-0-6B-V3" / kSpeechFile, "x");
  write_file(models / kDoc / kDocFile);  // length zero still counts
  EXPECT_EQ(call(application, "installed_models", nlohmann::json::object()).value(),
            R"(["lfm2-5-24b-a2b-ud-iq3-xxs"])");

  write_file(models / kSpeech / kSpeechFile, "model");
  auto both = nlohmann::json::parse(
      call(application, "installed_models", nlohmann::json::object()).value());
  // Sorted because this test does not fix the order of the listing.
  std::vector<std::string> ids = both;
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<std::string>{kDoc, kSpeech}));
}

TEST(InstalledModels, AFileNamedLikeAModelOrALinkedFolderAreJudgedByWhatTheyPointTo) {
  TestApp app;
  Application application(app);
  auto models = app.data() / "models";
  // The speech id names a regular file, so it is not listed; the document model's id is a symlink
  // to a folder holding its file, and is listed.
  write_file(models / kSpeech);  // a regular file, no folder
  write_file(app.root() / "elsewhere" / kDocFile, "x");
  fs::create_directory_symlink(app.root() / "elsewhere", models / kDoc);
  EXPECT_EQ(call(application, "installed_models", nlohmann::json::object()).value(),
            R"(["lfm2-5-24b-a2b-ud-iq3-xxs"])");
}

TEST(InstalledModels, AnUnknownDataFolderAnswersAnEmptyList) {
  TestApp app;
  Application application(app);
  // Once the data folder cannot be determined, installed_models still answers an empty array
  // rather than an error.
  app.fail_data_folder("kein Zuhause");
  EXPECT_EQ(call(application, "installed_models", nlohmann::json::object()).value(), "[]");
}

TEST(UninstallModel, RemovesFinishedAndPartialFilesAndIsQuietWhenNothingIsThere) {
  TestApp app;
  Application application(app);
  auto folder = app.data() / "models" / kSpeech;
  write_file(folder / kSpeechFile, "model");
  // The nested partial file shows that the whole model folder goes, subfolders and partial files
  // included, while the other model's folder stays.
  write_file(folder / "sub" / "x.part", "partial");
  write_file(app.data() / "models" / kDoc / kDocFile, "other model");

  EXPECT_EQ(call(application, "uninstall_model", {{"modelId", kSpeech}}).value(), "null");
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_TRUE(fs::exists(app.data() / "models" / kDoc / kDocFile));
  // Removed already, and never downloaded at all: nothing to do.
  EXPECT_EQ(call(application, "uninstall_model", {{"modelId", kSpeech}}).value(), "null");
  // A fresh app with no models folder at all: uninstalling still answers null.
  TestApp fresh;
  Application untouched(fresh);
  EXPECT_EQ(call(untouched, "uninstall_model", {{"modelId", kDoc}}).value(), "null");
}

TEST(UninstallModel, RefusalsAndFailuresAnswerTheirTexts) {
  TestApp app;
  Application application(app);
  // Unknown ids, a case variant and the empty id all receive the same refusal text.
  for (const char* id : {"unknown", "PARAKEET-TDT-0-6B-V3", ""}) {
    EXPECT_EQ(call(application, "uninstall_model", {{"modelId", id}}).error(),
              "Dieses Modell kann nicht entfernt werden.")
        << id;
  }
  app.fail_data_folder("kein Zuhause");
  // The data folder's failure text follows the fixed prefix unchanged.
  EXPECT_EQ(call(application, "uninstall_model", {{"modelId", kSpeech}}).error(),
            "Lokaler App-Datenordner konnte nicht bestimmt werden: kein Zuhause");
}

TEST(UninstallModel, AFailedRemovalNamesItsCauseAndKeepsWhatCouldNotGo) {
  // Root is not stopped by permission bits, so the removal would succeed and the failure under
  // test could not happen.
  if (::geteuid() == 0) GTEST_SKIP() << "root ignores folder permissions";
  TestApp app;
  Application application(app);
  auto folder = app.data() / "models" / kSpeech;
  write_file(folder / "locked" / "a.gguf", "x");
  // Without write permission on locked, its entry a.gguf cannot be unlinked, so the removal fails
  // partway through.
  fs::permissions(folder / "locked", fs::perms::owner_read | fs::perms::owner_exec);
  auto answer = call(application, "uninstall_model", {{"modelId", kSpeech}});
  ASSERT_FALSE(answer);
  EXPECT_TRUE(answer.error().starts_with("Modell konnte nicht entfernt werden: "))
      << answer.error();
  // What could not be removed stays on disk after the error.
  EXPECT_TRUE(fs::exists(folder / "locked" / "a.gguf"));
}

}  // namespace
}  // namespace tavrino
