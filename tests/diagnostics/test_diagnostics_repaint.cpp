#include <QGroupBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSet>
#include <QtTest>
#include <algorithm>
#include <map>

#include "diagnostics/diagnostics_page.h"
#include "diagnostics/values/diagnostic_frame.h"
#include "diagnostics/values/diagnostic_values.h"
#include "diagnostics/values/display_format.h"

namespace F = DiagnosticFrame;

namespace {
// Counts the paint events of a widget and everything inside it.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget* root) {
        root->installEventFilter(this);
        for (QWidget* child : root->findChildren<QWidget*>()) child->installEventFilter(this);
    }
    QStringList painted;
    QSet<QObject*> widgets;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            painted << QStringLiteral("%1 %2").arg(QString::fromLatin1(watched->metaObject()->className()),
                                                   watched->objectName());
            widgets.insert(watched);
        }
        return false;
    }
};

// The widgets that show values, by name.
std::map<QString, QWidget*> value_boxes(const DiagnosticsPage& page) {
    std::map<QString, QWidget*> boxes{{"speed", page.txt_speed},
                                      {"pwm", page.txt_pwm},
                                      {"brake pwm", page.txt_bremspwm},
                                      {"motor current", page.txt_m_strom},
                                      {"firmware", page.txt_firmware},
                                      {"error code", page.txt_fehler},
                                      {"output current", page.txt_a_strom},
                                      {"road-train id", page.txt_roadtrain_id},
                                      {"data", page.txt_nautic->viewport()}};
    for (int i = 0; i < 4; ++i) boxes[QStringLiteral("servo %1").arg(i + 1)] = page.pic_servo[size_t(i)];
    for (int n = 1; n <= 16; ++n) boxes[QStringLiteral("output %1").arg(n)] = page.Shape1[size_t(n)];
    for (int i = 1; i <= 3; ++i) boxes[QStringLiteral("input %1").arg(i)] = page.Shape1[size_t(16 + i)];
    return boxes;
}

// Everything the page shows of its values.
QStringList contents(const DiagnosticsPage& page) {
    QStringList shown;
    for (const auto& [name, widget] : value_boxes(page)) {
        if (auto* edit = qobject_cast<QLineEdit*>(widget)) shown << name + QLatin1Char('=') + edit->text();
        if (auto* pic = qobject_cast<PictureBox*>(widget))
            shown << name + QLatin1Char('=') + pic->tag() + (pic->bar_drawn() ? "" : " (not drawn)");
        if (auto* shape = qobject_cast<Indicator*>(widget))
            shown << name + QLatin1Char('=') + shape->fill_color().name();
    }
    shown << page.txt_nautic->toPlainText();
    return shown;
}

// A frame whose every field differs with `k`.
QByteArray frame(int k) {
    QByteArray bytes(F::kBytes, '\0');
    bytes[0] = char(F::kPollCode);
    for (int i = 1; i < bytes.size(); ++i) bytes[i] = char(quint8(k * 7 + i * 13));
    bytes[F::kFirmware] = char('0' + k % 10);
    return bytes;
}

DiagnosticValues values(int k) {
    DisplayState state;
    state.merge(frame(k));
    return state.values();
}

// The box drawn by itself alone (no children, no background), on grey.
QImage own_painting(QWidget* widget) {
    QImage image(widget->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(90, 100, 110));
    widget->render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
    return image;
}
// The largest difference of two images of one size in any channel of any pixel.
int largest_difference(const QImage& a, const QImage& b) {
    int largest = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            largest = std::max({largest, qAbs(qRed(p) - qRed(q)), qAbs(qGreen(p) - qGreen(q)),
                                qAbs(qBlue(p) - qBlue(q)), qAbs(qAlpha(p) - qAlpha(q))});
        }
    }
    return largest;
}
}  // namespace

// The page repaints only what changed, and what it repaints looks as it did when everything was
// drawn anew.
class TestDiagnosticsRepaint : public QObject {
    Q_OBJECT

private slots:
    // A group box drawn from its stored picture looks as a group box that draws itself, also after
    // its title, state or size changed.
    void group_box_frames_data() {
        QTest::addColumn<QString>("change");
        QTest::newRow("as built") << "";
        QTest::newRow("new title") << "title";
        QTest::newRow("disabled") << "disabled";
        QTest::newRow("resized") << "resized";
        QTest::newRow("bold font") << "font";
    }
    void group_box_frames() {
        QFETCH(QString, change);
        QGroupBox page_box;
        DiagnosticsPage page(&page_box);
        page_box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page_box));
        for (QGroupBox* box : {page.fra_diagnose_motor, page.fra_diagnose_nautic, page.fra_diagnose}) {
            (void)own_painting(box);  // the first picture, before the change
            if (change == QLatin1String("title")) box->setTitle(QStringLiteral("Ganz andere Überschrift"));
            if (change == QLatin1String("disabled")) box->setEnabled(false);
            if (change == QLatin1String("resized")) box->resize(box->width() - 30, box->height() + 20);
            if (change == QLatin1String("font")) {
                QFont bold = box->font();
                bold.setBold(true);
                box->setFont(bold);
            }
            // A plain box of the same kind in the same place.
            QGroupBox plain(box->title(), box->parentWidget() ? box->parentWidget() : nullptr);
            plain.setGeometry(box->geometry());
            plain.setFont(box->font());
            plain.setEnabled(box->isEnabled());
            const QImage expected = own_painting(&plain);
            const QImage drawn = own_painting(box);
            QCOMPARE(drawn.size(), expected.size());
            // Composed twice (picture, then box), a half-covered pixel may round one level apart.
            const int difference = largest_difference(drawn, expected);
            QVERIFY2(difference <= 2, qPrintable(QStringLiteral("%1: %2").arg(box->title()).arg(difference)));
        }
    }

    // Showing the same values again repaints nothing; new values repaint the boxes that show them,
    // and the data box then holds the new text.
    void only_changes_repaint() {
        QGroupBox page_box;
        DiagnosticsPage page(&page_box);
        page.locale = QLocale::c();
        page_box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page_box));
        page.show(values(1));
        QCoreApplication::processEvents();
        PaintCounter counter(&page_box);
        page.show(values(1));
        QCoreApplication::processEvents();
        QVERIFY2(counter.painted.isEmpty(), qPrintable(counter.painted.join(QStringLiteral(", "))));

        page.show(values(2));
        QTRY_VERIFY(counter.painted.size() > 0);
        const QString painted = counter.painted.join(QStringLiteral(", "));
        QVERIFY2(
            painted.contains(QStringLiteral("PictureBox")) && painted.contains(QStringLiteral("QLineEdit")),
            qPrintable(painted));
        QCOMPARE(page.txt_nautic->toPlainText(),
                 format(values(2), QLocale::c()).data.replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    }

    // One value that changes repaints its own box and no other value's; a box someone else
    // emptied or edited gets its value again although the value did not change. Afterwards the
    // page shows what a page that showed only these values shows.
    void one_change_one_box_data() {
        QTest::addColumn<QString>("change");  // "byte <offset>" or what happens to a box
        QTest::addColumn<QString>("box");     // the one value box repainted
        QTest::newRow("same values") << ""
                                     << "";
        QTest::newRow("servo 3") << QStringLiteral("byte %1").arg(F::kServo + 2) << "servo 3";
        QTest::newRow("speed") << QStringLiteral("byte %1").arg(F::kSpeed) << "speed";
        QTest::newRow("pwm") << QStringLiteral("byte %1").arg(F::kPwm) << "pwm";
        QTest::newRow("brake pwm") << QStringLiteral("byte %1").arg(F::kBrakePwm) << "brake pwm";
        QTest::newRow("motor current") << QStringLiteral("byte %1").arg(F::kMotorCurrent) << "motor current";
        QTest::newRow("firmware") << QStringLiteral("byte %1").arg(F::kFirmware + 1) << "firmware";
        QTest::newRow("error code") << QStringLiteral("byte %1").arg(F::kErrorCode) << "error code";
        QTest::newRow("output current")
            << QStringLiteral("byte %1").arg(F::kOutputCurrent) << "output current";
        QTest::newRow("road-train id") << QStringLiteral("byte %1").arg(F::kRoadTrainId) << "road-train id";
        QTest::newRow("output 9") << QStringLiteral("byte %1").arg(F::kOutputs + 8) << "output 9";
        QTest::newRow("input 2") << QStringLiteral("byte %1").arg(F::kInputs) << "input 2";
        QTest::newRow("data value 30") << QStringLiteral("byte %1").arg(F::kData + 29) << "data";
        QTest::newRow("speed box emptied") << "empty speed"
                                           << "speed";
        QTest::newRow("data box edited") << "edit data"
                                         << "data";
        QTest::newRow("servo bar cleared") << "clear servo 1"
                                           << "servo 1";
    }
    void one_change_one_box() {
        QFETCH(QString, change);
        QFETCH(QString, box);
        QGroupBox page_box;
        DiagnosticsPage page(&page_box);
        page.locale = QLocale(QLocale::German);
        page_box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page_box));
        QByteArray bytes = frame(4);
        DisplayState state;
        state.merge(bytes);
        page.show(state.values());
        QCoreApplication::processEvents();

        const std::map<QString, QWidget*> boxes = value_boxes(page);
        if (change.startsWith(QLatin1String("byte "))) {
            const int offset = change.mid(5).toInt();
            // Outputs are on or off, inputs single bits: the change turns this one around.
            if (offset >= F::kOutputs && offset < F::kOutputs + F::kOutputCount)
                bytes[offset] = bytes[offset] ? '\0' : char(1);
            else if (offset == F::kInputs)
                bytes[offset] = char(bytes[offset] ^ F::kInputMotorDown);
            else
                bytes[offset] = char(bytes[offset] + 1);
        } else if (change == QLatin1String("empty speed")) {
            page.txt_speed->clear();
        } else if (change == QLatin1String("edit data")) {
            page.txt_nautic->setPlainText(QStringLiteral("000"));
        } else if (change == QLatin1String("clear servo 1")) {
            page.pic_servo[0]->set_back_color(Qt::white);
        }
        QCoreApplication::processEvents();
        PaintCounter counter(&page_box);
        state.merge(bytes);
        page.show(state.values());
        if (!box.isEmpty()) QTRY_VERIFY(counter.widgets.contains(boxes.at(box)));
        QCoreApplication::processEvents();
        // The boxes of the motor and "Diverses" frames overlap their neighbours by 3 pixels (19
        // pixels high, 16 apart): a neighbour repaints its overlapping sliver with the box.
        const auto overlaps = [&](QWidget* widget) {
            if (box.isEmpty()) return false;
            const QWidget* changed = boxes.at(box);
            return widget == changed || (widget->parentWidget() == changed->parentWidget() &&
                                         widget->geometry().intersects(changed->geometry()));
        };
        QStringList repainted;
        for (const auto& [name, widget] : boxes)
            if (counter.widgets.contains(widget) && !overlaps(widget)) repainted << name;
        QCOMPARE(repainted, QStringList());

        QGroupBox fresh_box;
        DiagnosticsPage fresh(&fresh_box);
        fresh.locale = page.locale;
        fresh.show(state.values());
        QCOMPARE(contents(page), contents(fresh));
    }

    // The data box changes only the lines that changed, keeps no edits for undoing (hours of
    // frames would pile them up) and always holds the newest text.
    void data_box_lines() {
        QGroupBox page_box;
        DiagnosticsPage page(&page_box);
        DiagnosticValues v = values(3);
        for (int k = 0; k < 200; ++k) {
            v.data[size_t(k % DiagnosticValues::kData)] = quint8(k);
            page.show(v);
            QCOMPARE(page.txt_nautic->toPlainText(),
                     format(v, page.locale).data.replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
        }
        QCOMPARE(page.txt_nautic->document()->blockCount(), 3);
        QVERIFY(!page.txt_nautic->document()->isUndoAvailable());
        QCOMPARE(page.txt_nautic->document()->availableUndoSteps(), 0);
    }

    // A servo bar drawn again with the value it shows is not repainted; cleared or resized, it is
    // drawn again.
    void servo_bar_repaints_on_change() {
        QGroupBox page_box;
        DiagnosticsPage page(&page_box);
        page_box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page_box));
        PictureBox* pic = page.pic_servo[1];
        draw_prop(pic, QStringLiteral("1.500 ms"));
        QCoreApplication::processEvents();
        const QImage half = pic->image().copy();
        PaintCounter counter(pic);
        draw_prop(pic, QStringLiteral("1.500 ms"));
        QCoreApplication::processEvents();
        QCOMPARE(counter.painted.size(), 0);

        draw_prop(pic, QStringLiteral("1.700 ms"));
        QTRY_VERIFY(counter.painted.size() > 0);
        QVERIFY(pic->image() != half);

        // Cleared by its owner: the same value draws its bar again.
        pic->set_back_color(Qt::white);
        draw_prop(pic, QStringLiteral("1.700 ms"));
        QCOMPARE(QColor(pic->image().pixel(2, 2)), kServoBarColour);
        // Resized: the same value's bar is drawn across the new width.
        draw_prop(pic, QStringLiteral("2.000 ms"));
        pic->resize(pic->width() + 20, pic->height());
        draw_prop(pic, QStringLiteral("2.000 ms"));
        QCOMPARE(QColor(pic->image().pixel(pic->width() - 2, 2)), kServoBarColour);
    }
};

QTEST_MAIN(TestDiagnosticsRepaint)
#include "test_diagnostics_repaint.moc"
