/*
 * Works out which group a user would have to join to use a device. group_that_would_give_access()
 * gathers facts about the resolved path and the session, joining_group_would_help() decides on
 * them, and an empty string means no advice.
 */
#include "platform/device_access.h"

#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>
#endif

bool joining_group_would_help(const DeviceAccessFacts& facts) {
    return facts.exists && facts.group_can_read_write && !facts.group_is_root && !facts.user_has_access &&
           !facts.user_in_group;
}

QString group_that_would_give_access(const QString& device) {
#ifdef Q_OS_UNIX
    const QString target = QFileInfo(device).canonicalFilePath();
    if (target.isEmpty()) return QString();
    const QByteArray path = QFile::encodeName(target);
    struct stat info {};
    if (::stat(path.constData(), &info) != 0) return QString();

    DeviceAccessFacts facts;
    facts.exists = true;
    facts.group_can_read_write = (info.st_mode & S_IRGRP) && (info.st_mode & S_IWGRP);
    facts.group_is_root = info.st_gid == 0;
    facts.user_has_access = ::access(path.constData(), R_OK | W_OK) == 0;
    // Size 0 asks for the count alone; a list whose second count differs is ignored.
    const int count = ::getgroups(0, nullptr);
    std::vector<gid_t> groups(size_t(qMax(count, 0)));
    if (count > 0 && ::getgroups(count, groups.data()) == count) {
        for (gid_t gid : groups) facts.user_in_group = facts.user_in_group || gid == info.st_gid;
    }
    // POSIX lets getgroups() leave out the effective group, so it is compared separately.
    facts.user_in_group = facts.user_in_group || ::getegid() == info.st_gid;
    if (!joining_group_would_help(facts)) return QString();
    const struct group* entry = ::getgrgid(info.st_gid);
    // A group without a database entry is reported by its number.
    return entry ? QString::fromLocal8Bit(entry->gr_name) : QString::number(info.st_gid);
#else
    Q_UNUSED(device);
    return QString();
#endif
}
