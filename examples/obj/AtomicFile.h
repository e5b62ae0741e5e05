#pragma once

#include <cstddef>
#include <string>

namespace orb::obj {

// Writes a file so that its target ends either with the complete new content or as it was: the
// content goes to a temporary file in the target's folder (so that the final rename stays on one file
// system), which is flushed to the disk, closed and only then renamed over the target. A failure at
// any stage, or destruction before commit, removes the temporary file and leaves the target
// untouched. The target's permissions are kept (a new target gets 0666 less the umask). A target that
// is a symbolic link is resolved, so the file it names is replaced and the link stays. A target that
// is a device or a pipe (such as /dev/null) cannot be replaced and is written directly, without a
// temporary file. Every message names the path and the system's cause (strerror). Not copyable; not
// thread-safe.
class AtomicFile {
 public:
  AtomicFile() = default;
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;
  ~AtomicFile();  // discard()

  // Creates the temporary file for `target` (opens a device or pipe). False with a message in *err
  // when the target is a folder, the folder does not exist or cannot be written, or a file is already
  // open.
  bool open(const std::string& target, std::string* err);
  // Appends `size` bytes. False with a message (such as a full disk or a file size limit) when they
  // cannot all be written; the temporary file is then removed.
  bool write(const char* data, std::size_t size, std::string* err);
  // Flushes the content to the disk, closes and renames the temporary file over the target. False
  // with a message when any of these fails; the temporary file is then removed.
  bool commit(std::string* err);
  // Removes the temporary file; does nothing when none is open.
  void discard();

  // The temporary file's path (empty before the first open and for a device). Its characters stay valid and
  // unchanged until the next open or the destruction, so a signal handler may remove the file by this name;
  // after commit or discard no file of this run has it.
  const std::string& tempPath() const { return m_temp; }

 private:
  bool failAndDiscard(std::string* err, const std::string& message);

  std::string m_target;  // the resolved target
  std::string m_temp;
  int m_fd = -1;
};

}  // namespace orb::obj
