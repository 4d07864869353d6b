#pragma once

#include <QColor>
#include <QImage>
#include <QString>
#include <QWidget>

// A picture box: a surface that keeps what was drawn on it (an image of its own size), a drawing
// colour, a background colour and a tag text.
class PictureBox : public QWidget {
    Q_OBJECT
public:
    explicit PictureBox(QWidget* parent = nullptr);

    QString tag() const { return m_tag; }
    void set_tag(const QString& tag) { m_tag = tag; }

    QColor fore_color() const { return m_fore; }
    void set_fore_color(const QColor& colour) { m_fore = colour; }
    QColor back_color() const { return m_back; }
    // Setting the background clears the box.
    void set_back_color(const QColor& colour);

    // The drawn surface: the size of the box in screen pixels (its device pixel ratio set).
    QImage& image() { return m_image; }
    const QImage& image() const { return m_image; }

    // The surface holds the bar that draw_prop drew for the tag (nothing cleared or resized it since).
    bool bar_drawn() const { return m_bar_drawn; }
    void set_bar_drawn() { m_bar_drawn = true; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QSize surface_size() const;

    QImage m_image;
    QColor m_fore = Qt::black;
    QColor m_back = Qt::white;
    QString m_tag;
    bool m_bar_drawn = false;
};

inline const QColor kServoBarColour(176, 176, 255);

// Draws one servo bar: `value` is the displayed pulse width ("1,500 ms"); 1 ms gives an empty bar,
// 2 ms and more a full one. The bar is drawn in NOT-XOR mode on the cleared box, the text centred on
// it; `value` is kept as the box's tag. Drawing the value the box shows already changes nothing.
void draw_prop(PictureBox* pic, const QString& value);

// The bar length in percent that draw_prop uses for `value`.
int servo_bar_fill(const QString& value);
