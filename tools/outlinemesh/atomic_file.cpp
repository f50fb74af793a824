#include "tools/outlinemesh/atomic_file.h"

#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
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
  Stage(path, std::vector<std::string_view>{bytes});
}

void StagedFiles::Stage(const std::filesystem::path& path, const std::vector<std::string_view>& pieces) {
  // The folder must exist: outputs are never written into folders made up
  // on the way.
  const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
  // A hidden name in the same folder, so that the rename stays on one file system.
  const std::filesystem::path temporary =
      folder / ("." + path.filename().string() + ".tmp." + std::to_string(getpid()) + "." +
                std::to_string(temporaryCounter.fetch_add(1)));
  const int file = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (file < 0) throw WriteFailure(path, errno);
  staged_.push_back({temporary, path});
  // Each call writes as much of what is left as the system takes.
  std::vector<iovec> left;
  for (std::string_view piece : pieces) {
    if (!piece.empty()) left.push_back(iovec{const_cast<char*>(piece.data()), piece.size()});
  }
  size_t done = 0;  // entries of `left` written whole
  while (done < left.size()) {
    const int count = static_cast<int>(std::min<size_t>(left.size() - done, IOV_MAX));
    const ssize_t written = ::writev(file, left.data() + done, count);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      const int error = written < 0 ? errno : EIO;
      ::close(file);
      throw WriteFailure(path, error);
    }
    for (auto rest = static_cast<size_t>(written); rest > 0;) {
      const size_t step = std::min(rest, left[done].iov_len);
      left[done].iov_base = static_cast<char*>(left[done].iov_base) + step;
      left[done].iov_len -= step;
      rest -= step;
      if (left[done].iov_len == 0) ++done;
    }
  }
  if (::close(file) != 0) throw WriteFailure(path, errno);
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
