// Permissions bind every user but root, who reads and writes past them. A
// case about permissions runs as whoever runs the tests when that is an
// ordinary user, and when it is root, in a child process that has given root
// up for an ordinary user's ids: the machine that gates the branch runs as
// root, and a case it never ran could never fail there.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>

// nobody and nogroup: an ordinary user every system has, owner of nothing.
constexpr uid_t kOrdinaryUid = 65534;
constexpr gid_t kOrdinaryGid = 65534;

// Runs case_body as an ordinary user. Run as root, `folder` and everything in
// it first become that user's, so the case may make, change and remove files
// there; the folder must sit where any user can reach it (the system's
// temporary folder does; a folder under root's home does not). The child's
// failures are printed as they happen and fail the calling test. A system
// where root cannot take those ids skips the test, saying why.
void as_ordinary_user(const std::string& folder, const std::function<void()>& case_body);
