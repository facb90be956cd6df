// A batch of `quoril --export FOLDER IN...`: what its exit status says when some of its inputs
// are refused before any export runs, while the others are written.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "app/app_fixture.h"
#include "app/cli/command_line.h"
#include "io/raster/export_encoders.h"

namespace quoril {
namespace {

namespace fs = std::filesystem;

std::string text_of(std::FILE* f) {
  std::rewind(f);
  std::string text;
  for (int c; (c = std::fgetc(f)) != EOF;) text += char(c);
  return text;
}

TEST(ExportBatch, AnInputRefusedBeforeAnyWorkFailsTheBatch) {
  test::TempFolder folder{"quoril-export-batch"};
  std::vector<std::uint8_t> pixels(16 * 12 * 4, 200);
  for (const char* name : {"a.png", "b.png", "again/a.png"}) {
    fs::create_directories((folder.path / name).parent_path());
    ASSERT_TRUE(export_png_file({pixels, 16, 12}, std::nullopt, {}, 0.0f, std::nullopt, folder.path / name)) << name;
  }
  struct Case {
    const char* what;
    std::vector<const char*> inputs;
    int status;
    std::vector<const char*> written;
    const char* said;  // on standard error; empty: nothing
  };
  const Case cases[] = {
      {"every input written", {"a.png", "b.png"}, 0, {"a.png", "b.png"}, ""},
      {"two inputs of one output name", {"a.png", "b.png", "again/a.png"}, 1, {"a.png", "b.png"},
       "is written by an earlier input of this batch"},
  };
  int run = 0;
  for (const Case& c : cases) {
    ExportCommand command;
    command.output = folder.path / ("out" + std::to_string(run++)) / "";
    for (const char* input : c.inputs) command.inputs.push_back(folder.path / input);
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    ASSERT_TRUE(out && err);
    EXPECT_EQ(run_export_command(command, out, err), c.status) << c.what;
    const std::string said = text_of(err);
    if (*c.said) EXPECT_NE(said.find(c.said), std::string::npos) << c.what << ": " << said;
    else EXPECT_EQ(said, "") << c.what;
    for (const char* name : c.written) EXPECT_TRUE(fs::exists(command.output / name)) << c.what << ": " << name;
    std::fclose(out);
    std::fclose(err);
  }
}

// A batch whose output folder cannot be made (a file stands where a folder of its path must
// be) is refused before any input is read: it fails, says why, and writes nothing.
TEST(ExportBatch, AnOutputFolderThatCannotBeMadeFailsTheBatchBeforeAnyWork) {
  test::TempFolder folder{"quoril-export-batch-folder"};
  std::vector<std::uint8_t> pixels(8 * 8 * 4, 90);
  ASSERT_TRUE(export_png_file({pixels, 8, 8}, std::nullopt, {}, 0.0f, std::nullopt, folder.path / "a.png"));
  test::write_text(folder.path / "plain", "a file, not a folder");
  for (const bool with_format : {false, true}) {
    SCOPED_TRACE(with_format ? "one input and --format" : "two inputs");
    ExportCommand command;
    command.output = folder.path / "plain" / "out" / "";
    command.inputs = {folder.path / "a.png"};
    if (with_format) command.format = "jpg";
    else command.inputs.push_back(folder.path / "a.png");
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    ASSERT_TRUE(out && err);
    EXPECT_EQ(run_export_command(command, out, err), 1);
    const std::string said = text_of(err);
    EXPECT_NE(said.find("the output folder cannot be made"), std::string::npos) << said;
    EXPECT_EQ(text_of(out), "") << "nothing was converted";
    std::fclose(out);
    std::fclose(err);
  }
}

}  // namespace
}  // namespace quoril
