// The file layer: bounded reads of regular files only; a file replaced whole,
// the old one or the whole new one, with its mode, owner and group; symbolic
// links followed as the kernel lets the caller follow them; a file the caller
// could not replace found before anything is written; folders and files
// kept for the caller alone.
#include "lookup/disk_interface.h"
#include "lookup/private_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <string>
#include <tuple>

#include "tests/support/temp_folder.h"

namespace morvellin {
namespace {

using testing::ReadFile;
using testing::TempFolder;

// Another user and group than root's, for the cases that need one.
constexpr uid_t kOtherUser = 65534;
constexpr gid_t kOtherGroup = 65534;

struct stat StatOf(const std::string& path) {
  struct stat info{};
  EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
  return info;
}

// Runs `body` in a child process, as `uid` when it is given, and gives its
// exit status; the child's own failures count as 99.
int InChild(const std::function<int()>& body, uid_t uid = static_cast<uid_t>(-1)) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (uid != static_cast<uid_t>(-1) && (setgid(kOtherGroup) != 0 || setuid(uid) != 0)) {
      _exit(99);
    }
    _exit(body());
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 99;
}

std::string Replaced(const std::string& path, std::string_view bytes) {
  std::string err;
  return ReplaceFile(path, bytes, &err) ? "" : err;
}

TEST(ReadableFileTest, ReadsRegularFilesWithinTheBound) {
  TempFolder folder;
  const std::string file = folder.WriteFile("names.txt", std::string("a\0b", 3));
  const std::string link = folder / "link";
  ASSERT_EQ(symlink(file.c_str(), link.c_str()), 0);
  for (const std::string& path : {file, link}) {
    Bytes bytes = "old";
    std::string err;
    EXPECT_TRUE(ReadFileBytes(path, 3, &bytes, &err)) << err;
    EXPECT_EQ(bytes, std::string("a\0b", 3));
  }
}

TEST(ReadableFileTest, RefusesWhatIsNotARegularFileOrTooLarge) {
  TempFolder folder;
  const std::string fifo = folder / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string fifo_link = folder / "fifo-link";
  ASSERT_EQ(symlink(fifo.c_str(), fifo_link.c_str()), 0);
  const std::string big = folder.WriteFile("big.txt", std::string(70000, 'x'));
  struct Case {
    std::string path;
    size_t max_bytes;
    std::string message;
  } cases[] = {
      // A FIFO without a writer would block an open for reading.
      {fifo, 100, "not a regular file"},
      {fifo_link, 100, "not a regular file"},
      {folder.path().string(), 100, "not a regular file"},
      {"/dev/null", 100, "not a regular file"},
      {folder / "missing", 100, "No such file or directory"},
      {big, 69999, "larger than 69999 bytes"},
  };
  for (const Case& c : cases) {
    Bytes bytes = "unchanged";
    std::string err;
    EXPECT_FALSE(ReadFileBytes(c.path, c.max_bytes, &bytes, &err)) << c.path;
    EXPECT_EQ(err, "cannot read " + c.path + ": " + c.message);
    EXPECT_EQ(bytes, "unchanged");
  }
}

TEST(ReadableFileTest, StandardInputIsReadUpToTheBound) {
  for (const auto& [input, max_bytes, expected] :
       {std::tuple{"1234", 4, ""}, std::tuple{"12345", 4, "cannot read standard input: larger than 4 bytes"}}) {
    const int status = InChild([&] {
      int ends[2];
      if (pipe(ends) != 0 || write(ends[1], input, strlen(input)) < 0) return 2;
      close(ends[1]);
      dup2(ends[0], STDIN_FILENO);
      ReadableFile standard_input;
      standard_input.OpenStandardInput();
      Bytes bytes;
      std::string err;
      const bool read = standard_input.ReadAll(static_cast<size_t>(max_bytes), &bytes, &err);
      return read == (*expected == '\0') && err == expected &&
                     (!read || bytes == input)
                 ? 0
                 : 1;
    });
    EXPECT_EQ(status, 0) << input;
  }
}

TEST(FileReplaceTest, ANewFileIsMadeAsOneThatIsSimplyWritten) {
  TempFolder folder;
  const mode_t umask_was = umask(022);
  EXPECT_EQ(Replaced(folder / "new.csv", "a,b\r\n"), "");
  umask(umask_was);
  EXPECT_EQ(ReadFile(folder / "new.csv"), "a,b\r\n");
  EXPECT_EQ(StatOf(folder / "new.csv").st_mode & 07777, 0644u);
  // Nothing is left beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()),
                          std::filesystem::directory_iterator()),
            1);
}

TEST(FileReplaceTest, AnExistingFileKeepsItsModeOwnerAndGroup) {
  TempFolder folder;
  const std::string path = folder.WriteFile("table.csv", "old");
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  const bool root = geteuid() == 0;
  if (root) {
    ASSERT_EQ(chown(path.c_str(), kOtherUser, kOtherGroup), 0);
  }
  EXPECT_EQ(Replaced(path, "new"), "");
  EXPECT_EQ(ReadFile(path), "new");
  const struct stat after = StatOf(path);
  EXPECT_EQ(after.st_mode & 07777, 0640u);
  if (root) {
    // Root saving a user's file hands it back to the user.
    EXPECT_EQ(after.st_uid, kOtherUser);
    EXPECT_EQ(after.st_gid, kOtherGroup);
  }
}

// A disk that fills up halfway through: the old file stays whole, and no
// temporary file is left. RLIMIT_FSIZE makes the write fail as a full disk
// does, in a child process of its own.
TEST(FileReplaceTest, AWriteCutShortLeavesTheOldFile) {
  TempFolder folder;
  const std::string path = folder.WriteFile("table.csv", "the old table\r\n");
  const int status = InChild([&] {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit = {4096, 4096};
    setrlimit(RLIMIT_FSIZE, &limit);
    std::string err;
    const bool replaced = ReplaceFile(path, std::string(65536, 'x'), &err);
    return !replaced && err.starts_with("cannot write " + path + ": ") ? 0 : 1;
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(ReadFile(path), "the old table\r\n");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()),
                          std::filesystem::directory_iterator()),
            1);
}

// In a sticky folder that everyone may write, such as /tmp, a link is
// followed only when the caller or the folder's owner made it; elsewhere
// always. Another user's link planted there never leads a save to a file
// of the caller's, and a dangling one makes no file where it points.
TEST(FileReplaceTest, LinksAreFollowedAsTheKernelLetsTheCallerFollowThem) {
  if (geteuid() != 0) GTEST_SKIP() << "making another user's link needs root";
  struct Case {
    const char* name;
    mode_t folder_mode;
    uid_t folder_owner;
    uid_t link_owner;
    bool target_exists;
    bool followed;
  } cases[] = {
      {"own link in a shared sticky folder", 01777, 0, 0, true, true},
      {"another user's link in a shared sticky folder", 01777, 0, kOtherUser, true, false},
      {"another user's dangling link there", 01777, 0, kOtherUser, false, false},
      {"the folder owner's link there", 01777, kOtherUser, kOtherUser, true, true},
      {"another user's link in a folder that is not sticky", 0777, 0, kOtherUser, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    const std::string shared = folder / "shared";
    ASSERT_EQ(mkdir(shared.c_str(), 0700), 0);
    ASSERT_EQ(chmod(shared.c_str(), c.folder_mode), 0);
    ASSERT_EQ(chown(shared.c_str(), c.folder_owner, 0), 0);
    const std::string target = folder / "private";
    if (c.target_exists) {
      folder.WriteFile("private", "mine");
    }
    const std::string link = shared + "/cookies.txt";
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    ASSERT_EQ(lchown(link.c_str(), c.link_owner, c.link_owner), 0);

    const std::string err = Replaced(link, "written");
    if (c.followed) {
      EXPECT_EQ(err, "");
      EXPECT_EQ(ReadFile(target), "written");
      EXPECT_TRUE(S_ISLNK(StatOf(link).st_mode)) << "the link stays";
    } else {
      EXPECT_NE(err.find("another user's symbolic link"), std::string::npos) << err;
      EXPECT_EQ(std::filesystem::exists(target), c.target_exists);
      if (c.target_exists) {
        EXPECT_EQ(ReadFile(target), "mine");
      }
      std::string resolved, resolve_err;
      EXPECT_FALSE(ResolveLinks(link, &resolved, &resolve_err));
    }
  }
}

// A file the caller may write but not rename over (another user's, in a
// sticky folder) is found before any work is done; the caller's own file
// there, and any file in a folder that is not sticky, may be replaced.
TEST(FileReplaceTest, AFileTheCallerCannotReplaceIsFoundFirst) {
  if (geteuid() != 0) GTEST_SKIP() << "acting as another user needs root";
  TempFolder folder;
  ASSERT_EQ(chmod(folder.path().c_str(), 0755), 0);
  const std::string sticky = folder / "sticky";
  const std::string open_folder = folder / "open";
  for (const auto& [path, mode] : {std::pair{sticky, 01777}, std::pair{open_folder, 0777}}) {
    ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
    ASSERT_EQ(chmod(path.c_str(), static_cast<mode_t>(mode)), 0);
  }
  // Root's files, which everyone may write.
  for (const std::string& path : {sticky + "/roots.txt", open_folder + "/roots.txt"}) {
    testing::WriteFile(path, "root's");
    ASSERT_EQ(chmod(path.c_str(), 0666), 0);
  }
  auto replaceable = [](const std::string& path) {
    return [path] {
      std::string err;
      const bool ok = CheckReplaceable(path, path, &err);
      if (!ok && err.find("another user's file in a sticky folder") == std::string::npos) {
        return 2;
      }
      return ok ? 0 : 1;
    };
  };
  EXPECT_EQ(InChild(replaceable(sticky + "/roots.txt"), kOtherUser), 1);
  EXPECT_EQ(InChild(replaceable(open_folder + "/roots.txt"), kOtherUser), 0);
  EXPECT_EQ(InChild(replaceable(sticky + "/new.txt"), kOtherUser), 0);
  EXPECT_EQ(InChild(replaceable(sticky + "/roots.txt")), 0) << "root may replace any file";
}

// The usual umask, which leaves new files readable by others.
struct UsualUmask {
  mode_t before = umask(022);
  ~UsualUmask() { umask(before); }
};

// A private folder is made with its parents, narrowed when wider, followed
// through a link to the folder it names, and refused when another user owns
// it, that user's rights left as they were.
TEST(PrivateFolderTest, IsTheCallersAloneOrRefused) {
  UsualUmask usual;
  TempFolder folder;
  const std::string wide = folder / "wide";
  ASSERT_EQ(mkdir(wide.c_str(), 0755), 0);
  const std::string link_to_wide = folder / "link-to-wide";
  ASSERT_EQ(symlink(wide.c_str(), link_to_wide.c_str()), 0);
  const std::string file = folder.WriteFile("file", "");
  const std::string others = folder / "others";
  ASSERT_EQ(mkdir(others.c_str(), 0777), 0);
  ASSERT_EQ(chmod(others.c_str(), 0777), 0);
  const bool given_away = chown(others.c_str(), kOtherUser, kOtherGroup) == 0;
  const std::string link_to_others = folder / "link-to-others";
  ASSERT_EQ(symlink(others.c_str(), link_to_others.c_str()), 0);
  struct Case {
    std::string name, path;
    std::string err;          // "" when made
    std::string now_private;  // the folder that is then 0700
    bool needs_another_user = false;
  } cases[] = {
      {"missing, with its parents", folder / "share/app", "", folder / "share/app"},
      {"left readable by others", wide, "", wide},
      {"a link to the caller's folder", link_to_wide, "", wide},
      {"under a file", file + "/app", "cannot make " + file + "/app: Not a directory", ""},
      {"another user's", others, "cannot use " + others + ": it belongs to another user", "",
       true},
      {"a link to another user's", link_to_others,
       "cannot use " + link_to_others + ": it belongs to another user", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needs_another_user && !given_away) {
      std::cout << "[ SKIPPED  ] " << c.name << ": only root gives a folder away\n";
      continue;
    }
    std::string err;
    EXPECT_EQ(MakePrivateFolder(c.path, &err), c.err.empty());
    EXPECT_EQ(err, c.err);
    if (!c.now_private.empty()) {
      EXPECT_EQ(StatOf(c.now_private).st_mode & 07777, 0700u);
    }
  }
  EXPECT_EQ(StatOf(folder / "share").st_mode & 07777, 0700u) << "a parent made";
  EXPECT_TRUE(S_ISLNK(StatOf(link_to_wide).st_mode)) << "the link stays";
  EXPECT_EQ(StatOf(others).st_mode & 07777, 0777u);
}

TEST(PrivateFolderTest, CanBeWrittenWhenAProbeCanBeMadeInIt) {
  TempFolder folder;
  const std::string file = folder.WriteFile("file", "");
  const std::string read_only = folder / "read-only";
  ASSERT_EQ(mkdir(read_only.c_str(), 0500), 0);
  const auto writes = [](const std::string& path) { return FolderCanBeWritten(path); };
  EXPECT_TRUE(writes(folder.path().string()));
  EXPECT_TRUE(writes(folder / "new/data")) << "made first";
  EXPECT_TRUE(std::filesystem::is_directory(folder / "new/data"));
  EXPECT_FALSE(writes(file + "/data"));
  if (geteuid() != 0) {
    EXPECT_FALSE(writes(read_only));
  }
  // The probes are gone.
  EXPECT_TRUE(std::filesystem::is_empty(folder / "new/data"));
  EXPECT_TRUE(std::filesystem::is_empty(read_only));
}

// A private file is made 0600 whatever the umask, an existing one narrowed
// with what it holds; a link (dangling or not) and what is no regular file
// are refused with the reason, and nothing is made or changed through them.
TEST(PrivateFileTest, IsMadeOrNarrowedNeverThroughALink) {
  UsualUmask usual;
  TempFolder folder;
  const std::string wide = folder.WriteFile("wide.sqlite", "held");
  ASSERT_EQ(chmod(wide.c_str(), 0644), 0);
  const std::string others_file = folder.WriteFile("others-file", "");
  ASSERT_EQ(chmod(others_file.c_str(), 0644), 0);
  const std::string link = folder / "link.sqlite";
  ASSERT_EQ(symlink(others_file.c_str(), link.c_str()), 0);
  const std::string dangling = folder / "dangling.sqlite";
  ASSERT_EQ(symlink((folder / "nowhere").c_str(), dangling.c_str()), 0);
  const std::string fifo = folder / "fifo.sqlite";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  const std::string file = folder.WriteFile("file", "");
  struct Case {
    std::string name, path;
    std::string says;  // "" when made private
    std::string content;
  } cases[] = {
      {"missing", folder / "new.sqlite", "", ""},
      {"left readable by others", wide, "", "held"},
      {"a link", link, "it is a symbolic link", ""},
      {"a dangling link", dangling, "it is a symbolic link", ""},
      {"a FIFO", fifo, "it is not a regular file", ""},
      {"under a file", file + "/new.sqlite", "Not a directory", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string err;
    EXPECT_EQ(MakePrivateFile(c.path, &err), c.says.empty());
    if (c.says.empty()) {
      EXPECT_EQ(err, "");
      EXPECT_EQ(StatOf(c.path).st_mode & 07777, 0600u);
      EXPECT_EQ(ReadFile(c.path), c.content);
    } else {
      EXPECT_EQ(err, "cannot open " + c.path + ": " + c.says);
    }
  }
  EXPECT_EQ(StatOf(others_file).st_mode & 07777, 0644u);
  EXPECT_EQ(StatOf(fifo).st_mode & 07777, 0644u);
  EXPECT_FALSE(std::filesystem::exists(folder / "nowhere"));
  std::string err;
  EXPECT_FALSE(NarrowFileToOwner(folder / "missing", &err));
  EXPECT_EQ(err, "cannot open " + (folder / "missing") + ": No such file or directory");
  EXPECT_FALSE(std::filesystem::exists(folder / "missing")) << "narrowing makes nothing";
}

// A database that this process holds open and locked (as SQLite locks it,
// with fcntl) keeps its lock while it is narrowed: had the narrowing opened
// and closed a descriptor of it, the kernel would have dropped the lock.
TEST(PrivateFileTest, NarrowingKeepsTheLocksThisProcessHolds) {
  TempFolder folder;
  const std::string path = folder.WriteFile("runs.sqlite", "held");
  ASSERT_EQ(chmod(path.c_str(), 0644), 0);
  const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  struct flock lock{};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  ASSERT_EQ(fcntl(fd, F_SETLK, &lock), 0);

  // Another process sees the lock still held after each narrowing.
  const auto still_locked = [&] {
    return InChild([&] {
      const int child_fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
      struct flock probe{};
      probe.l_type = F_WRLCK;
      probe.l_whence = SEEK_SET;
      if (child_fd < 0 || fcntl(child_fd, F_GETLK, &probe) != 0) return 2;
      return probe.l_type == F_WRLCK ? 0 : 1;
    });
  };
  ASSERT_EQ(still_locked(), 0);
  for (auto* narrow : {&MakePrivateFile, &NarrowFileToOwner}) {
    ASSERT_EQ(chmod(path.c_str(), 0644), 0);
    std::string err;
    EXPECT_TRUE(narrow(path, &err)) << err;
    EXPECT_EQ(StatOf(path).st_mode & 07777, 0600u);
    EXPECT_EQ(still_locked(), 0);
  }
  close(fd);
}

}  // namespace
}  // namespace morvellin
