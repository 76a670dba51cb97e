#pragma once

// A single-line field of the settings pages on its rounded card: a fixed
// size, 9 points inside left and right, corner radius 7, a 1-point border.

#include <QSize>
#include <QWidget>

namespace ui { class TextField; }

namespace settings {

class SettingsFieldBox : public QWidget
{
public:
    SettingsFieldBox(QSize size, QWidget *parent = nullptr);
    ui::TextField *field() const { return m_field; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    ui::TextField *m_field;
};

} // namespace settings
