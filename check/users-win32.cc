// Windows: the spool listed in this process, without limits.
#include "check/users.h"

List<SpoolEntry> ListUsersWithin(const TimeLimits&, EachUserHead* head, Text* onDisk, Text*) {
  return ListUsers(head, onDisk);
}
