// Loading a project of 1 MiB, the largest the program reads: many sections, long lines, and the
// [CV] section the load needs at the very end. Prints the median and the spread of 10 loads.
// Target: median under 50 ms. Prints figures only; never fails on a time.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>
#include <algorithm>
#include <vector>

#include "project/project_file.h"

namespace {
constexpr int kRuns = 10;

QByteArray large_project() {
    ProjectBytes bytes{};
    for (int i = 0; i < kProjectBytes; ++i) bytes[size_t(i)] = quint8(i * 11);
    QByteArray cv = project_file_text(QStringLiteral("Quillon V1.01a"), bytes);
    const qsizetype cv_at = cv.indexOf("[CV]");
    QByteArray file = cv.left(cv_at);  // [Qo-Kest] first, [CV] last
    int section = 0;
    while (file.size() + (cv.size() - cv_at) + 4096 < kProjectMaxBytes) {
        file += "[NOTES" + QByteArray::number(section++) + "]\r\n";
        for (int k = 0; k < 8; ++k)
            file +=
                "KEY" + QByteArray::number(k) + "=" + QByteArray(400 + 37 * k, char('a' + k % 26)) + "\r\n";
        file += "LINE=" + QByteArray(20, 'z') + "\r\n";
    }
    file += QByteArray(kProjectMaxBytes - file.size() - (cv.size() - cv_at) - 2, ';') + "\r\n";
    file += cv.mid(cv_at);
    return file;
}
}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("large.qo-kest"));
    const QByteArray content = large_project();
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size()) return 1;
    file.close();

    std::vector<double> ms;
    ProjectVersion outcome = ProjectVersion::Missing;
    ProjectBytes read{};
    for (int run = 0; run < kRuns; ++run) {
        QElapsedTimer timer;
        timer.start();
        outcome = project_file_read(path, read);
        ms.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    const bool right = outcome == ProjectVersion::Ok && read[20] == quint8(20 * 11);
    out << "project load of " << content.size() << " bytes (" << (right ? "read correctly" : "READ WRONG")
        << "), " << kRuns << " runs: median " << QString::number((ms[4] + ms[5]) / 2, 'f', 2) << " ms, min "
        << QString::number(ms.front(), 'f', 2) << " ms, max " << QString::number(ms.back(), 'f', 2)
        << " ms; target: median < 50 ms\n";
    return right ? 0 : 1;
}
