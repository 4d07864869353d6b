#pragma once

#include <QString>

// Whether joining the group of a serial device would give this user access to it: the group may
// read and write the device, it is not the administrators' group, and the user has no access yet
// (by a group of this session or by an access control list). Empty when joining would not help;
// otherwise the group's name.
QString group_that_would_give_access(const QString& device);

// The decision itself, on facts gathered from the system.
struct DeviceAccessFacts {
    bool exists = false;
    bool group_can_read_write = false;
    bool group_is_root = false;
    bool user_has_access = false;  // by owner, group, other or ACL, as the system answers
    bool user_in_group = false;    // the group is one of this session's groups
};
bool joining_group_would_help(const DeviceAccessFacts& facts);
