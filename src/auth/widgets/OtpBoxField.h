#pragma once

#include <QWidget>
#include <functional>

class QLineEdit;
class QVariantAnimation;

namespace auth {

// A one-time code as a row of boxes, one digit per box. All typing goes into
// one hidden line edit that holds the whole code; the boxes show it, lift the
// box where the next digit goes and pulse a caret there. Only ASCII digits are
// kept: other decimal digits (full-width ones, say) are converted, everything
// else is dropped. When the code is complete `filled` is emitted.
class OtpBoxField : public QWidget
{
    Q_OBJECT
public:
    explicit OtpBoxField(int boxCount = 6, QWidget *parent = nullptr);

    QString code() const { return m_code; }
    // Set by the caller; passes through the same filter as typed text.
    void setCode(const QString &code);
    int boxCount() const { return m_boxCount; }
    // Index of the active box, or -1.
    int activeBox() const;
    QLineEdit *input() const { return m_input; }

    // Keeps ASCII digits (other decimal digits converted), cut to `limit`.
    static QString filterDigits(const QString &text, int limit);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

Q_SIGNALS:
    void codeChanged(const QString &code);
    void filled();

protected:
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *) override;
    void showEvent(QShowEvent *) override;
    bool eventFilter(QObject *o, QEvent *e) override;

private:
    void onTextEdited(const QString &text);
    QRectF boxRect(int i) const;

    int m_boxCount;
    QString m_code;
    QLineEdit *m_input;
    QVariantAnimation *m_caret;
    qreal m_caretOpacity = 1.0;
    bool m_applying = false;
};

} // namespace auth
