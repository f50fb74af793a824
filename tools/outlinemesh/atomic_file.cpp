#include "tools/outlinemesh/atomic_file.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace outlinemesh::cli {
namespace {

std::atomic<unsigned> temporaryCounter{0};

std::runtime_error WriteFailure(const std::filesystem::path& path, int error) {
  return std::runtime_error("cannot write " + path.string() + ": " + std::strerror(error));
}

}  // namespace

StagedFiles::~StagedFiles() {
  for (const Entry& entry : staged_) {
    std::error_code ignored;
    std::filesystem::remove(entry.temporary, ignored);
  }
}

void StagedFiles::Stage(const std::filesystem::path& path, std::string_view bytes) {
  // The folder must exist: outputs are never written into folders made up
  // on the way.
  const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
  // A hidden name in the same folder, so that the rename stays on one file system.
  const std::filesystem::path temporary =
      folder / ("." + path.filename().string() + ".tmp." + std::to_string(getpid()) + "." +
                std::to_string(temporaryCounter.fetch_add(1)));
  std::FILE* file = std::fopen(temporary.c_str(), "wb");
  if (file == nullptr) throw WriteFailure(path, errno);
  staged_.push_back({temporary, path});
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  const int writeError = errno;
  if (std::fclose(file) != 0 || !written) throw WriteFailure(path, written ? errno : writeError);
}

void StagedFiles::Commit() {
  for (size_t i = 0; i < staged_.size(); ++i) {
    if (std::rename(staged_[i].temporary.c_str(), staged_[i].final.c_str()) != 0) {
      const int error = errno;
      throw WriteFailure(staged_[i].final, error);
    }
    staged_[i].temporary.clear();
  }
  staged_.clear();
}

}  // namespace outlinemesh::cli
