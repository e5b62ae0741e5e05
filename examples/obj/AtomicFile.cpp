#include "obj/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace orb::obj {

namespace {

std::string cause() { return std::strerror(errno); }

bool fail(std::string* err, const std::string& message) {
  if (err) *err = message;
  return false;
}

// The folder part of a path: "." for a bare name, "/" for a name in the root folder.
std::string folderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// The file that writing `target` replaces: a symbolic link is followed to the file it names (a
// dangling link is replaced itself).
std::string resolveTarget(const std::string& target) {
  struct stat st;
  if (lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return target;
  char* resolved = realpath(target.c_str(), nullptr);
  if (!resolved) return target;
  std::string out(resolved);
  std::free(resolved);
  return out;
}

// The process's file creation mask (read by setting it and setting it back).
mode_t currentUmask() {
  const mode_t mask = umask(022);
  umask(mask);
  return mask;
}

}  // namespace

AtomicFile::~AtomicFile() { discard(); }

bool AtomicFile::failAndDiscard(std::string* err, const std::string& message) {
  discard();
  return fail(err, message);
}

bool AtomicFile::open(const std::string& target, std::string* err) {
  if (m_fd >= 0) {
    if (err) *err = "Cannot write file '" + target + "': another file is still open";
    return false;
  }
  m_target = resolveTarget(target);
  const std::string head = "Cannot write file '" + target + "': ";

  mode_t mode = 0666 & ~currentUmask();
  struct stat st;
  if (stat(m_target.c_str(), &st) == 0) {
    if (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) {
      // A device or a pipe (such as /dev/null) cannot be replaced: it is written directly.
      const int fd = ::open(m_target.c_str(), O_WRONLY | O_CLOEXEC);
      if (fd < 0) {
        if (err) *err = head + cause();
        return false;
      }
      m_fd = fd;
      m_temp.clear();
      return true;
    }
    if (!S_ISREG(st.st_mode)) {
      if (err) *err = head + "it exists and is neither a regular file nor a device";
      return false;
    }
    mode = st.st_mode & 07777;
  } else if (errno != ENOENT) {
    if (err) *err = head + cause();
    return false;
  }

  const std::string folder = folderOf(m_target);
  std::string pattern = folder + (folder.back() == '/' ? "" : "/") + ".orbuv-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) {
    if (err) *err = head + "cannot create a temporary file in folder '" + folder + "': " + cause();
    return false;
  }
  m_fd = fd;
  m_temp.assign(name.data());
  // mkostemp creates the file for its owner only; the result gets the mode the target would have.
  (void)fchmod(m_fd, mode);
  return true;
}

bool AtomicFile::write(const char* data, std::size_t size, std::string* err) {
  if (m_fd < 0) {
    if (err) *err = "Cannot write file '" + m_target + "': no file is open";
    return false;
  }
  while (size > 0) {
    const ssize_t n = ::write(m_fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return failAndDiscard(err, "Cannot write file '" + m_target + "': " + cause());
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool AtomicFile::commit(std::string* err) {
  if (m_fd < 0) {
    if (err) *err = "Cannot write file '" + m_target + "': no file is open";
    return false;
  }
  const std::string head = "Cannot write file '" + m_target + "': ";
  if (m_temp.empty()) {
    // A device or a pipe, written directly: closing it is all that is left.
    const int fd = m_fd;
    m_fd = -1;
    if (close(fd) != 0) return fail(err, head + cause());
    return true;
  }
  if (fsync(m_fd) != 0) return failAndDiscard(err, head + cause());
  const int fd = m_fd;
  m_fd = -1;
  if (close(fd) != 0) {
    const std::string message = head + cause();
    unlink(m_temp.c_str());
    return fail(err, message);
  }
  if (rename(m_temp.c_str(), m_target.c_str()) != 0) {
    const std::string message = head + "cannot rename '" + m_temp + "' over it: " + cause();
    unlink(m_temp.c_str());
    return fail(err, message);
  }
  // Make the rename itself durable; a folder that cannot be synced does not undo the write.
  const int dir = ::open(folderOf(m_target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    (void)fsync(dir);
    close(dir);
  }
  return true;
}

void AtomicFile::discard() {
  if (m_fd < 0) return;
  close(m_fd);
  m_fd = -1;
  if (!m_temp.empty()) unlink(m_temp.c_str());
}

}  // namespace orb::obj
