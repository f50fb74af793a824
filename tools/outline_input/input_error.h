// The one exception type every reader throws: which file, where in it, and a
// one-line message, so that a command-line tool can print a single line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace outline_input {

// Where in the input a fault was found. Fields that do not apply keep their
// "unknown" value; readers fill what their parser can tell.
struct InputLocation {
  int line = 0;             // 1-based text line, 0 when unknown
  int column = 0;           // 1-based column on that line, 0 when unknown
  std::int64_t offset = -1; // byte offset in the file, -1 when unknown
  std::string jsonPath;     // e.g. "$.features[2].geometry.coordinates[0][3]", empty when unknown
};

// what() reads "file:line:column: message", "file: at $.path: message",
// "file: byte N: message" or "file: message", whichever applies.
class InputError : public std::runtime_error {
 public:
  InputError(std::string file, InputLocation where, std::string message);

  const std::string& file() const { return file_; }
  const InputLocation& where() const { return where_; }
  const std::string& message() const { return message_; }

 private:
  std::string file_;
  InputLocation where_;
  std::string message_;
};

// Formats the position part of what(), empty when nothing is known.
std::string FormatLocation(const InputLocation& where);

// Reads a whole file as bytes; throws InputError naming the file when it
// cannot be opened or read.
std::string ReadWholeFile(const std::string& path);

// Calls work(i) for every i in [0, count), in any order and on any threads,
// and returns when all are done.
using ParallelLoop = std::function<void(std::size_t count, const std::function<void(std::size_t)>& work)>;

// A whole file's bytes, in a buffer that was not cleared before the read.
struct FileBytes {
  std::unique_ptr<char[]> bytes;
  std::size_t size = 0;
};

// A large regular file read by several threads at once, each a range of it
// through pread into a buffer that is not cleared first, so that the copies
// out of the page cache and the faults of the fresh buffer are shared out.
// Anything unusual (not a regular file, a failed or short read, a size that
// changed meanwhile) answers nothing, and the file is read as any other,
// which then gives the message.
std::optional<FileBytes> ReadFileInParallel(const std::string& path, const ParallelLoop& loop);

}  // namespace outline_input
