// A FUSE file system whose daemon reads some requests and never answers
// them, as a file server does that went away after taking a request: the
// kernel has handed the request over, so a process waiting for it waits
// uninterruptibly, SIGKILL or not, until the connection ends.
//
//   hung_fs MOUNTPOINT LOG
//
// Every name is there. Looking up a name with "stuck" in it is never
// answered; looking up one with "slow" in it is answered only when the
// process waiting for it is interrupted by a signal, as a server does that
// honours interrupts (with EINTR, so that the signal takes its course).
// Each such lookup is written to LOG when taken, a line "lookup PATH". Any
// other name with a dot in it is a regular file of kFileBytes bytes; any
// other name is a directory that holds one such file, "msg.1". The daemon
// prints "mounted" once the mount is in place and ends at the end of its
// standard input (the test's pipe closed, or the test gone) or on SIGTERM:
// it closes the connection, which fails the requests it left unanswered,
// and unmounts lazily.
#define FUSE_USE_VERSION 31

#include <fcntl.h>
#include <fuse3/fuse_lowlevel.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr off_t kFileBytes = 4096;
constexpr double kForever = 3600;  // how long the kernel may keep an answer

// The names met so far: inode i is paths[i - 1], the root "" (inode 1).
struct Tree {
  std::vector<std::string> paths;
  int log;
};

Tree& TreeOf(fuse_req_t request) { return *static_cast<Tree*>(fuse_req_userdata(request)); }

fuse_ino_t InodeOf(Tree& tree, const std::string& path) {
  for (std::size_t i = 0; i < tree.paths.size(); ++i) {
    if (tree.paths[i] == path) return i + 1;
  }
  tree.paths.push_back(path);
  return tree.paths.size();
}

// The inode's path; nullptr for one never handed out.
const std::string* PathOf(const Tree& tree, fuse_ino_t inode) {
  return inode >= 1 && inode <= tree.paths.size() ? &tree.paths[inode - 1] : nullptr;
}

bool IsFile(const std::string& path) {
  return path.find('.', path.rfind('/') + 1) != std::string::npos;
}

struct stat AttributesOf(const std::string& path, fuse_ino_t inode) {
  struct stat attributes {};
  attributes.st_ino = inode;
  attributes.st_uid = getuid();
  attributes.st_gid = getgid();
  if (IsFile(path)) {
    attributes.st_mode = S_IFREG | 0644;
    attributes.st_nlink = 1;
    attributes.st_size = kFileBytes;
  } else {
    attributes.st_mode = S_IFDIR | 0755;
    attributes.st_nlink = 2;
  }
  return attributes;
}

void AnswerInterrupted(fuse_req_t request, void*) { fuse_reply_err(request, EINTR); }

void Lookup(fuse_req_t request, fuse_ino_t parent, const char* name) {
  Tree& tree = TreeOf(request);
  const std::string* directory = PathOf(tree, parent);
  if (directory == nullptr) {
    fuse_reply_err(request, ENOENT);
    return;
  }
  const std::string path = *directory + "/" + name;
  const bool stuck = path.find("stuck") != std::string::npos;
  if (stuck || path.find("slow") != std::string::npos) {
    const std::string line = "lookup " + path + "\n";
    if (write(tree.log, line.data(), line.size()) < 0) std::perror("hung_fs: log");
    if (!stuck) fuse_req_interrupt_func(request, AnswerInterrupted, nullptr);
    return;  // taken, and left unanswered
  }
  fuse_entry_param entry{};
  entry.ino = InodeOf(tree, path);
  entry.attr = AttributesOf(path, entry.ino);
  entry.attr_timeout = kForever;
  entry.entry_timeout = kForever;
  fuse_reply_entry(request, &entry);
}

void GetAttributes(fuse_req_t request, fuse_ino_t inode, fuse_file_info*) {
  const std::string* path = PathOf(TreeOf(request), inode);
  if (path == nullptr) {
    fuse_reply_err(request, ENOENT);
    return;
  }
  const struct stat attributes = AttributesOf(*path, inode);
  fuse_reply_attr(request, &attributes, kForever);
}

void Open(fuse_req_t request, fuse_ino_t, fuse_file_info* file) { fuse_reply_open(request, file); }

void Read(fuse_req_t request, fuse_ino_t, std::size_t size, off_t offset, fuse_file_info*) {
  static const std::vector<char> bytes(kFileBytes, 'x');
  const std::size_t at = offset < kFileBytes ? static_cast<std::size_t>(offset) : bytes.size();
  const std::size_t left = bytes.size() - at;
  fuse_reply_buf(request, bytes.data() + at, size < left ? size : left);
}

void ReadDirectory(fuse_req_t request, fuse_ino_t inode, std::size_t size, off_t offset,
                   fuse_file_info*) {
  Tree& tree = TreeOf(request);
  const std::string* path = PathOf(tree, inode);
  if (path == nullptr || IsFile(*path)) {
    fuse_reply_err(request, path == nullptr ? ENOENT : ENOTDIR);
    return;
  }
  const char* names[] = {".", "..", "msg.1"};
  std::vector<char> listing(size);
  std::size_t used = 0;
  for (off_t i = offset; i < 3; ++i) {
    const std::string entryPath = *path + "/" + names[i];
    struct stat attributes = AttributesOf(entryPath, i < 2 ? inode : InodeOf(tree, entryPath));
    const std::size_t length = fuse_add_direntry(request, listing.data() + used, size - used,
                                                 names[i], &attributes, i + 1);
    if (length > size - used) break;
    used += length;
  }
  fuse_reply_buf(request, listing.data(), used);
}

// Serves requests until the session ends or standard input does.
void Serve(fuse_session* session) {
  fuse_buf buffer{};
  pollfd watched[] = {{fuse_session_fd(session), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
  while (!fuse_session_exited(session)) {
    if (poll(watched, 2, -1) < 0) {
      if (errno == EINTR) continue;  // SIGTERM: the loop's test ends it
      break;
    }
    if (watched[1].revents != 0) {
      char ignored[64];
      if (read(STDIN_FILENO, ignored, sizeof ignored) <= 0) break;
    }
    if (watched[0].revents != 0) {
      const int received = fuse_session_receive_buf(session, &buffer);
      if (received == -EINTR) continue;
      if (received <= 0) break;  // unmounted
      fuse_session_process_buf(session, &buffer);
    }
  }
  std::free(buffer.mem);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    (void)std::fputs("usage: hung_fs MOUNTPOINT LOG\n", stderr);
    return 2;
  }
  Tree tree{{""}, open(argv[2], O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644)};
  if (tree.log < 0) {
    std::perror(argv[2]);
    return 1;
  }
  // Root's mount lets every user in, as a worker may measure as any.
  char name[] = "hung_fs";
  char options[] = "-oallow_other,fsname=hung_fs";
  char ownOptions[] = "-ofsname=hung_fs";
  char* arguments[] = {name, geteuid() == 0 ? options : ownOptions};
  fuse_args parsed = FUSE_ARGS_INIT(2, arguments);
  fuse_lowlevel_ops operations{};
  operations.lookup = Lookup;
  operations.getattr = GetAttributes;
  operations.open = Open;
  operations.opendir = Open;
  operations.read = Read;
  operations.readdir = ReadDirectory;
  fuse_session* session = fuse_session_new(&parsed, &operations, sizeof operations, &tree);
  if (session == nullptr) return 1;
  if (fuse_set_signal_handlers(session) != 0 || fuse_session_mount(session, argv[1]) != 0) {
    fuse_session_destroy(session);
    return 1;
  }
  // The tests wait for this line, and fail by themselves where it never comes.
  std::puts("mounted");
  (void)std::fflush(stdout);
  Serve(session);
  fuse_remove_signal_handlers(session);
  fuse_session_unmount(session);
  fuse_session_destroy(session);
  return 0;
}
