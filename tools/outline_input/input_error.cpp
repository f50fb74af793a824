#include "outline_input/input_error.h"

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
  if (where.line > 0) return file + ":" + position + ": " + message;
  return file + ": " + position + ": " + message;
}

}  // namespace

std::string FormatLocation(const InputLocation& where) {
  if (where.line > 0) {
    std::string text = std::to_string(where.line);
    if (where.column > 0) text += ":" + std::to_string(where.column);
    return text;
  }
  if (!where.jsonPath.empty()) return "at " + where.jsonPath;
  if (where.offset >= 0) return "byte " + std::to_string(where.offset);
  return {};
}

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
  const std::streamoff size = in ? static_cast<std::streamoff>(in.tellg()) : -1;
  in.seekg(0, std::ios::beg);
  if (size > 0 && in) {
    bytes.resize(static_cast<size_t>(size));
    in.read(bytes.data(), size);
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

}  // namespace outline_input
