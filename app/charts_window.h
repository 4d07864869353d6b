#pragma once

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>
#include <array>
#include <vector>

#include "app/chart_samples.h"
#include "diagnostics/values/diagnostic_values.h"

class DiagnosticsRun;
class LaneStrip;
class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QSlider;
class StripPlot;
class UiHost;

// The charts window: strip charts of servos, motor and currents and the on/off lanes of outputs and
// inputs, all on one time axis whose plot areas share one left edge and width. Live: the last 60 s
// since diagnostics started (0 s at the start), redrawn at up to 10 Hz from min/max-decimated
// samples. Playback: the whole recording with a cursor on the shown frame; a click or drag moves the
// playback slider; a timeline plays the recording at real speed, 4x or 16x.
class ChartsWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr qint64 kLiveSpanMs = 60000;
    static constexpr qint64 kLiveStepMs = 1000;  // the live minute moves on in these steps
    static constexpr int kRedrawMs = 100;        // 10 Hz
    static constexpr int kPlayTickMs = 33;       // ~30 Hz

    ChartsWindow(DiagnosticsRun& run, QSlider& sli_diagnose, UiHost& host, QString settings_path,
                 QWidget* parent = nullptr);
    ~ChartsWindow() override;

    // Shows the loaded recording whole (also done by the run's playback_loaded signal).
    void load_playback();
    // Redraws at once (the live timer does it at up to 10 Hz).
    void redraw();
    bool live() const { return m_live; }
    const ChartSamples& samples() const { return m_samples; }
    // The shown time range in milliseconds since the chart's time zero.
    qint64 shown_from_ms() const { return m_t0; }
    qint64 shown_to_ms() const { return m_t1; }
    // The playback cursor's time (negative: none).
    qint64 cursor_ms() const { return m_cursor_ms; }
    int strip_count() const { return int(m_strips.size()); }
    StripPlot* strip(int strip) const { return m_strips[size_t(strip)].plot; }
    LaneStrip* lane_strip() const { return m_lanes; }
    QLabel* lab_file() const { return m_lab_file; }
    QLabel* lab_position() const { return m_lab_position; }
    QPushButton* cmd_play() const { return m_cmd_play; }
    QComboBox* cmb_speed() const { return m_cmb_speed; }
    QPushButton* cmd_export() const { return m_cmd_export; }
    // Writes the loaded recording as CSV, asking for the file.
    void export_csv();

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void export_csv_to(const QString& path);
    struct Strip {
        StripPlot* plot = nullptr;
        std::vector<int> channels;
    };

    void add_strip(int decimals, std::vector<int> channels);
    // Every text of the window in the current language, and the plot margins that fit them.
    void set_texts();
    void on_frame(const DiagnosticValues& values, qint64 stamp_ms);
    void show_cursor(qint64 index);
    void set_cursor(qint64 ms);
    void move_to_time(qint64 ms);
    void play_tick();
    void update_timeline();
    void apply_channels();
    void save_settings() const;
    QString channel_key(int channel) const;

    DiagnosticsRun& m_run;
    QSlider& m_slider;
    UiHost& m_host;
    QString m_settings_path;
    ChartSamples m_samples;
    bool m_live = true;
    bool m_dirty = false;
    // The samples were replaced or dropped since the last redraw (not only added to).
    bool m_samples_replaced = true;
    // Live time zero: the link-clock stamp of the first frame since diagnostics started
    // (negative: the next frame sets it).
    qint64 m_live_zero_ms = -1;
    qint64 m_t0 = 0;
    qint64 m_t1 = kLiveSpanMs;
    qint64 m_cursor_ms = -1;
    std::vector<Strip> m_strips;
    std::array<QCheckBox*, ChartSamples::kAnalog + 2> m_channel_boxes{};
    LaneStrip* m_lanes = nullptr;
    QLabel* m_lab_file = nullptr;
    QLabel* m_lab_position = nullptr;
    QPushButton* m_cmd_play = nullptr;
    QComboBox* m_cmb_speed = nullptr;
    QPushButton* m_cmd_export = nullptr;
    QTimer m_redraw_timer;
    QTimer m_play_timer;
    QElapsedTimer m_play_clock;
    qint64 m_play_ms = 0;
};
