// What is kept for the caller alone: the login and the seller's buyer list
// live in folders and files that nobody else may read, whatever the umask.
// Part of the file layer (disk_interface.h): plain functions, safe on any
// thread; private_files-posix.cc implements them on POSIX systems.
#ifndef MORVELLIN_LOOKUP_PRIVATE_FILES_H_
#define MORVELLIN_LOOKUP_PRIVATE_FILES_H_

#include <string>

namespace morvellin {

// Makes the folder at `path`, with its missing parents, for the caller alone
// (mode 0700, as browsers keep their profiles), and takes every right of
// group and others from an existing one. A symbolic link is followed (a
// folder moved to another disk is linked from its usual place) and the owner
// is checked on the folder it leads to: another user's folder is refused,
// left as it is, for that user could read what is kept in it. False with
// `err` set: "cannot make PATH: reason" when it cannot be made, "cannot use
// PATH: reason" when it is another user's or cannot be narrowed.
bool MakePrivateFolder(const std::string& path, std::string* err);

// Whether a file can be made in the folder at `path`, made first with its
// missing parents (mode 0700) when missing. Rights alone do not tell: root
// writes a read-only folder, and a read-only file system refuses everyone.
// The probe it makes is removed.
bool FolderCanBeWritten(const std::string& path);

// Makes the file at `path` for the caller alone before a program that would
// make it wider opens it (SQLite makes a new database with the umask's rights
// and gives the files it keeps beside one the database's rights): a missing
// file is made empty with mode 0600, never through a symbolic link or a name
// another process took meanwhile; an existing regular file is narrowed as
// NarrowFileToOwner does. A symbolic link, or something that is no regular
// file, is refused with the reason. False with `err` set ("cannot open PATH:
// reason").
bool MakePrivateFile(const std::string& path, std::string* err);

// Takes every right of group and others from the existing regular file at
// `path`, by its name, without following a symbolic link and without opening
// it: closing any descriptor of a file drops every POSIX lock that this
// process holds on it, such as SQLite's on a database it has open. False
// with `err` set ("cannot open PATH: reason") when it is missing, a link or
// no regular file, or cannot be narrowed.
bool NarrowFileToOwner(const std::string& path, std::string* err);

}  // namespace morvellin

#endif  // MORVELLIN_LOOKUP_PRIVATE_FILES_H_
