#include "polykit/Log.h"

#include <mutex>
#include <string>

namespace orb::geometry::log {

namespace {
std::mutex& outputMutex() {
  static std::mutex m;
  return m;
}
}  // namespace

void printMsg(std::ostream& stream, const QVXString& message) {
  // The whole line goes out in one write under one lock, so lines of different threads never mix.
  std::string line;
  line.reserve(message.length() + 1);
  line += message.toStdString();
  line += '\n';
  std::lock_guard<std::mutex> lock(outputMutex());
  stream.write(line.data(), static_cast<std::streamsize>(line.size()));
  stream.flush();
}

}  // namespace orb::geometry::log
