#pragma once

#include <QDialog>

#include "app/web_links.h"

class QLabel;
class QPushButton;

// The about box: the program's name and version, the maker's address, a web link and a mail
// link, between two pictures. Fixed size, modal, no translated texts.
class frm_info : public QDialog {
public:
    static constexpr int kWidth = 294;
    static constexpr int kHeight = 225;
    static constexpr int kPictureWidth = 48;
    static constexpr int kPictureHeight = 59;

    // `program_folder` is the working folder for the links the box opens.
    frm_info(const QString& caption, const MakerSettings& maker, const QString& program_folder,
             QWidget* parent = nullptr);

    QLabel* lab_programm = nullptr;
    QLabel* lab_name = nullptr;
    QLabel* lab_www = nullptr;
    QLabel* lab_email = nullptr;
    QLabel* pic_links = nullptr;
    QLabel* pic_rechts = nullptr;
    QPushButton* cmd_ok = nullptr;

    void lab_www_Click();
    void lab_email_Click();

    // The frame the box draws: from its corner to its outer size less 95 × 440 twips.
    QRect outline_rect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QString m_program_folder;
};
