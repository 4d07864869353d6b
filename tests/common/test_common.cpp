/*
 * Checks the small text helpers for numbers, decimal points, paths and the program version. Each
 * slot ending in _data fills a table, and QtTest runs the slot of the same name without that
 * ending once per row, where QFETCH reads the columns by name. The version check has no table and
 * runs once.
 */
#include <QElapsedTimer>
#include <QTimer>
#include <QtTest>

#include "common/number_text.h"
#include "common/path_parts.h"
#include "common/program_version.h"

class TestCommon : public QObject {
    Q_OBJECT
private slots:
    void number_from_text_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("number");
        QTest::addColumn<qint64>("whole");
        QTest::newRow("plain") << "42" << 42.0 << qint64(42);
        QTest::newRow("leading blanks and tabs") << " \t 17" << 17.0 << qint64(17);
        QTest::newRow("sign") << "-3" << -3.0 << qint64(-3);
        QTest::newRow("plus sign") << "+8" << 8.0 << qint64(8);
        // A tie goes to the even neighbour: 6.5 gives 6, 7.5 gives 8 and 2.5 gives 2. Rounding
        // halves up would give 7 and 3, so the rows tell the two apart.
        QTest::newRow("half to even down") << "6.5" << 6.5 << qint64(6);
        QTest::newRow("half to even up") << "7.5" << 7.5 << qint64(8);
        QTest::newRow("two and a half") << "2.5" << 2.5 << qint64(2);
        QTest::newRow("trailing text") << "12abc" << 12.0 << qint64(12);
        QTest::newRow("no number") << "abc" << 0.0 << qint64(0);
        QTest::newRow("empty") << "" << 0.0 << qint64(0);
        // Reading stops at the second point with 1.5, and the whole number then rounds that tie to
        // the even 2.
        QTest::newRow("second point stops") << "1.5.3" << 1.5 << qint64(2);
        // Only a point separates decimals here, so 1,5 reads as 1.
        QTest::newRow("comma stops") << "1,5" << 1.0 << qint64(1);
        QTest::newRow("blank inside stops") << "1 2" << 1.0 << qint64(1);
    }
    void number_from_text() {
        QFETCH(QString, text);
        QFETCH(double, number);
        QFETCH(qint64, whole);
        // The :: reaches the free function; the plain name would find this slot itself.
        QCOMPARE(::number_from_text(text), number);
        QCOMPARE(whole_number_from_text(text), whole);
    }

    void normalise_decimal_point_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("normalised");
        QTest::newRow("empty") << ""
                               << "0";
        QTest::newRow("comma") << "1,500"
                               << "1.500";
        QTest::newRow("point") << "2.25"
                               << "2.25";
    }
    void normalise_decimal_point() {
        QFETCH(QString, text);
        QFETCH(QString, normalised);
        // The function changes its argument in place, so it gets a copy and the fetched text stays
        // as it was.
        QString copy = text;
        QCOMPARE(::normalise_decimal_point(copy), normalised);
        QCOMPARE(copy, normalised);  // the caller's text itself changes
    }

    void path_parts_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("folder");
        // The folder keeps its closing slash, so folder plus file gives the path again.
        QTest::newRow("full") << "/home/a/b.qo-kest"
                              << "b.qo-kest"
                              << "/home/a/";
        QTest::newRow("bare name") << "b.qo-kest"
                                   << "b.qo-kest"
                                   << "";
        QTest::newRow("folder only") << "/tmp/"
                                     << ""
                                     << "/tmp/";
    }
    void path_parts() {
        QFETCH(QString, path);
        QFETCH(QString, file);
        QFETCH(QString, folder);
        QCOMPARE(file_name_part(path), file);
        QCOMPARE(folder_part(path), folder);
    }

    void version_texts() {
        ProgramVersion v;
        QCOMPARE(v.text(), QStringLiteral("V1.01a"));
        QCOMPARE(version_caption(v), QStringLiteral("Quillon V1.01a"));
        // The number goes in without padding before the closing 1a, so 12 gives V1.121a.
        v.minor = 12;
        QCOMPARE(v.text(), QStringLiteral("V1.121a"));
    }
};

QTEST_MAIN(TestCommon)
#include "test_common.moc"
