/*
 * Turns input faults into one-line messages and loads file bytes in two ways. InputError fixes its
 * what() text at construction, from whichever part of the location is known. ReadWholeFile reads
 * through a stream and throws on failure, while ReadFileInParallel never reports a fault itself:
 * it returns nothing, and the caller is expected to fall back to an ordinary read.
 */
#include "outline_input/input_error.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace outline_input {
namespace {

std::string FormatWhat(const std::string& file, const InputLocation& where,
                       const std::string& message) {
  const std::string position = FormatLocation(where);
  if (position.empty()) return file + ": " + message;
  // A line number joins the file name without a space, as in "a.json:12:5: message"; other
  // positions follow a space, as in "a.json: byte 40: message".
  if (where.line > 0) return file + ":" + position + ": " + message;
  return file + ": " + position + ": " + message;
}

}  // namespace

std::string FormatLocation(const InputLocation& where) {
  // The first known position wins: line, then JSON path, then byte offset. A column counts only
  // together with a line.
  if (where.line > 0) {
    std::string text = std::to_string(where.line);
    if (where.column > 0) text += ":" + std::to_string(where.column);
    return text;
  }
  if (!where.jsonPath.empty()) return "at " + where.jsonPath;
  if (where.offset >= 0) return "byte " + std::to_string(where.offset);
  return {};
}

// The base class is initialised before the members, so FormatWhat reads the arguments before they
// are moved from.
InputError::InputError(std::string file, InputLocation where, std::string message)
    : std::runtime_error(FormatWhat(file, where, message)),
      file_(std::move(file)),
      where_(std::move(where)),
      message_(std::move(message)) {}

std::string ReadWholeFile(const std::string& path) {
  std::error_code ignored;
  if (std::filesystem::is_directory(path, ignored))
    throw InputError(path, {}, "cannot read file: it is a directory");
  std::ifstream in(path, std::ios::binary);
  if (!in) throw InputError(path, {}, std::string("cannot open file: ") + std::strerror(errno));
  // A file whose size can be told is read in one piece, straight into
  // place; whatever is left (all of a pipe, or what a file grew by) is
  // copied through a stream.
  std::string bytes;
  in.seekg(0, std::ios::end);
  // Where seeking fails, as on a pipe, size is -1 and the block below is skipped.
  const std::streamoff size = in ? static_cast<std::streamoff>(in.tellg()) : -1;
  in.seekg(0, std::ios::beg);
  if (size > 0 && in) {
    bytes.resize(static_cast<size_t>(size));
    in.read(bytes.data(), size);
    // Trims the zero-filled tail if the file turned out shorter than its measured size.
    bytes.resize(static_cast<size_t>(in.gcount()));
  }
  if (in.bad()) throw InputError(path, {}, "cannot read file");
  in.clear();
  std::ostringstream rest;
  rest << in.rdbuf();
  if (in.bad()) throw InputError(path, {}, "cannot read file");
  bytes += rest.str();
  return bytes;
}

namespace {

constexpr std::size_t kParallelReadChunk = std::size_t{1} << 20;

}  // namespace

std::optional<FileBytes> ReadFileInParallel(const std::string& path, const ParallelLoop& loop) {
  if (!loop) return std::nullopt;
  const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (file < 0) return std::nullopt;
  std::optional<FileBytes> result;
  struct stat before {};
  // Files under 4 MiB are left to the ordinary read.
  if (::fstat(file, &before) == 0 && S_ISREG(before.st_mode) &&
      static_cast<std::size_t>(before.st_size) >= 4 * kParallelReadChunk) {
    FileBytes read;
    read.size = static_cast<std::size_t>(before.st_size);
    read.bytes.reset(new char[read.size]);
    std::atomic<bool> failed{false};
    // The count rounds up: 5 MiB plus one byte gives six chunks, the last one byte long. Chunks
    // never overlap, so threads write to the buffer without locking.
    loop((read.size + kParallelReadChunk - 1) / kParallelReadChunk, [&](std::size_t c) {
      std::size_t at = c * kParallelReadChunk;
      const std::size_t end = std::min(read.size, at + kParallelReadChunk);
      while (at < end && !failed) {
        const ssize_t got = ::pread(file, read.bytes.get() + at, end - at, static_cast<off_t>(at));
        if (got < 0 && errno == EINTR) continue;
        // Zero means the file ended early; without this the loop would never finish. The shared
        // flag also stops the other chunks.
        if (got <= 0) failed = true;
        else at += static_cast<std::size_t>(got);
      }
    });
    struct stat after {};
    // Accepts the bytes only if size and modification time are unchanged since before the read.
    if (!failed && ::fstat(file, &after) == 0 && after.st_size == before.st_size &&
        after.st_mtim.tv_sec == before.st_mtim.tv_sec && after.st_mtim.tv_nsec == before.st_mtim.tv_nsec)
      result = std::move(read);
  }
  ::close(file);
  return result;
}


}  // namespace outline_input
