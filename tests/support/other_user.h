#ifndef KELVO_TESTS_SUPPORT_OTHER_USER_H
#define KELVO_TESTS_SUPPORT_OTHER_USER_H

#include <string>

// Runs of the program as the unprivileged user "nobody" (uid and gid
// 65534), for the cases that permissions must bind: they bind no
// superuser, so a test run as one gives itself up in the child. That user
// may reach neither the checkout nor $TMPDIR, so such a case runs a copy
// of the program from a folder every user may enter.

const unsigned nobody = 65534;

// True when this process can give itself up to nobody (tried in a child).
bool Can_Become_Nobody();

// In a child: a superuser gives itself up to nobody, with no other group,
// or ends the child with status 126; any other user stays itself.
void Become_Nobody_If_Superuser();

// A new folder under /tmp that every user may enter and read (0755),
// holding a copy of the program as `kelvo`; it goes with everything in it.
struct reachableCopy {
    reachableCopy();
    ~reachableCopy();
    reachableCopy(const reachableCopy&) = delete;
    reachableCopy& operator=(const reachableCopy&) = delete;

    std::string path;
    std::string program;  // path + "/kelvo"
};

#endif
