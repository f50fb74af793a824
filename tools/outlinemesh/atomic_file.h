// Output files that appear whole or not at all: each is written to a
// temporary file in its own folder and renamed into place only when every
// output of the run has been written.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace outlinemesh::cli {

class StagedFiles {
 public:
  StagedFiles() = default;
  ~StagedFiles();  // removes what was staged and not committed
  StagedFiles(const StagedFiles&) = delete;
  StagedFiles& operator=(const StagedFiles&) = delete;

  // Writes the bytes to a temporary file beside `path`, in a folder that
  // exists; throws std::runtime_error naming the path when that fails.
  void Stage(const std::filesystem::path& path, std::string_view bytes);
  // The same with the bytes in pieces, written one after another in place
  // (no copy gathers them).
  void Stage(const std::filesystem::path& path, const std::vector<std::string_view>& pieces);
  // Renames every staged file to its final name.
  void Commit();

 private:
  struct Entry {
    std::filesystem::path temporary;
    std::filesystem::path final;
  };
  std::vector<Entry> staged_;
};

}  // namespace outlinemesh::cli
