/*
 * Feeds joining_group_would_help a table of made-up facts about a device, then asks
 * group_that_would_give_access about real paths in a temporary folder. The table needs no real
 * device, so root ownership and ACL access can be covered without privileges. Its columns are
 * fetched by name, so each name added in joining_helps_data must match a QFETCH variable in
 * joining_helps and a field set in the facts.
 */
#include <QTemporaryDir>
#include <QtTest>

#include "platform/device_access.h"

// The group advice is given only where joining the device's group would give access.
class TestDeviceAccess : public QObject {
    Q_OBJECT

private slots:
    void joining_helps_data() {
        QTest::addColumn<bool>("exists");
        QTest::addColumn<bool>("group_rw");
        QTest::addColumn<bool>("root_group");
        QTest::addColumn<bool>("has_access");
        QTest::addColumn<bool>("in_group");
        QTest::addColumn<bool>("helps");
        QTest::newRow("crw-rw---- root:dialout, not a member")
            << true << true << false << false << false << true;
        QTest::newRow("crw------- root:root") << true << false << true << false << false << false;
        QTest::newRow("crw-rw---- root:root") << true << true << true << false << false << false;
        // The group can read but not write, and reading alone does not count as access.
        QTest::newRow("crw-r----- root:dialout") << true << false << false << false << false << false;
        QTest::newRow("already a member") << true << true << false << false << true << false;
        // Group rights and non-membership match the first row; has_access alone turns the answer
        // to false.
        QTest::newRow("access by an ACL") << true << true << false << true << false << false;
        QTest::newRow("no such device") << false << true << false << false << false << false;
    }
    void joining_helps() {
        QFETCH(bool, exists);
        QFETCH(bool, group_rw);
        QFETCH(bool, root_group);
        QFETCH(bool, has_access);
        QFETCH(bool, in_group);
        QFETCH(bool, helps);
        DeviceAccessFacts facts;
        facts.exists = exists;
        facts.group_can_read_write = group_rw;
        facts.group_is_root = root_group;
        facts.user_has_access = has_access;
        facts.user_in_group = in_group;
        QCOMPARE(joining_group_would_help(facts), helps);
    }

    void a_device_the_user_can_open_or_that_is_missing_gets_no_advice() {
        QTemporaryDir dir;
        const QString device = dir.filePath(QStringLiteral("tty"));
        QVERIFY(QFile(device).open(QIODevice::WriteOnly));
        // The group gets read and write too, so missing group rights cannot be the reason for the
        // empty answer below.
        QFile::setPermissions(device,
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::WriteGroup);
        // The owner may read and write it: no group would add anything.
        QCOMPARE(group_that_would_give_access(device), QString());
        QCOMPARE(group_that_would_give_access(dir.filePath(QStringLiteral("gone"))), QString());
    }
};

QTEST_MAIN(TestDeviceAccess)
#include "test_device_access.moc"
