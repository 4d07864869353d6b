/*
 * Builds small folder trees under a temporary root and checks which folder data_folder picks when
 * it is given the "bin" folder of each tree. A row lists the files to create and the expected
 * folder relative to the root, so one test body serves all layouts.
 */
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "project/program_folders.h"

// Where the program finds its language files: beside the executable (build tree, copied folder)
// or, installed, in ../share/quillon.
class TestDataFolder : public QObject {
    Q_OBJECT
private slots:
    void data_folder_data() {
        QTest::addColumn<QStringList>("files");  // created under the temporary root
        QTest::addColumn<QString>("expected");   // relative to the root
        QTest::newRow("installed") << QStringList{"share/quillon/English.lang", "bin/quillon"}
                                   << "share/quillon";
        QTest::newRow("installed, no language file yet")
            << QStringList{"share/quillon/quillon.ini", "bin/quillon"} << "share/quillon";
        // Both places hold a language file here, and the one beside the executable wins.
        QTest::newRow("program folder with its language files")
            << QStringList{"bin/English.lang", "share/quillon/English.lang"} << "bin";
        QTest::newRow("neither: the executable's folder") << QStringList{"bin/quillon"} << "bin";
        QTest::newRow("another program's share folder")
            << QStringList{"share/other/English.lang", "bin/quillon"} << "bin";
    }
    void data_folder() {
        QFETCH(QStringList, files);
        QFETCH(QString, expected);
        QTemporaryDir root;
        for (const QString& name : files) {
            // The files stay empty: their names and places alone make up each layout.
            QVERIFY(QDir().mkpath(QFileInfo(root.filePath(name)).path()));
            QFile file(root.filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        // The leading :: is needed, as the test method of the same name would otherwise hide the
        // free function.
        QCOMPARE(::data_folder(root.filePath("bin")), QDir::cleanPath(root.filePath(expected)));
    }
};

QTEST_GUILESS_MAIN(TestDataFolder)
#include "test_data_folder.moc"
